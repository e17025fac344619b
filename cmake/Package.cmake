# The Debian package: the plug-ins where hosts look for them system-wide, the Standalone (as
# `orveq`) and the render tool on the PATH, a desktop entry and an icon. `cpack` in the build
# directory writes it.
install(DIRECTORY "${ORVEQ_ARTEFACTS}/VST3/ORV EQ.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${ORVEQ_ARTEFACTS}/LV2/ORV EQ.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:ORVEQ_Standalone>" DESTINATION bin RENAME orveq)
install(TARGETS orveq-render RUNTIME DESTINATION bin)
install(FILES assets/orveq.desktop DESTINATION share/applications)
install(FILES assets/orveq.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES assets/debian-copyright DESTINATION share/doc/orveq RENAME copyright)
# The binaries installed as files rather than targets are stripped here, and the changelog is
# compressed as Debian wants it.
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GLOB_RECURSE binaries \"\${root}/lib/vst3/*.so\" \"\${root}/lib/lv2/*.so\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \${binaries} \"\${root}/bin/orveq\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND gzip -9n -c \"${CMAKE_CURRENT_SOURCE_DIR}/assets/debian-changelog\"
                    OUTPUT_FILE \"\${root}/share/doc/orveq/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orveq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_CONTACT "Orvanta <support@orvanta.audio>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "twelve-band parametric equaliser (VST3, LV2, standalone)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ORV EQ is a parametric equaliser with twelve bands: bells, shelves, a tilt
shelf, low and high cuts from 6 to 48 dB per octave, notch and band-pass, each
on both channels, mid, side, left or right, with a per-band solo and a
spectrum analyzer. This package holds the VST3 and LV2 plug-ins, the
standalone application and orveq-render, which processes WAV files through
the plug-in.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvanta.audio/plugins/orveq")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
