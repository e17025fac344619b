# JUCE from Debian, configured once for the plug-in and for the shared library that every tool
# and test links (the plug-in compiles its own copy with the plug-in client's settings).
find_package(JUCE CONFIG REQUIRED)
if(ORVEQ_SANITIZE MATCHES "undefined")
    # JUCE's GIF decoder, which builds the X11 dragging-hand cursor, indexes one of its arrays at -2.
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
endif()

set(ORVEQ_JUCE_CONFIG
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    # Debian's JUCE has neither codec built in: without these the link fails.
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

add_library(orveq_juce STATIC)
target_link_libraries(orveq_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(orveq_juce PUBLIC
    ${ORVEQ_JUCE_CONFIG}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1)
target_compile_definitions(orveq_juce INTERFACE $<TARGET_PROPERTY:orveq_juce,COMPILE_DEFINITIONS>)
target_include_directories(orveq_juce INTERFACE $<TARGET_PROPERTY:orveq_juce,INCLUDE_DIRECTORIES>)
set_target_properties(orveq_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
