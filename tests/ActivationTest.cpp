// A host that deactivates, re-prepares and activates the plug-in from a thread of its own, as
// Ardour does around an export and LV2 and VST3 hosts may at any time, at random moments, with
// bus changes while inactive and blocks and automation on that thread in between; meanwhile the message thread keeps
// the editor open and switches modes and qualities, edits bands and saves the state. Built with ThreadSanitizer this
// shows any data race between activation and the message thread.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// A choice parameter's normalised value for its index.
float choiceValue (juce::RangedAudioParameter& param, int index)
{
    return param.convertTo0to1 ((float) index);
}
} // namespace

TEST (Activation, FromAHostThreadWhileTheMessageThreadRuns)
{
    EQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.loadPreset (5);
    edit (p.params.phase(), 2);
    const double rates[]{44100, 48000, 96000};
    const int blockSizes[]{32, 256, 1000};
    std::atomic<bool> stop{false};
    std::atomic<double> lastRate{0};
    long long blocks = 0, activations = 0;
    host::OutputScan scan; // the host thread's until it is joined

    std::thread host (
        [&]
        {
            std::mt19937 rng (4);
            const auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
            juce::AudioBuffer<float> buffer (4, 1000);
            juce::MidiBuffer midi;
            for (int cycle = 0; cycle < 60; ++cycle)
            {
                // while inactive, a host may change the buses: the main one mono or stereo, the
                // side-chain off, mono or stereo
                auto buses = p.getBusesLayout();
                const auto main = pick (2) == 0 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                buses.inputBuses.getReference (0) = buses.outputBuses.getReference (0) = main;
                const juce::AudioChannelSet keys[]{juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono(),
                                                   juce::AudioChannelSet::stereo()};
                buses.inputBuses.getReference (1) = keys[pick (3)];
                EXPECT_TRUE (p.setBusesLayout (buses));
                // what the formats' wrappers do on activation: the rate and size, then prepare
                const double rate = rates[pick (3)];
                const int size = blockSizes[pick (3)];
                p.setRateAndBufferSizeDetails (rate, size);
                p.prepareToPlay (rate, size);
                lastRate = rate;
                ++activations;
                for (int b = pick (40); b >= 0; --b)
                {
                    // values delivered with a block, as an LV2 host's run does
                    if (pick (8) == 0)
                        host::automate (p.params.phase(), choiceValue (p.params.phase(), pick (3)));
                    if (pick (8) == 0)
                        host::automate (p.params.quality(), choiceValue (p.params.quality(), pick (3)));
                    const int n = pick (size + 1);
                    buffer.setSize (4, n, false, false, true);
                    host::fillNoise (buffer, rng, 0.5f);
                    p.processBlock (buffer, midi);
                    scan.add (juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), 2, n));
                    ++blocks;
                }
                std::this_thread::sleep_for (std::chrono::microseconds (pick (3000)));
                p.releaseResources();
                std::this_thread::sleep_for (std::chrono::microseconds (pick (1000)));
            }
            // active again, as hosts leave it
            p.setRateAndBufferSizeDetails (48000, 256);
            p.prepareToPlay (48000, 256);
            lastRate = 48000;
            stop = true;
        });

    auto* messages = juce::MessageManager::getInstance();
    std::mt19937 rng (8);
    const auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<float> drained (AnalyzerFifo::capacity);
    int edits = 0;
    while (! stop)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        p.analyzerOn = true;
        for (int round = 0; round < 10 && ! stop; ++round, ++edits)
        {
            messages->runDispatchLoopUntil (3);
            p.preFifo.read (drained.data(), AnalyzerFifo::capacity);
            p.postFifo.read (drained.data(), AnalyzerFifo::capacity);
            switch (pick (4))
            {
                case 0:
                    edit (p.params.phase(), (float) pick (3));
                    break;
                case 1:
                    edit (p.params.quality(), (float) pick (3));
                    break;
                case 2:
                    p.setBand (pick (orveq::numBands), Field::freq, 30.0f + (float) pick (15000));
                    break;
                default:
                {
                    juce::MemoryBlock saved;
                    p.getStateInformation (saved);
                    EXPECT_GT (saved.getSize(), 0u);
                }
            }
        }
        p.analyzerOn = false;
        editor.reset();
    }
    host.join();
    std::printf ("%lld activations, %lld blocks, %d message-thread rounds\n", activations, blocks, edits);
    EXPECT_EQ (scan.nonFinite, 0);
    EXPECT_GT (edits, 0);

    // The host hears the latency the parameters ask for at the rate it prepared, and the next
    // block runs with it.
    messages->runDispatchLoopUntil (10);
    const bool linear = p.params.rawPhase() == orveq::Phase::linear;
    const int expected = linear ? orveq::linearSizes (p.params.rawQuality(), lastRate).latency : 0;
    EXPECT_EQ (p.getLatencySamples(), expected);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.runningLatency(), expected);
}
