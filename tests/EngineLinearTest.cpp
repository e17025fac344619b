// The engine with its bands run as linear-phase kernels: the bypass mix and output gain against
// the delayed input, dynamics as in the cascade, and the audio thread's rules.
#include "dsp/Engine.h"

#include "RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace orveq;

namespace
{
constexpr double fs = 48000;

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> s (n);
    for (auto& x : s)
        x = uniform (random);
    return s;
}

void run (Engine& engine, std::vector<float>& left, std::vector<float>& right, int block)
{
    for (size_t done = 0; done < left.size(); done += (size_t) block)
    {
        float* io[]{left.data() + done, right.data() + done};
        engine.process (io, 2, (int) std::min ((size_t) block, left.size() - done));
    }
}
} // namespace

TEST (LinearEngine, BypassAndOutputGainActOnTheInputDelayedAsTheBands)
{
    Bands bands = idleBands();
    bands[0] = {.freq = 1000, .gain = 6, .q = 1};
    LinearPath path (Quality::low, fs);
    Engine engine;
    engine.setLinear (&path);
    const auto inLeft = noise (20000, 1), inRight = noise (20000, 2);
    const auto latency = (size_t) path.latency();

    // bypassed: the input, delayed, bit for bit
    engine.prepare (fs, bands, 0, true);
    path.reset();
    auto left = inLeft, right = inRight;
    run (engine, left, right, 100);
    for (size_t n = 0; n < left.size(); ++n)
    {
        ASSERT_EQ (left[n], n < latency ? 0.0f : inLeft[n - latency]) << n;
        ASSERT_EQ (right[n], n < latency ? 0.0f : inRight[n - latency]) << n;
    }

    // no band and the output at -6 dB: the input delayed at half its level
    engine.prepare (fs, idleBands(), -20 * std::log10 (2.0), false);
    path.setTarget (idleBands(), {}, true);
    path.reset();
    left = inLeft, right = inRight;
    run (engine, left, right, 64);
    for (size_t n = latency; n < left.size(); ++n)
        ASSERT_NEAR (left[n], 0.5f * inLeft[n - latency], 1e-5) << n;
}

// A dynamic bell 17 dB over its threshold with a range of -6 settles as it does in the cascade.
TEST (LinearEngine, ADynamicBellSettlesWhereTheCascadeDoes)
{
    Bands bands = idleBands();
    bands[0] = {.freq = 1000, .gain = 0, .q = 1};
    DynamicsSet dynamics{};
    dynamics[0] = {.on = true, .thresh = -30, .range = -6};
    const auto peakAfter = [&] (LinearPath* path)
    {
        Engine engine;
        engine.setLinear (path);
        engine.setDynamics (dynamics);
        engine.prepare (fs, bands, 0, false);
        if (path != nullptr)
            path->reset();
        std::vector<float> left ((size_t) fs), right;
        for (size_t n = 0; n < left.size(); ++n)
            left[n] = (float) (0.5 * std::sin (2 * std::numbers::pi * 1000 * (double) n / fs));
        right = left;
        run (engine, left, right, 128);
        EXPECT_LT (engine.liveOffset (0), -5.9);
        return *std::max_element (left.end() - 4800, left.end());
    };
    LinearPath path (Quality::medium, fs);
    EXPECT_NEAR (20 * std::log10 (peakAfter (&path) / peakAfter (nullptr)), 0.0, 0.2);
}

TEST (LinearEngine, GlidesRunWithoutAllocatingOrLocking)
{
    LinearPath path (Quality::medium, fs);
    Engine engine;
    engine.setLinear (&path);
    Bands bands = idleBands();
    for (int i = 0; i < 6; ++i)
        bands[(size_t) i] = {.freq = 100.0 * (i + 1), .gain = 3, .q = 1, .place = i % 2 ? Place::mid : Place::stereo};
    engine.prepare (fs, bands, 0, false);
    path.reset();
    auto left = noise (512, 1), right = noise (512, 2);
    float* io[]{left.data(), right.data()};
    realtime::startCounting();
    for (int block = 0; block < 100; ++block)
    {
        bands[0].gain = block % 9;
        bands[1].freq = 200 + 10 * block;
        engine.setTargets (bands, 0, block % 10 == 5, block % 20 == 3 ? 2 : -1);
        engine.process (io, 2, 512);
    }
    const auto counts = realtime::stopCounting();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}

// Samples that are not numbers, or far beyond full scale, spoil the output for as long as the
// kernels and the delay hold them, and no longer.
TEST (LinearEngine, NonFiniteOrHugeInputPassesThrough)
{
    Bands bands = idleBands();
    bands[0] = {.freq = 1000, .gain = 6, .q = 1};
    LinearPath path (Quality::low, fs);
    Engine engine;
    engine.setLinear (&path);
    engine.prepare (fs, bands, 0, false);
    path.reset();
    const size_t clean = (size_t) (path.latency() * 3);
    for (const float bad : {NAN, INFINITY, 1e30f})
    {
        SCOPED_TRACE (bad);
        auto left = noise (clean + 64, 4), right = noise (clean + 64, 5);
        left[10] = right[20] = bad;
        run (engine, left, right, 64);
        for (size_t n = left.size() - 256; n < left.size(); ++n)
        {
            ASSERT_TRUE (std::isfinite (left[n]) && std::abs (left[n]) < 4) << n;
            ASSERT_TRUE (std::isfinite (right[n]) && std::abs (right[n]) < 4) << n;
        }
    }
}
