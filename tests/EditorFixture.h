#pragma once

#include "JuceEnvironment.h"
#include "UserFolder.h"
#include "dsp/Presets.h"
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

// A prepared processor with its editor, as a host holds them.
class EditorFixture : public ::testing::Test
{
protected:
    UserFolder folder; // the user presets the editor lists, never the user's own
    // Declared before the editor, which refers to it, so it is destroyed last; TearDown drops the
    // editor earlier still.
    EQProcessor processor;
    std::unique_ptr<EQEditor> editor;

    void SetUp() override
    {
        setRate (48000.0);
        editor = std::make_unique<EQEditor> (processor);
    }

    void TearDown() override { editor.reset(); }

    // As a host does it: the rate first, then prepareToPlay.
    void setRate (double rate)
    {
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
    }

    GraphView& graph() { return editor->graph; }
    GraphMapping mapping() { return graph().mapping(); }
    juce::Point<float> node (int band) { return mapping().nodePos (editor->bands[(size_t) band]); }
    float qHandle (int band, int side) { return mapping().qHandleX (editor->bands[(size_t) band], side); }
    int bandAt (juce::Point<float> p) { return mapping().bandAt (editor->bands, editor->selection.band(), p); }

    static int presetIndex (const char* name)
    {
        const auto& table = orveq::presets();
        for (int i = 0; i < orveq::numPresets; ++i)
            if (std::strcmp (table[(size_t) i].name, name) == 0)
                return i;
        // Callers add 2 to turn an index into a menu result, so a name not found would become 1,
        // the entry for Flat.
        return -1;
    }

    // Adds a band through the processor and lets the editor see it.
    int add (orveq::Type type, double freq, double gain = 0.0, double q = 1.0)
    {
        const int index = processor.addBand (type, freq, gain, q);
        editor->refresh();
        return index;
    }

    // Pink noise (-3 dB per octave) through the processor, one editor tick per 800 samples.
    void playPinkNoise (int ticks, float level = 0.25f)
    {
        // The fixed seed makes every call replay the same noise, with the filter state starting
        // from zero.
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        float b0 = 0, b1 = 0, b2 = 0;
        juce::AudioBuffer<float> buffer (2, 800);
        juce::MidiBuffer midi;
        for (int t = 0; t < ticks; ++t)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float w = white (rng);
                // Three one-pole low-passes with different corners plus some white add up to a
                // slope near -3 dB per octave. The 800 samples per tick are a sixtieth of a second
                // at 48 kHz.
                b0 = 0.99765f * b0 + w * 0.0990460f;
                b1 = 0.96300f * b1 + w * 0.2965164f;
                b2 = 0.57000f * b2 + w * 1.0526913f;
                const float s = level * (b0 + b1 + b2 + w * 0.1848f) * 0.2f;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);
            editor->refresh();
        }
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    // A pixel of a node's body, below its number.
    juce::Colour nodeBody (const juce::Image& image, int band)
    {
        const auto p = inEditor (node (band));
        return image.getPixelAt (p.x, p.y + 6);
    }

    juce::Point<int> inEditor (juce::Point<float> graphPoint)
    {
        return (graphPoint + graph().getPosition().toFloat()).toInt();
    }
};
