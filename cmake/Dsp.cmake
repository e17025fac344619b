# The signal path: standard library and FFTW (single precision), linked statically so that the
# plug-in needs no library a host might not have.
find_path(FFTW3_INCLUDE_DIR fftw3.h REQUIRED)
find_library(FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
add_library(orveq_dsp STATIC
    dsp/Band.cpp
    dsp/Design.cpp
    dsp/Prototype.cpp
    dsp/MatchedDesign.cpp
    dsp/BellFit.cpp
    dsp/Cascade.cpp
    dsp/Detector.cpp
    dsp/Engine.cpp
    dsp/EngineControl.cpp
    dsp/EngineLinear.cpp
    dsp/Fft.cpp
    dsp/Convolver.cpp
    dsp/LinearKernel.cpp
    dsp/LinearPath.cpp
    dsp/LogSpectrum.cpp
    dsp/MatchCurve.cpp
    dsp/ModeFade.cpp
    dsp/Presets.cpp
    dsp/AutoGain.cpp)
target_include_directories(orveq_dsp PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(orveq_dsp PRIVATE ${FFTW3_INCLUDE_DIR})
target_link_libraries(orveq_dsp PRIVATE ${FFTW3F_STATIC})
# FFTW's symbols stay inside every binary that links it: a host may load its own FFTW.
add_link_options(-Wl,--exclude-libs,libfftw3f.a)
target_compile_options(orveq_dsp PRIVATE ${ORVEQ_WARNINGS})
if(ORVEQ_X86)
    # Short fixed-size copies and fills: a rep-prefixed string instruction costs more than it moves.
    target_compile_options(orveq_dsp PRIVATE -mstringop-strategy=unrolled_loop)
endif()
set_target_properties(orveq_dsp PROPERTIES POSITION_INDEPENDENT_CODE ON)
# Complex products and quotients by their plain formulas: the matched designs' values are far from
# overflow, and the careful library routines cost more than the design around them.
set_source_files_properties(dsp/MatchedDesign.cpp PROPERTIES COMPILE_OPTIONS -fcx-limited-range)
