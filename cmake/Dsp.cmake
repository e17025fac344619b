# The signal path: standard library only.
add_library(orveq_dsp STATIC
    dsp/Band.cpp
    dsp/Design.cpp
    dsp/Cascade.cpp
    dsp/Detector.cpp
    dsp/Engine.cpp
    dsp/EngineControl.cpp
    dsp/Presets.cpp)
target_include_directories(orveq_dsp PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(orveq_dsp PRIVATE ${ORVEQ_WARNINGS})
if(ORVEQ_X86)
    # Short fixed-size copies and fills: a rep-prefixed string instruction costs more than it moves.
    target_compile_options(orveq_dsp PRIVATE -mstringop-strategy=unrolled_loop)
endif()
set_target_properties(orveq_dsp PROPERTIES POSITION_INDEPENDENT_CODE ON)
