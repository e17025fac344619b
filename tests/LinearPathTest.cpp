/*
 * Drives the linear-phase path with impulses, sines and noise and compares its output with the
 * analog prototypes delayed by the reported latency. Most tests follow one order: build a path,
 * set its target, reset it, then process in place, so that the first sample already meets the
 * target's kernels. Others change the target while audio runs, to show that the result does not
 * hang on block sizes and that the audio calls neither allocate nor lock.
 */
#include "dsp/LinearPath.h"
#include "dsp/Prototype.h"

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
using Signal = std::vector<float>;
constexpr double fs = 48000;

// One level for each band, in band order; 1.0 is the band at full effect.
std::array<double, numBands> allLevels (double level = 1.0)
{
    std::array<double, numBands> levels;
    levels.fill (level);
    return levels;
}

Bands unused()
{
    Bands bands{};
    for (auto& b : bands)
        b.used = false;
    return bands;
}

Bands twoBells()
{
    Bands bands = unused();
    // Assigning a whole band also replaces the flag cleared by unused() with its default, which is
    // what brings these two bands into use.
    bands[0] = {.freq = 1200, .gain = 9, .q = 1.5};
    bands[1] = {.freq = 6000, .gain = -6, .q = 0.7};
    return bands;
}

// Runs both channels through in blocks of the given sizes, taken in turn.
void run (LinearPath& path, Signal& left, Signal& right, const std::vector<int>& blocks)
{
    size_t done = 0;
    for (size_t i = 0; done < left.size(); ++i)
    {
        // The last block is cut to what is left, so the signals may have any length. The block
        // sizes must be above zero or the loop would not advance.
        const int n = (int) std::min ((size_t) blocks[i % blocks.size()], left.size() - done);
        float* channels[]{left.data() + done, right.data() + done};
        path.process (channels, nullptr, 2, n);
        done += (size_t) n;
    }
}

// Gain at f of a recorded impulse response. The centre only turns the phase of the sum, which
// abs() drops, so it has no effect on the result.
double dbAt (const Signal& impulse, size_t centre, double f)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < impulse.size(); ++n)
        sum += (double) impulse[n] * std::polar (1.0, -2 * std::numbers::pi * f / fs * ((double) n - (double) centre));
    return 20 * std::log10 (std::abs (sum));
}
} // namespace

TEST (LinearPath, SizesKeepTheirMillisecondsAtEveryRate)
{
    for (const Quality q : {Quality::low, Quality::medium, Quality::high})
    {
        // The duration at 48 kHz is the yardstick for the other rates.
        const double ms = 1000.0 * linearSizes (q, 48000).latency / 48000;
        for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        {
            const auto s = linearSizes (q, rate);
            // Sizes are whole samples, so the duration may be off by up to one sample, 1000 / rate
            // ms.
            EXPECT_NEAR (1000.0 * s.latency / rate, ms, 1000.0 / rate) << rate;
            // Half the kernel is the delay of a symmetric filter; one partition more is the wait
            // for a full block of input. An even tap count keeps the half a whole number.
            EXPECT_EQ (s.latency, s.taps / 2 + s.partition);
            EXPECT_EQ (s.taps % 2, 0);
        }
    }
    EXPECT_NEAR (1000.0 * linearSizes (Quality::medium, 48000).latency / 48000, 85.3, 0.1);
}

// An impulse comes out symmetric about the latency, with the bands' magnitudes.
TEST (LinearPath, AnImpulseComesOutSymmetricAboutTheLatencyWithTheBandsMagnitudes)
{
    LinearPath path (Quality::medium, fs);
    const Bands bands = twoBells();
    path.setTarget (bands, allLevels(), true);
    path.reset();
    const auto latency = (size_t) path.latency();
    // This length puts the latency exactly in the middle, so every sample before it has a partner
    // after it.
    Signal left (2 * latency + 1, 0.0f), right (left.size(), 0.0f);
    left[0] = right[0] = 1.0f;
    run (path, left, right, {256});
    for (size_t n = 1; n <= latency; ++n)
        ASSERT_NEAR (left[latency - n], left[latency + n], 1e-6) << n;
    // Both channels got the same impulse and neither band is placed on one side, so they must
    // agree to the bit.
    EXPECT_EQ (left, right);
    for (const double f : {500.0, 1200.0, 3000.0, 6000.0, 15000.0})
    {
        // The bands act in series: their responses multiply, and their decibels add.
        const double want =
            20 * std::log10 (std::abs (analogResponse (bands[0], f, fs) * analogResponse (bands[1], f, fs)));
        EXPECT_NEAR (dbAt (left, latency, f), want, 0.1) << f;
    }
}

// The input comes back as `dry` delayed as the output is; a soloed band at full mix is heard
// through its listen filter.
TEST (LinearPath, DryIsDelayedAsTheOutputAndASoloIsItsListenFilter)
{
    LinearPath path (Quality::low, fs);
    const Bands bands = twoBells();
    // Band 1 is the soloed one, so band 0 must leave no trace in the magnitudes checked below.
    path.setTarget (bands, allLevels(), true, 1, 1.0);
    path.reset();
    const auto latency = (size_t) path.latency();
    Signal left (2 * latency + 1, 0.0f), right (left.size(), 0.0f), dryL (left.size()), dryR (left.size());
    left[0] = right[0] = 1.0f;
    for (size_t done = 0; done < left.size();)
    {
        const size_t n = std::min ((size_t) 100, left.size() - done);
        float* channels[]{left.data() + done, right.data() + done};
        float* dry[]{dryL.data() + done, dryR.data() + done};
        path.process (channels, dry, 2, (int) n);
        done += n;
    }
    // Exact equality: the dry signal is a plain delayed copy and must not pick up rounding from
    // the filtering.
    for (size_t n = 0; n < dryL.size(); ++n)
        ASSERT_EQ (dryL[n], n == latency ? 1.0f : 0.0f) << n;
    for (const double f : {1500.0, 6000.0, 15000.0})
        EXPECT_NEAR (dbAt (left, latency, f), 20 * std::log10 (std::abs (listenPrototype (bands[1], fs).response (f))),
                     0.1)
            << f;
}

// Mid and Side bands act on their signal alone; Left and Right bands on their channel.
TEST (LinearPath, PlacedBandsActOnTheirSignalAlone)
{
    struct Case
    {
        Place place;
        bool midChanges, sideChanges; // for a mid input (L = R) and a side input (L = -R)
    };
    // A Side band must leave an input with L = R alone, and a Mid band one with L = -R.
    for (const Case c : {Case{Place::side, false, true}, Case{Place::mid, true, false}})
    {
        SCOPED_TRACE ((int) c.place);
        Bands bands = unused();
        bands[3] = {.freq = 2000, .gain = 12, .q = 0.7, .place = c.place};
        for (const double sign : {1.0, -1.0})
        {
            // A new path for each input, so that no tail of the previous signal is left in it.
            LinearPath path (Quality::low, fs);
            path.setTarget (bands, allLevels(), true);
            path.reset();
            Signal left (8192), right (8192);
            for (size_t n = 0; n < left.size(); ++n)
            {
                // 2000 Hz at 48 kHz is 24 samples per cycle, so a sample falls on each crest and
                // the largest sample is the true amplitude.
                left[n] = (float) std::sin (2 * std::numbers::pi * 2000 * (double) n / fs);
                right[n] = (float) sign * left[n];
            }
            const Signal in = left;
            run (path, left, right, {100});
            const auto latency = (size_t) path.latency();
            double gain = 0;
            // The first 6000 samples hold the latency and the filter's onset and are left out of
            // the measurement.
            for (size_t n = 6000; n < left.size(); ++n)
                gain = std::max (gain, (double) std::abs (left[n]));
            const bool changes = sign > 0 ? c.midChanges : c.sideChanges;
            EXPECT_NEAR (20 * std::log10 (gain), changes ? 12.0 : 0.0, 0.1) << "sign " << sign;
            if (changes)
                continue;
            // Where the band does not act, the output has to be the input itself, only later, and
            // not merely as loud.
            for (size_t n = latency; n < left.size(); ++n)
                ASSERT_NEAR (left[n], in[n - latency], 1e-4) << n;
        }
    }
    Bands bands = unused();
    bands[0] = {.freq = 2000, .gain = -12, .q = 0.7, .place = Place::right};
    LinearPath path (Quality::low, fs);
    path.setTarget (bands, allLevels(), true);
    path.reset();
    Signal left (8192), right (8192);
    for (size_t n = 0; n < left.size(); ++n)
        left[n] = right[n] = (float) std::sin (2 * std::numbers::pi * 2000 * (double) n / fs);
    run (path, left, right, {64});
    // The largest sample is enough without abs(), since a sine's positive crests are as high as
    // its negative ones are deep.
    const auto peak = [] (const Signal& s) { return *std::max_element (s.begin() + 6000, s.end()); };
    EXPECT_NEAR (20 * std::log10 (peak (left)), 0.0, 0.1);
    EXPECT_NEAR (20 * std::log10 (peak (right)), -12.0, 0.1);
}

// A target set while audio runs is heard once its kernels are built, and the output is the same
// whatever the host's blocks: a bounce equals the real-time pass.
TEST (LinearPath, ChangesAreHeardAndTheOutputDoesNotDependOnTheBlocks)
{
    // A fixed seed gives each render the same input.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    Signal inL (48000), inR (48000);
    for (size_t n = 0; n < inL.size(); ++n)
        inL[n] = noise (random), inR[n] = noise (random);

    // the same target changes at samples 4096 and 20480, in runs of blocks of different sizes
    const auto render = [&] (const std::vector<int>& blocks)
    {
        LinearPath path (Quality::medium, fs);
        path.setTarget (unused(), allLevels(), true);
        path.reset();
        Signal l = inL, r = inR;
        Bands bands = twoBells();
        bands[1].place = Place::side;
        size_t done = 0;
        for (size_t i = 0; done < l.size(); ++i)
        {
            // This test for equality needs a block to end exactly at 4096, which the cut below
            // provides.
            if (done == 4096)
                path.setTarget (bands, allLevels (0.5), true);
            if (done == 20480)
                path.setTarget (bands, allLevels(), true);
            size_t n = std::min ((size_t) blocks[i % blocks.size()], l.size() - done);
            // Shortens a block that would run across a change. With blocks of 1, 7, 64, 300 and
            // 1024 the position reaches 3164 in the third round, and the next 1024 are cut to 932
            // to stop at 4096.
            for (const size_t at : {(size_t) 4096, (size_t) 20480})
                if (done < at && done + n > at)
                    n = at - done;
            float* channels[]{l.data() + done, r.data() + done};
            path.process (channels, nullptr, 2, (int) n);
            done += n;
        }
        return std::pair{l, r};
    };
    // Compared with == on both channels, so a rounding difference that depends on the block size
    // would already fail.
    const auto steady = render ({512});
    EXPECT_EQ (render ({1, 7, 64, 300, 1024}), steady);
    EXPECT_EQ (render ({4096}), steady);

    // by the end, what the last target makes of the input
    LinearPath settled (Quality::medium, fs);
    Bands bands = twoBells();
    bands[1].place = Place::side;
    settled.setTarget (bands, allLevels(), true);
    settled.reset();
    Signal l = inL, r = inR;
    run (settled, l, r, {512});
    // Sample 40000 is 19520 samples after the last change, by which time the old kernels have left
    // the output.
    for (size_t n = 40000; n < l.size(); ++n)
        ASSERT_NEAR (steady.first[n], l[n], 1e-5) << n;
    // At 10000 the first change, with levels at 0.5, is still in force, so the two renders must
    // differ there.
    EXPECT_NE (steady.first[10000], l[10000]);
}

TEST (LinearPath, RunsWithoutAllocatingOrLocking)
{
    LinearPath path (Quality::high, fs);
    Signal left (512, 0.1f), right (512, -0.1f);
    float* channels[]{left.data(), right.data()};
    Bands bands = twoBells();
    // Counting starts after the path and the buffers exist, since building them may allocate.
    realtime::startCounting();
    for (int i = 0; i < 200; ++i)
    {
        // The gain and the placement change before every block, so new kernels are asked for
        // throughout the run and that work is counted too.
        bands[0].gain = i % 12;
        bands[2] = {.freq = 300, .gain = 3, .place = i % 2 ? Place::left : Place::mid};
        path.setTarget (bands, allLevels(), true);
        path.process (channels, nullptr, 2, 512);
    }
    const auto counts = realtime::stopCounting();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
