#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE's message manager for the whole test program: parameter trees and hosting need it.
struct JuceEnvironment : ::testing::Environment
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;

    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }
};
