#include "editor/Analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr int tick = 800; // samples per 60 Hz tick at 48 kHz

std::vector<float> sine (double hz, double rate, int n, double amplitude = 1.0)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return x;
}

// Feeds a signal tick by tick and computes after each one, as the editor's timer does.
void run (Analyzer& a, const std::vector<float>& x, int points, float release)
{
    for (size_t pos = 0; pos + tick <= x.size(); pos += tick)
    {
        a.feed (x.data() + pos, tick);
        a.compute (points, release);
    }
}

int pointOf (double hz, int points)
{
    return static_cast<int> (points * std::log (hz / 20.0) / std::log (1000.0));
}

TEST (Analyzer, UnconfiguredDoesNothing)
{
    Analyzer a;
    const auto x = sine (1000.0, 48000.0, tick);
    a.feed (x.data(), tick);
    a.compute (400, 0.8f);
    EXPECT_TRUE (a.spectrum.empty());
    EXPECT_EQ (a.writePos, 0);
}

TEST (Analyzer, FullScaleSineSettlesNearMinusSixAtItsPoint)
{
    Analyzer a;
    a.configure (11, 48000.0);
    run (a, sine (1000.0, 48000.0, 60 * tick), 400, 0.8f);

    ASSERT_EQ (a.spectrum.size(), 400u);
    EXPECT_TRUE (a.hasSignal);
    const auto peak = std::max_element (a.spectrum.begin(), a.spectrum.end());
    EXPECT_NEAR (*peak, -6.0f, 1.0f);
    EXPECT_NEAR ((double) (peak - a.spectrum.begin()), pointOf (1000.0, 400), 2);
    // The bins read full scale before the display's smoothing, less the window's scalloping
    // (1 kHz falls between bins).
    const float bin = *std::max_element (a.mags.begin(), a.mags.end());
    EXPECT_GT (bin, 0.84f);
    EXPECT_LE (bin, 1.0f);
    EXPECT_LT (a.spectrum[pointOf (100.0, 400)], -60.0f);
}

TEST (Analyzer, SilenceFallsByTheReleaseFactorPerTick)
{
    for (const float release : {0.55f, 0.8f, 0.93f})
    {
        Analyzer a;
        a.configure (11, 48000.0);
        run (a, sine (1000.0, 48000.0, 20 * tick), 400, release);
        run (a, std::vector<float> (4 * tick, 0.0f), 400, release); // clears the whole 2048-sample frame
        EXPECT_FALSE (a.hasSignal);

        const auto before = a.spectrum;
        run (a, std::vector<float> (tick, 0.0f), 400, release);
        for (const int i : {pointOf (1000.0, 400), pointOf (5000.0, 400)})
            EXPECT_NEAR (a.spectrum[i] + 140.0f, release * (before[i] + 140.0f), 1e-3f) << release;
    }
}

TEST (Analyzer, PointsAboveNyquistStayOnTheFloor)
{
    Analyzer a;
    a.configure (11, 32000.0);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (30 * tick);
    for (auto& s : x)
        s = noise (rng);
    run (a, x, 400, 0.8f);

    const int d = 400 / 120;
    for (int i = pointOf (16000.0, 400) + d + 2; i < 400; ++i)
        EXPECT_LE (a.spectrum[i], -139.99f) << i;
    EXPECT_GT (a.spectrum[pointOf (8000.0, 400)], -60.0f);
}

TEST (Analyzer, NonFiniteInputLeavesNoTrace)
{
    Analyzer a;
    a.configure (11, 48000.0);
    auto x = sine (1000.0, 48000.0, 4 * tick);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[200] = std::numeric_limits<float>::infinity();
    run (a, x, 400, 0.8f);
    EXPECT_TRUE (std::all_of (a.spectrum.begin(), a.spectrum.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_GT (a.spectrum[pointOf (1000.0, 400)], -40.0f);
}

TEST (Analyzer, PointsFollowThePlotWidth)
{
    struct Case
    {
        float width;
        int points;
    };
    for (const auto& c : {Case{100.0f, 64}, Case{127.9f, 64}, Case{128.0f, 64}, Case{129.0f, 64}, Case{800.0f, 400},
                          Case{801.7f, 400}, Case{1092.0f, 546}, Case{3000.0f, 1200}})
        EXPECT_EQ (analyzerPoints (c.width), c.points) << c.width;
}

TEST (Analyzer, ReleasePerSpeed)
{
    EXPECT_FLOAT_EQ (analyzerRelease (0), 0.55f);
    EXPECT_FLOAT_EQ (analyzerRelease (1), 0.8f);
    EXPECT_FLOAT_EQ (analyzerRelease (2), 0.93f);
    EXPECT_FLOAT_EQ (analyzerRelease (-1), 0.55f);
    EXPECT_FLOAT_EQ (analyzerRelease (7), 0.93f);
}

TEST (Analyzer, ConfigureToleratesRateJitterButResetsOnRealChanges)
{
    Analyzer a;
    a.configure (12, 48000.0);
    const auto x = sine (440.0, 48000.0, 3 * tick);
    a.feed (x.data(), 3 * tick);
    a.compute (200, 0.8f);
    const auto ring = a.ring;
    const int pos = a.writePos;

    a.configure (12, 48000.4);
    EXPECT_EQ (a.ring, ring);
    EXPECT_EQ (a.writePos, pos);
    EXPECT_EQ (a.spectrum.size(), 200u);
    EXPECT_DOUBLE_EQ (a.sampleRate, 48000.0);

    a.configure (12, 44100.0);
    EXPECT_EQ (a.writePos, 0);
    EXPECT_TRUE (a.spectrum.empty());
    EXPECT_TRUE (std::all_of (a.ring.begin(), a.ring.end(), [] (float s) { return s == 0.0f; }));
}

TEST (Analyzer, ResolutionChangeClearsTheHistory)
{
    Analyzer a;
    a.configure (13, 48000.0);
    run (a, sine (1000.0, 48000.0, 20 * tick), 400, 0.8f);

    a.configure (14, 48000.0);
    EXPECT_EQ (a.size, 16384);
    EXPECT_EQ (a.ring.size(), 16384u);
    EXPECT_EQ (a.mags.size(), 8193u);
    EXPECT_FLOAT_EQ (a.window.front(), 0.0f);
    EXPECT_FLOAT_EQ (a.window.back(), 0.0f);
    EXPECT_TRUE (std::all_of (a.ring.begin(), a.ring.end(), [] (float s) { return s == 0.0f; }));

    // The first frame after the change starts from the floor and rises with the 0.7 weight.
    run (a, sine (1000.0, 48000.0, tick), 400, 0.8f);
    const int i = pointOf (1000.0, 400);
    EXPECT_LT (a.spectrum[i], 0.3f * -140.0f + 0.7f * 0.0f + 1.0f);
    EXPECT_GT (a.spectrum[i], -140.0f);
}

TEST (Analyzer, NewPointCountRestartsFromTheFloor)
{
    Analyzer a;
    a.configure (11, 48000.0);
    run (a, sine (1000.0, 48000.0, 20 * tick), 400, 0.8f);
    const float settled = a.spectrum[pointOf (1000.0, 400)];
    a.compute (300, 0.8f);
    ASSERT_EQ (a.spectrum.size(), 300u);
    EXPECT_NEAR (a.spectrum[pointOf (1000.0, 300)], 0.7f * settled + 0.3f * -140.0f, 3.0f);
}
} // namespace
