# Language, build type, compiler cache, sanitizers and the warnings of the project's own code.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
endif()

# Sanitized builds (ORVEQ_SANITIZE=address,undefined or thread) instrument every target, the JUCE
# code compiled into it included, so that a finding anywhere stops the run.
set(ORVEQ_SANITIZE "" CACHE STRING "Sanitizers applied to every target, for example address,undefined or thread")
if(ORVEQ_SANITIZE)
    add_compile_options(-fsanitize=${ORVEQ_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${ORVEQ_SANITIZE})
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Every file of the project's own code compiles with these. Instrumented code makes GCC drop
# unroll hints with a warning, so only the plain build treats warnings as errors.
set(ORVEQ_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
if(NOT ORVEQ_SANITIZE)
    list(APPEND ORVEQ_WARNINGS -Werror)
endif()

set(ORVEQ_X86 FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    set(ORVEQ_X86 TRUE)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    # GCC notes an ABI change of GCC 10 wherever a pair of floats is passed by value.
    list(APPEND ORVEQ_WARNINGS -Wno-psabi)
endif()
