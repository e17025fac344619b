// The engine with matched designs: what it plays follows the analog bells, and moving bands that
// gain and drop sections on the way stay smooth.
#include "dsp/Engine.h"
#include "dsp/ModeFade.h"

#include "RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace orveq;

namespace
{
// The cookbook bell's analog prototype, in dB.
double analogBellDb (double f0, double gain, double q, double f)
{
    const std::complex<double> s{0.0, f / f0};
    const double A = std::pow (10.0, gain / 40);
    return 20 * std::log10 (std::abs ((s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0)));
}

// The level in dB a steady sine at `freq` comes out with, measured after the engine settled.
double playedDb (Engine& engine, const Bands& bands, double fs, double freq)
{
    const int n = (int) fs / 2;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = (float) (0.25 * std::sin (2 * std::numbers::pi * freq * i / fs));
    for (int done = 0; done < n; done += 256)
    {
        float* io[]{left.data() + done, right.data() + done};
        engine.setTargets (bands, 0, false, -1);
        engine.process (io, 2, std::min (256, n - done));
    }
    // a whole number of periods is not needed at this length: the power of the last half
    double in = 0, out = 0;
    for (int i = n / 2; i < n; ++i)
    {
        const double x = 0.25 * std::sin (2 * std::numbers::pi * freq * i / fs);
        in += x * x;
        out += (double) left[(size_t) i] * left[(size_t) i];
    }
    return 10 * std::log10 (out / in);
}
} // namespace

TEST (MatchedEngine, PlaysTheAnalogBellWhereTheClassicOneCramps)
{
    struct Case
    {
        double fs, f0, gain, q, at;
    };
    const Case cases[]{
        {44100, 10000, 12, 1, 14000},
        {44100, 15000, -9, 0.7, 19000},
        {48000, 5000, 12, 0.5, 17000},
        {48000, 12000, 6, 2, 16000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, bell at " << c.f0 << " Hz, heard at " << c.at << " Hz");
        Bands bands = idleBands();
        bands[3] = {.freq = c.f0, .gain = c.gain, .q = c.q};
        Engine matched, classic;
        matched.setMatched (true);
        matched.prepare (c.fs, bands, 0, false);
        classic.prepare (c.fs, bands, 0, false);
        const double want = analogBellDb (c.f0, c.gain, c.q, c.at);
        EXPECT_NEAR (playedDb (matched, bands, c.fs, c.at), want, 0.1);
        // the case is one where the mode matters
        EXPECT_GT (std::abs (playedDb (classic, bands, c.fs, c.at) - want), 0.5);
    }
}

// A bell sweeping up toward Nyquist and back with its gain moving gains sections near the top and
// drops them below. A low tone far from it must come through as the classic design lets it,
// which has no sections to change: a step where they change would stand out.
TEST (MatchedEngine, SweepingThroughSectionChangesLeavesALowToneClean)
{
    constexpr double fs = 44100;
    Bands bands = idleBands();
    bands[0] = {.freq = 3000, .gain = 9, .q = 3};
    Engine matched, classic;
    matched.setMatched (true);
    matched.prepare (fs, bands, 0, false);
    classic.prepare (fs, bands, 0, false);

    const int n = (int) fs * 3;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = (float) (0.5 * std::sin (2 * std::numbers::pi * 80 * i / fs));
    auto reference = left, referenceRight = right;
    int fewest = maxSections, most = 0;
    for (int done = 0, block = 0; done < n; done += 64, ++block)
    {
        // up to 19 kHz and back, every 200 ms
        const double t = std::fmod (block * 64 / fs, 0.2) / 0.1;
        bands[0].freq = 3000 * std::pow (19000.0 / 3000, t < 1 ? t : 2 - t);
        bands[0].gain = 9 * std::cos (block * 0.05);
        const int length = std::min (64, n - done);
        float* io[]{left.data() + done, right.data() + done};
        matched.setTargets (bands, 0, false, -1);
        matched.process (io, 2, length);
        float* ref[]{reference.data() + done, referenceRight.data() + done};
        classic.setTargets (bands, 0, false, -1);
        classic.process (ref, 2, length);
        fewest = std::min (fewest, matched.sections (0));
        most = std::max (most, matched.sections (0));
    }
    EXPECT_EQ (fewest, 1);
    EXPECT_GT (most, 1);
    // Each update of a bell moving this fast steps the output a little, in either design; the
    // matched one, whose sections change in number, steps no more than the classic one.
    const auto worstStep = [&] (const std::vector<float>& out)
    {
        const auto e = [&] (int i) { return out[(size_t) i] - 0.5 * std::sin (2 * std::numbers::pi * 80 * i / fs); };
        double worst = 0;
        for (int i = 2; i < n; ++i)
            worst = std::max (worst, std::abs (e (i) - 2 * e (i - 1) + e (i - 2)));
        return worst;
    };
    EXPECT_LT (worstStep (left), 2 * worstStep (reference));
}

TEST (MatchedEngine, SwitchingModesWhilePlayingStaysBounded)
{
    constexpr double fs = 48000;
    Bands bands = idleBands();
    bands[0] = {.freq = 16000, .gain = 18, .q = 0.5};
    bands[1] = {.freq = 60, .q = 0.7, .type = Type::lowCut, .slope = 48};
    bands[2] = {.freq = 9000, .gain = -12, .q = 1, .type = Type::tiltShelf};
    Engine engine;
    engine.prepare (fs, bands, 0, false);
    std::vector<float> left (64), right (64);
    double peak = 0;
    for (int block = 0; block < 3000; ++block)
    {
        if (block % 37 == 0)
            engine.setMatched (! engine.isMatched());
        for (int i = 0; i < 64; ++i)
            left[(size_t) i] = right[(size_t) i] = (float) std::sin (block * 64 + i);
        float* io[]{left.data(), right.data()};
        engine.setTargets (bands, 0, false, -1);
        engine.process (io, 2, 64);
        for (const float x : left)
        {
            ASSERT_TRUE (std::isfinite (x));
            peak = std::max (peak, (double) std::abs (x));
        }
    }
    EXPECT_LT (peak, 30.0); // +18 dB of a full-scale input, and what the switch adds
}

// A switch between the classic and the matched designs through the fade is a crossfade between
// the two sounds: while it runs and after it, the output strays from what the mode switched to
// plays no further than the other mode's own sound does. Handing the states over alone would
// ring: a 48 dB/oct cut at 120 Hz strayed ten times as far.
TEST (MatchedEngine, ASwitchThroughTheFadeSoundsAsACrossfade)
{
    constexpr double fs = 48000;
    const Band cases[]{
        {.freq = 120, .q = 0.71, .type = Type::highCut, .slope = 48},
        {.freq = 1000, .q = 4, .type = Type::highCut, .slope = 48},
        {.freq = 8000, .q = 0.71, .type = Type::lowCut, .slope = 24},
        {.freq = 12000, .gain = 12, .q = 0.71, .type = Type::highShelf},
        {.freq = 15000, .gain = 12, .q = 4},
        {.freq = 3000, .q = 8, .type = Type::notch},
        {.freq = 300, .q = 8, .type = Type::bandPass},
    };
    for (const Band& band : cases)
        for (const bool toMatched : {true, false})
        {
            Bands bands = idleBands();
            bands[0] = band;
            Engine switched, reference;
            ModeFade fade;
            switched.setMatched (! toMatched);
            reference.setMatched (toMatched);
            switched.prepare (fs, bands, 0, false);
            reference.prepare (fs, bands, 0, false);
            std::mt19937 random (3);
            std::normal_distribution<float> noise (0.0f, 0.2f);
            std::vector<float> a (512), b (512);
            double apart = 0, during = 0;
            for (int block = 0; block < 60; ++block)
            {
                if (block == 40)
                {
                    fade.start (switched, fs);
                    switched.setMatched (toMatched);
                }
                for (size_t i = 0; i < a.size(); ++i)
                    a[i] = b[i] = noise (random);
                float* one[]{a.data()};
                float* other[]{b.data()};
                fade.process (switched, one, 1, 512);
                reference.process (other, 1, 512);
                for (size_t i = 0; i < a.size(); ++i)
                    (block < 40 ? apart : during) =
                        std::max (block < 40 ? apart : during, (double) std::abs (a[i] - b[i]));
            }
            EXPECT_LE (during, apart) << typeName (band.type) << " at " << band.freq << (toMatched ? ", to" : ", from")
                                      << " matched";
        }
}

TEST (MatchedEngine, ProcessingNeitherAllocatesNorLocks)
{
    Bands bands = idleBands();
    for (int i = 0; i < numBands; ++i)
        bands[(size_t) i] = {
            .freq = defaultFreq (i), .gain = 6, .q = 1, .type = static_cast<Type> (i % numTypes), .slope = 48};
    Engine engine;
    engine.setMatched (true);
    engine.prepare (48000, bands, 0, false);
    std::vector<float> left (512, 0.1f), right (512, -0.1f);
    float* io[]{left.data(), right.data()};
    realtime::startCounting();
    for (int block = 0; block < 20; ++block)
    {
        for (auto& b : bands)
            b.freq *= 1.05;
        engine.setTargets (bands, 0, false, -1);
        engine.process (io, 2, 512);
    }
    const auto counts = realtime::stopCounting();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}

// A gliding matched bell is designed once in a while and its sections move in a straight line in
// between. Where the two designs agree, far below Nyquist, it must sound the classic glide's path
// update by update, and once settled its own design exactly.
TEST (MatchedEngine, AGlideTracksTheClassicPathAndLandsOnItsDesign)
{
    constexpr double fs = 48000, tone = 700;
    Bands from = idleBands(), to = from;
    from[2] = {.freq = 150, .gain = -6, .q = 2};
    to[2] = {.freq = 900, .gain = 12, .q = 4};
    Engine matched, classic, landed;
    matched.setMatched (true);
    landed.setMatched (true);
    matched.prepare (fs, from, 0, false);
    classic.prepare (fs, from, 0, false);
    landed.prepare (fs, to, 0, false);

    const int n = (int) fs, block = 128;
    std::vector<float> in ((size_t) n);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = (float) (0.25 * std::sin (2 * std::numbers::pi * tone * i / fs));
    auto mine = in, theirs = in, direct = in;
    auto scratch = in;
    for (int done = 0; done < n; done += block)
        for (auto [engine, out] :
             {std::pair{&matched, &mine}, std::pair{&classic, &theirs}, std::pair{&landed, &direct}})
        {
            float* io[]{out->data() + done, scratch.data() + done};
            engine->setTargets (engine == &landed ? to : (done < block ? from : to), 0, false, -1);
            engine->process (io, 2, block);
        }
    // levels over 10 ms windows through the glide (its time constant is 25 ms)
    const auto levelDb = [&] (const std::vector<float>& v, int at)
    {
        double sum = 0;
        for (int i = at; i < at + 480; ++i)
            sum += (double) v[(size_t) i] * v[(size_t) i];
        return 10 * std::log10 (sum / 480);
    };
    double worst = 0, moved = 0;
    for (int at = 0; at < fs / 4; at += 240)
    {
        worst = std::max (worst, std::abs (levelDb (mine, at) - levelDb (theirs, at)));
        moved = std::max (moved, std::abs (levelDb (theirs, at) - levelDb (theirs, 0)));
    }
    EXPECT_GT (moved, 6.0); // the tone's level moves a long way
    EXPECT_LT (worst, 0.25);
    for (int i = n / 2; i < n; ++i)
        ASSERT_NEAR (mine[(size_t) i], direct[(size_t) i], 1e-6) << i;
}

// Near Nyquist a gliding bell plays the tables' three sections; once it stands still it moves on
// to the single fitted section a steady band plays. The move is one more ramp: a tone under the
// bell shows no step there, and the band ends where an engine prepared at its settings starts.
TEST (MatchedEngine, ABellThatStopsSettlesIntoOneSectionWithoutAStep)
{
    constexpr double fs = 48000, tone = 6000;
    Bands from = idleBands(), to = from;
    from[5] = {.freq = 9000, .gain = 2, .q = 1.2};
    to[5] = {.freq = 12000, .gain = 5, .q = 1.2};
    Engine engine, landed;
    engine.setMatched (true);
    landed.setMatched (true);
    engine.prepare (fs, from, 0, false);
    landed.prepare (fs, to, 0, false);
    ASSERT_EQ (engine.sections (5), 1);
    ASSERT_EQ (landed.sections (5), 1);

    const int n = (int) fs * 2, block = 64;
    std::vector<float> out ((size_t) n), direct ((size_t) n), scratch ((size_t) n);
    const auto input = [&] (int i) { return (float) (0.25 * std::sin (2 * std::numbers::pi * tone * i / fs)); };
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = direct[(size_t) i] = input (i);
    int most = 0, last = 0;
    for (int done = 0; done < n; done += block)
    {
        float* io[]{out.data() + done, scratch.data() + done};
        engine.setTargets (done == 0 ? from : to, 0, false, -1);
        engine.process (io, 2, block);
        float* ref[]{direct.data() + done, scratch.data() + done};
        landed.setTargets (to, 0, false, -1);
        landed.process (ref, 2, block);
        most = std::max (most, engine.sections (5));
        last = engine.sections (5);
    }
    EXPECT_GT (most, 1);
    EXPECT_EQ (last, 1);
    // The tone's level and phase move smoothly: no sample strays far from the line through the
    // samples a period before and after. The two designs differ a little in phase (their
    // magnitudes differ above 20 kHz); a switch at once bends the line by about 1e-2.
    const int period = (int) (fs / tone);
    double worst = 0;
    for (int i = (int) fs / 20; i < n; ++i) // past the filters' start
    {
        const double bend = out[(size_t) i] - 2.0 * out[(size_t) (i - period)] + out[(size_t) (i - 2 * period)];
        worst = std::max (worst, std::abs (bend));
    }
    EXPECT_LT (worst, 3e-3);
    for (int i = n / 2; i < n; ++i)
        ASSERT_NEAR (out[(size_t) i], direct[(size_t) i], 1e-6) << i;
}
