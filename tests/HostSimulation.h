#pragma once

#include "plugin/Processor.h"

#include <cmath>
#include <random>
#include <span>

// What hosts do to a processor, for the reliability tests.
namespace host
{
// Automation as JUCE's VST3 wrapper delivers it: the value is set, then the listeners are told.
inline void automate (juce::AudioProcessorParameter& param, float normalised)
{
    param.setValue (normalised);
    param.sendValueChangedMessageToListeners (normalised);
}

// Noise of the given peak in every channel.
inline void fillNoise (juce::AudioBuffer<float>& buffer, std::mt19937& rng, float peak)
{
    std::uniform_real_distribution<float> d (-peak, peak);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, d (rng));
}

// Output samples that must never reach the speakers.
struct OutputScan
{
    long long samples = 0, nonFinite = 0, subnormal = 0;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (const float x : std::span (buffer.getReadPointer (c), (size_t) buffer.getNumSamples()))
            {
                nonFinite += ! std::isfinite (x);
                subnormal += std::fpclassify (x) == FP_SUBNORMAL;
            }
        samples += (long long) buffer.getNumChannels() * buffer.getNumSamples();
    }
};
} // namespace host
