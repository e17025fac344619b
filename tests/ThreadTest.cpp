// The threads a host runs at once: an audio thread processing blocks without pause, a thread
// writing parameters as host automation does, and the message thread opening and closing editors
// (with their timers running), switching programs, editing bands and their dynamics, saving and
// restoring states and reading the analyzer and the dynamic offsets. Built with ThreadSanitizer
// this shows any data race between them.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

TEST (Threads, AudioAutomationAndMessageThreadAtOnce)
{
    EQProcessor p;
    p.prepareToPlay (48000, 256);

    std::vector<juce::MemoryBlock> states;
    for (const int preset : {3, 17, 30})
    {
        EQProcessor source;
        source.loadPreset (preset);
        for (int band = preset % 4; band < orveq::numBands; band += 4)
            source.setDynamics (band, {.on = true, .thresh = -40.0 + preset, .range = preset % 2 ? 6.0 : -9.0});
        source.uiW = 1000 + preset;
        states.emplace_back();
        source.getStateInformation (states.back());
    }

    std::atomic<bool> stop{false};
    std::atomic<long long> blocks{0}, writes{0};
    host::OutputScan scan; // the audio thread's own until it is joined

    std::thread audio (
        [&]
        {
            std::mt19937 rng (1);
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stop)
            {
                // a host may prepare again between blocks on its audio thread
                if (blocks % 500 == 499)
                    p.prepareToPlay (blocks % 1000 == 999 ? 96000 : 48000, 256);
                host::fillNoise (buffer, rng, 0.5f);
                p.processBlock (buffer, midi);
                scan.add (buffer);
                ++blocks;
            }
        });

    std::thread automation (
        [&]
        {
            std::mt19937 rng (2);
            const auto& params = p.getParameters();
            std::uniform_int_distribution<int> which (0, params.size() - 1);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            while (! stop)
            {
                for (int i = 0; i < 16; ++i)
                    host::automate (*params[which (rng)], unit (rng));
                writes += 16;
                std::this_thread::yield();
            }
        });
    auto* messages = juce::MessageManager::getInstance();
    std::vector<float> drained (AnalyzerFifo::capacity);
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        editor.reset (p.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        p.analyzerOn = true;
        for (int tick = 0; tick < 4; ++tick)
        {
            messages->runDispatchLoopUntil (5);
            p.preFifo.read (drained.data(), AnalyzerFifo::capacity);
            p.postFifo.read (drained.data(), AnalyzerFifo::capacity);
        }
        p.setCurrentProgram (cycle % EQProcessor::numPrograms);
        p.solo = cycle % 13 - 1;
        if (cycle % 3 == 0)
            p.addBand (orveq::Type::notch, 100.0 * (cycle + 1), 0, 4);
        p.setDynamics (cycle % orveq::numBands, {.on = cycle % 2 == 0, .thresh = -1.0 * cycle, .attack = 1.0 + cycle});
        for (const auto& offset : p.liveOffsets)
            EXPECT_LE (std::abs (offset.load()), 24.0f);
        const auto& state = states[(size_t) cycle % states.size()];
        p.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);
        messages->runDispatchLoopUntil (5);
        p.analyzerOn = false;
        editor.reset();
    }

    stop = true;
    audio.join();
    automation.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (writes.load(), 0);
    std::printf ("%lld blocks, %lld automation writes\n", blocks.load(), writes.load());
    EXPECT_EQ (scan.nonFinite, 0);
    EXPECT_EQ (p.getActiveEditor(), nullptr);

    // with the other threads gone, the last restore stands
    p.setStateInformation (states[0].getData(), (int) states[0].getSize());
    EXPECT_EQ (p.uiW, 1003);
    EXPECT_EQ (p.getCurrentProgram(), 4);
    for (size_t i = 0; i < orveq::numBands; ++i)
    {
        EXPECT_EQ (p.settings()[i].used, orveq::presets()[3].bands[i].used) << "band " << i;
        EXPECT_EQ (p.dynamics()[i].on, i % 4 == 3) << "band " << i;
    }
}
