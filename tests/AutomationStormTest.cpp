// An automation storm: before every block a host writes every parameter, the bands' dynamics
// among them, with random normalised values, stretches of extremes among them, for a minute of
// audio at each common rate, with noise on a stereo side-chain too (so bands flip between their
// keys). Every output sample stays finite and none is subnormal, and every dynamic offset stays
// finite and within the widest range at the largest gain scale.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// How the parameters move during one stretch of blocks.
enum class Storm
{
    uniform,
    randomExtremes,
    allLow,
    allHigh,
    alternating
};

struct AutomationStorm : ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (AutomationStorm, AMinuteOfRandomAndExtremeValuesStaysFiniteAndNormal)
{
    const double rate = GetParam();
    EQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (rate, 1024);
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), Params::count);

    std::mt19937 rng (static_cast<unsigned> (rate));
    const auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // input peaks from silence through subnormal floats to full scale
    const float peaks[]{0.0f, 1e-40f, 1e-30f, 1e-6f, 0.1f, 1.0f};

    juce::AudioBuffer<float> buffer (4, 1024); // the input, then the side-chain
    juce::MidiBuffer midi;
    host::OutputScan scan;
    const auto total = (long long) (60 * rate);
    long long done = 0, blocks = 0, wildOffsets = 0, dynamicBlocks = 0, linearBlocks = 0;
    auto storm = Storm::uniform;
    int stretch = 0;
    float peak = 0.5f;

    while (done < total)
    {
        if (--stretch <= 0)
        {
            storm = static_cast<Storm> (pick (5));
            stretch = 1 + pick (400);
            peak = peaks[(size_t) pick ((int) std::size (peaks))];
            p.solo = pick (14) - 1;
        }
        for (int i = 0; i < params.size(); ++i)
        {
            const bool high = storm == Storm::allHigh || (storm == Storm::alternating && blocks % 2 == 1);
            const float value = storm == Storm::uniform          ? unit (rng)
                                : storm == Storm::randomExtremes ? (float) pick (2)
                                : high                           ? 1.0f
                                                                 : 0.0f;
            host::automate (*params[i], value);
        }

        const int n = (int) std::min<long long> (1 + pick (1024), total - done);
        buffer.setSize (4, n, false, false, true);
        host::fillNoise (buffer, rng, peak);
        p.processBlock (buffer, midi);
        scan.add (juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), 2, n));
        bool moving = false;
        for (const auto& offset : p.liveOffsets)
        {
            const float db = offset.load();
            wildOffsets += ! (std::abs (db) <= 24.0f * 2.0f); // a 24 dB range at 200 %
            moving |= db != 0.0f;
        }
        dynamicBlocks += moving;
        linearBlocks += p.runningLatency() > 0;
        done += n;
        ++blocks;
        if (scan.nonFinite + scan.subnormal + wildOffsets > 0)
            break;
    }
    EXPECT_EQ (scan.nonFinite, 0) << "after " << blocks << " blocks";
    EXPECT_EQ (scan.subnormal, 0) << "after " << blocks << " blocks";
    EXPECT_EQ (wildOffsets, 0) << "after " << blocks << " blocks";
    EXPECT_GT (dynamicBlocks, blocks / 10); // the dynamics took part
    EXPECT_GT (linearBlocks, 0);            // and so did the linear-phase path
    EXPECT_EQ (done, total);
    std::printf ("%.0f Hz: %lld blocks, %lld samples\n", rate, blocks, scan.samples);
}

INSTANTIATE_TEST_SUITE_P (Rates, AutomationStorm, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& rate) { return std::to_string ((int) rate.param) + "Hz"; });
