#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

// Mono and stereo, input like output, are the only bus layouts the plug-in takes; `more` adds
// cases of the caller's own.
inline void expectMonoAndStereoOnly (
    juce::AudioProcessor& processor,
    std::initializer_list<std::tuple<juce::AudioChannelSet, juce::AudioChannelSet, bool>> more = {})
{
    using Set = juce::AudioChannelSet;
    std::vector<std::tuple<Set, Set, bool>> cases{
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::createLCR(), Set::createLCR(), false},
    };
    cases.insert (cases.end(), more);
    for (const auto& [in, out, ok] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), ok)
            << in.getDescription() << " -> " << out.getDescription();
    }
}
