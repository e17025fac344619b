#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

class EQProcessor;

// What the LV2 UI needs of the plug-in instance that instance access hands it: JUCE's own
// instance, the processor and the first parameter port.
struct Lv2InstanceView
{
    void* inner;
    EQProcessor* processor;
    uint32_t firstParameterPort;
};
Lv2InstanceView lv2InstanceView (void* instance);

// The data of the feature named `uri`, or null.
const void* lv2FeatureData (const LV2_Feature* const* features, const char* uri);
