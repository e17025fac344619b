#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

// The processor's layout with `set` for the main bus in and out; the side-chain as it is.
inline juce::AudioProcessor::BusesLayout withMain (const juce::AudioProcessor& processor,
                                                   const juce::AudioChannelSet& set)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    return layout;
}

// Mono and stereo, input like output, are the only main bus layouts the plug-in takes, with a
// side-chain that is off, mono or stereo; `more` adds cases of the caller's own.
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
        auto layout = withMain (processor, in);
        layout.outputBuses.getReference (0) = out;
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), ok)
            << in.getDescription() << " -> " << out.getDescription();
    }
    ASSERT_EQ (processor.getBusCount (true), 2);
    EXPECT_EQ (processor.getBus (true, 1)->getName(), "Side-chain");
    for (const auto& [key, ok] : {std::pair{Set::disabled(), true}, std::pair{Set::mono(), true},
                                  std::pair{Set::stereo(), true}, std::pair{Set::create5point1(), false}})
    {
        auto layout = withMain (processor, Set::stereo());
        layout.inputBuses.getReference (1) = key;
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), ok) << "side-chain " << key.getDescription();
    }
}
