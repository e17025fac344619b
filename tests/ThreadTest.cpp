// The threads a host runs at once: an audio thread processing blocks without pause, a thread
// writing parameters as host automation does, and the message thread opening and closing editors
// (with their timers running), switching programs, saving and restoring states and reading the
// analyzer. Built with ThreadSanitizer this shows any data race between them.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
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
    for (const int preset : { 3, 17, 30 })
    {
        EQProcessor source;
        source.loadPreset (preset);
        source.uiW = 1000 + preset;
        states.emplace_back();
        source.getStateInformation (states.back());
    }

    // JUCE 7.0.5 sends automation to the processor's listeners without the lock that guards their
    // list, and its generic editor adds and removes one listener per parameter: opening or closing
    // it during automation is a use-after-free inside JUCE. The generic editor is therefore opened
    // and closed between bursts of automation; any other editor overlaps them.
    const bool genericEditor = [&]
    {
        const std::unique_ptr<juce::AudioProcessorEditor> probe (p.createEditor());
        return dynamic_cast<juce::GenericAudioProcessorEditor*> (probe.get()) != nullptr;
    }();
    std::mutex genericEditorChange;
    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 }, writes { 0 };
    host::OutputScan scan; // the audio thread's own until it is joined

    std::thread audio ([&]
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

    std::thread automation ([&]
    {
        std::mt19937 rng (2);
        const auto& params = p.getParameters();
        std::uniform_int_distribution<int> which (0, params.size() - 1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        while (! stop)
        {
            {
                const std::lock_guard burst (genericEditorChange);
                for (int i = 0; i < 16; ++i)
                    host::automate (*params[which (rng)], unit (rng));
            }
            writes += 16;
            std::this_thread::yield();
        }
    });
    // Runs `change` on the editor, between bursts of automation when it is JUCE's generic one.
    const auto changeEditor = [&] (auto&& change)
    {
        std::unique_lock lock (genericEditorChange, std::defer_lock);
        if (genericEditor)
            lock.lock();
        change();
    };

    auto* messages = juce::MessageManager::getInstance();
    std::vector<float> drained (AnalyzerFifo::capacity);
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        changeEditor ([&] { editor.reset (p.createEditorIfNeeded()); });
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
        const auto& state = states[(size_t) cycle % states.size()];
        p.setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);
        messages->runDispatchLoopUntil (5);
        p.analyzerOn = false;
        changeEditor ([&] { editor.reset(); });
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
        EXPECT_EQ (p.settings()[i].used, orveq::presets()[3].bands[i].used) << "band " << i;
}
