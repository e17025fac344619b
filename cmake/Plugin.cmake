# The plug-in (VST3, LV2 and Standalone from one code base), its embedded assets, and the same
# processor as a library for in-process tests and tools.

# The match's fit solves with GSL. Debian's static GSL is not position-independent, so the
# plug-ins take the shared library (the package then depends on it). The versioned names are for
# a cross build, which has the target's runtime libraries without their development links.
find_path(GSL_INCLUDE_DIR gsl/gsl_multifit_nlinear.h REQUIRED)
find_library(GSL_SHARED NAMES gsl libgsl.so.27 REQUIRED)
find_library(GSLCBLAS_SHARED NAMES gslcblas libgslcblas.so.0 REQUIRED)
set(ORVEQ_MATCH_LIBS ${GSL_SHARED} ${GSLCBLAS_SHARED})
# FLAC references are read with libFLAC (Debian's JUCE has no FLAC reader), statically too.
find_path(FLAC_INCLUDE_DIR FLAC/stream_decoder.h REQUIRED)
find_library(FLAC_STATIC NAMES libFLAC.a REQUIRED)
find_library(OGG_STATIC NAMES libogg.a REQUIRED)
list(APPEND ORVEQ_MATCH_LIBS ${FLAC_STATIC} ${OGG_STATIC})
add_link_options(-Wl,--exclude-libs,libFLAC.a:libogg.a)

# The logo and the five typefaces, embedded in the binary.
juce_add_binary_data(EQAssets
    HEADER_NAME EQAssets.h
    NAMESPACE EQAssets
    SOURCES
        ${PROJECT_SOURCE_DIR}/assets/orv-logo.svg
        ${ORVEQ_FONT_DIR}/Inter-Regular.ttf
        ${ORVEQ_FONT_DIR}/Inter-Medium.ttf
        ${ORVEQ_FONT_DIR}/Inter-SemiBold.ttf
        ${ORVEQ_FONT_DIR}/SpaceGrotesk-Medium.ttf
        ${ORVEQ_FONT_DIR}/SpaceGrotesk-Bold.ttf)
set_target_properties(EQAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)

set(ORVEQ_PLUGIN_SOURCES
    plugin/AnalyzerFifo.cpp
    plugin/ApoText.cpp
    plugin/BandText.cpp
    plugin/CurveText.cpp
    plugin/FlacFile.cpp
    plugin/History.cpp
    plugin/MatchFit.cpp
    plugin/MatchSession.cpp
    plugin/Matching.cpp
    plugin/Params.cpp
    plugin/Processor.cpp
    plugin/ProcessorLinear.cpp
    plugin/ProcessorState.cpp
    plugin/SettingsAB.cpp
    plugin/PresetFile.cpp
    plugin/StateText.cpp
    plugin/UserPresets.cpp
    plugin/Vst3Announce.cpp
    editor/Analyzer.cpp
    editor/AnalyzerTraces.cpp
    editor/BandPanel.cpp
    editor/Editor.cpp
    editor/EditorClipboard.cpp
    editor/EditorMatch.cpp
    editor/EditorMenus.cpp
    editor/PresetDialog.cpp
    editor/UserPresetMenu.cpp
    editor/RendererShortcuts.cpp
    editor/GraphBackground.cpp
    editor/GraphBands.cpp
    editor/GraphGestures.cpp
    editor/GraphMapping.cpp
    editor/GraphMatch.cpp
    editor/GraphView.cpp
    editor/MatchPanel.cpp
    editor/ResponseCurves.cpp
    editor/Theme.cpp
    editor/ValueTexts.cpp)
# Per file, since the plug-in target compiles JUCE's sources too.
set_source_files_properties(${ORVEQ_PLUGIN_SOURCES} plugin/Lv2Entry.cpp plugin/Lv2Input.cpp plugin/Lv2PortWriter.cpp plugin/Lv2Teardown.cpp plugin/Lv2Ttl.cpp plugin/Lv2Ui.cpp plugin/Vst3Controller.cpp PROPERTIES COMPILE_OPTIONS "${ORVEQ_WARNINGS}")

set(ORVEQ_LV2_URI "https://orvanta.audio/plugins/orveq")

juce_add_plugin(ORVEQ
    PRODUCT_NAME "ORV EQ"
    COMPANY_NAME "Orvanta"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Orvt
    PLUGIN_CODE OrEq
    FORMATS VST3 LV2 Standalone
    VST3_CATEGORIES Fx EQ
    LV2URI "${ORVEQ_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(ORVEQ PRIVATE ${ORVEQ_PLUGIN_SOURCES})
target_include_directories(ORVEQ PRIVATE ${PROJECT_SOURCE_DIR})
# The processor speaks to a VST3 host's component handler directly (Vst3Announce.cpp).
set(ORVEQ_VST3_SDK "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_include_directories(ORVEQ SYSTEM PRIVATE "${ORVEQ_VST3_SDK}")
target_compile_definitions(ORVEQ PUBLIC
    ${ORVEQ_JUCE_CONFIG}
    # The Standalone reaches JACK (and PipeWire's JACK layer) as well as ALSA.
    JUCE_JACK=1
    # Debian's JUCE defines the URI from the product name before the LV2 defines are read.
    JucePlugin_LV2URI="${ORVEQ_LV2_URI}")
target_link_libraries(ORVEQ
    PRIVATE
        orveq_dsp
        EQAssets
        ${ORVEQ_MATCH_LIBS}
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# The edit controller's guard uses the VST3 SDK's classes, which JUCE compiles into this format only.
target_sources(ORVEQ_VST3 PRIVATE plugin/Vst3Controller.cpp)
target_include_directories(ORVEQ_VST3 PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(ORVEQ_VST3 SYSTEM PRIVATE "${ORVEQ_VST3_SDK}")

# JUCE's LV2 entry points, renamed, are wrapped by the project's own, which also write the
# bundle's description when JUCE's helper asks for it after the build.
target_sources(ORVEQ_LV2 PRIVATE plugin/Lv2Entry.cpp plugin/Lv2Input.cpp plugin/Lv2PortWriter.cpp plugin/Lv2Teardown.cpp plugin/Lv2Ui.cpp
    plugin/Lv2Ttl.cpp)
target_compile_definitions(ORVEQ_LV2 PRIVATE lv2_descriptor=juceLv2Descriptor lv2ui_descriptor=juceLv2uiDescriptor)

add_library(orveq_processor STATIC ${ORVEQ_PLUGIN_SOURCES})
target_include_directories(orveq_processor PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(orveq_processor SYSTEM PRIVATE "${ORVEQ_VST3_SDK}")
target_link_libraries(orveq_processor PUBLIC orveq_juce orveq_dsp EQAssets PRIVATE ${ORVEQ_MATCH_LIBS})

set(ORVEQ_ARTEFACTS "${CMAKE_BINARY_DIR}/ORVEQ_artefacts/${CMAKE_BUILD_TYPE}")
set(ORVEQ_VST3_BUNDLE "${ORVEQ_ARTEFACTS}/VST3/ORV EQ.vst3")
set(ORVEQ_LV2_DIR "${ORVEQ_ARTEFACTS}/LV2")
