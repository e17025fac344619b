#pragma once

#include "plugin/Processor.h"

#include <gtest/gtest.h>

// Records what the host would see of the processor's own parameter writes.
struct GestureLog : juce::AudioProcessorListener
{
    juce::StringArray events;
    EQProcessor& processor;

    explicit GestureLog (EQProcessor& p) : processor (p) { p.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    juce::String name (int index) const
    {
        return static_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("set " + name (index));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + name (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + name (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Every write a complete begin/set/end triple, in order; returns the IDs written.
    juce::StringArray writes() const
    {
        juce::StringArray ids;
        EXPECT_EQ (events.size() % 3, 0);
        for (int i = 0; i + 2 < events.size(); i += 3)
        {
            const auto id = events[i].fromFirstOccurrenceOf (" ", false, false);
            EXPECT_EQ (events[i], "begin " + id);
            EXPECT_EQ (events[i + 1], "set " + id);
            EXPECT_EQ (events[i + 2], "end " + id);
            ids.add (id);
        }
        return ids;
    }
};
