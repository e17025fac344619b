# Fetches the five embedded typefaces (open Inter and Space Grotesk TTFs, SIL OFL) from npm at
# configure time: pinned package versions, tarballs checked against their SHA-256, files copied
# into the build tree under the names the resource bundle uses.

set(ORVEQ_FONT_DIR "${CMAKE_BINARY_DIR}/fonts")

# package version sha256 (source-in-package target-name)...
function(orveq_font_package package version sha256)
    string(REPLACE "@" "" flat "${package}")
    string(REPLACE "/" "-" flat "${flat}")
    set(tarball "${ORVEQ_FONT_DIR}/${flat}-${version}.tgz")

    set(valid FALSE)
    if(EXISTS "${tarball}")
        file(SHA256 "${tarball}" actual)
        if(actual STREQUAL sha256)
            set(valid TRUE)
        endif()
    endif()
    if(NOT valid)
        find_program(NPM_PROGRAM npm REQUIRED)
        message(STATUS "Fetching ${package}@${version}")
        file(MAKE_DIRECTORY "${ORVEQ_FONT_DIR}")
        execute_process(
            COMMAND "${NPM_PROGRAM}" pack "${package}@${version}" --pack-destination "${ORVEQ_FONT_DIR}" --silent
            WORKING_DIRECTORY "${ORVEQ_FONT_DIR}"
            RESULT_VARIABLE failed
            OUTPUT_QUIET)
        if(failed OR NOT EXISTS "${tarball}")
            message(FATAL_ERROR "npm pack ${package}@${version} failed")
        endif()
        file(SHA256 "${tarball}" actual)
        if(NOT actual STREQUAL sha256)
            file(REMOVE "${tarball}")
            message(FATAL_ERROR "${package}@${version}: checksum ${actual}, expected ${sha256}")
        endif()
    endif()

    set(unpacked "${ORVEQ_FONT_DIR}/${flat}-${version}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs source target)
        configure_file("${unpacked}/package/${source}" "${ORVEQ_FONT_DIR}/${target}" COPYONLY)
    endwhile()
endfunction()

orveq_font_package(@expo-google-fonts/inter 0.4.3
    ce7557da2ece87820d79ca4dc58d6f34765d00292361c303e8311acd3eba8884
    400Regular/Inter_400Regular.ttf Inter-Regular.ttf
    500Medium/Inter_500Medium.ttf Inter-Medium.ttf
    600SemiBold/Inter_600SemiBold.ttf Inter-SemiBold.ttf)
orveq_font_package(@expo-google-fonts/space-grotesk 0.4.1
    44757e49efef16db2fbecaaaa3201086dc7bba0def7221b794296bb9e6943795
    500Medium/SpaceGrotesk_500Medium.ttf SpaceGrotesk-Medium.ttf
    700Bold/SpaceGrotesk_700Bold.ttf SpaceGrotesk-Bold.ttf)
