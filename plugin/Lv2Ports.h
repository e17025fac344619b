// The LV2 bundle's ports and its description. JUCE's wrapper numbers the audio ports first (the
// main input, the side-chain, the output), then five ports of its own; every parameter follows
// as a control input in the processor's order, its symbol the parameter's ID.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace lv2ports
{
// JUCE's ports after the audio ones, in its order.
enum Own : uint32_t
{
    controlIn,
    controlOut,
    latency,
    freeWheeling,
    enabled,
    ownCount
};

inline uint32_t audioCount (const juce::AudioProcessor& p)
{
    return (uint32_t) (p.getTotalNumInputChannels() + p.getTotalNumOutputChannels());
}

inline uint32_t own (const juce::AudioProcessor& p, Own port)
{
    return audioCount (p) + port;
}

inline uint32_t firstParameter (const juce::AudioProcessor& p)
{
    return audioCount (p) + ownCount;
}

// The parameters whose change rebuilds the linear-phase path and moves the latency.
inline bool rebuildsPath (const juce::String& id)
{
    return id == "phase" || id == "quality";
}

// Writes manifest.ttl, dsp.ttl, ui.ttl and presets.ttl beside the plug-in's library, from the
// processor's parameters, buses and programs.
bool writeBundle (const juce::File& library);
} // namespace lv2ports
