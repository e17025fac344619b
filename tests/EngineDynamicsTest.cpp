// Dynamic bands measured from outside: the gain they settle at, their attack and release times,
// placement, shapes without a gain, and changes without steps.
#include "dsp/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace orveq;

namespace
{
constexpr double fs = 48000;

// One engine with a 1 kHz tone source, driven in blocks of 16.
struct Rig
{
    Engine engine;
    Bands bands = idleBands();
    DynamicsSet dynamics{};
    double phase = 0, toneFreq = 1000;
    std::vector<float> left, right, inLeft, inRight;

    void start()
    {
        engine.setDynamics (dynamics);
        engine.prepare (fs, bands, 0, false);
    }

    // n samples of a 1 kHz sine of `amplitude` on both channels (the right at `rightShare` of it),
    // in blocks of 16 so that every control-rate offset can be read; returns the offsets.
    std::vector<double> run (int n, double amplitude, double rightShare = 1, int slot = 0)
    {
        left.assign ((size_t) n, 0);
        right.assign ((size_t) n, 0);
        for (int i = 0; i < n; ++i)
        {
            phase += 2 * std::numbers::pi * toneFreq / fs;
            left[(size_t) i] = (float) (amplitude * std::sin (phase));
            right[(size_t) i] = (float) (amplitude * rightShare * std::sin (phase));
        }
        inLeft = left;
        inRight = right;
        std::vector<double> offsets;
        for (int done = 0; done < n; done += 16)
        {
            float* io[]{left.data() + done, right.data() + done};
            engine.setDynamics (dynamics);
            engine.setTargets (bands, 0, false, -1);
            engine.process (io, 2, std::min (16, n - done));
            offsets.push_back (engine.liveOffset (slot));
        }
        return offsets;
    }

    // The peak of the left channel over the last quarter of the latest run.
    double lastPeak() const
    {
        double peak = 0;
        for (size_t i = left.size() * 3 / 4; i < left.size(); ++i)
            peak = std::max (peak, (double) std::abs (left[i]));
        return peak;
    }

    // The detector's level in dB for a steady 1 kHz tone of `amplitude`, read back from a band
    // whose offset is its level above a threshold far below.
    static double toneLevel (double amplitude)
    {
        Rig probe;
        probe.bands[0] = {.freq = 1000, .q = 1, .type = Type::bell};
        probe.dynamics[0] = {.on = true, .thresh = -200, .range = -200, .attack = 10, .release = 150};
        probe.start();
        return -200 - probe.run ((int) fs, amplitude).back();
    }
};

double gainDb (const Band& b, double offset)
{
    Band sounding = b;
    sounding.gain += offset;
    return responseDb (design (sounding, fs), 1000, fs);
}
} // namespace

TEST (DynamicBands, SettlesAtTheRangeWhenLoudAndAtTheStaticGainWhenQuiet)
{
    struct Case
    {
        Type type;
        double range, above, offset;
    } cases[]{
        {Type::bell, -6, 20, -6},       {Type::bell, -6, -10, 0},    {Type::bell, 6, 20, 6},
        {Type::lowShelf, -6, 20, -6},   {Type::highShelf, 4, 20, 4}, {Type::tiltShelf, -6, -10, 0},
        {Type::bell, -6, 1.5, -1.6875}, // in the knee: (1.5 + 3)^2 / 12
    };
    const double amplitude = 0.5;
    const double level = Rig::toneLevel (amplitude);
    for (const auto& c : cases)
    {
        Rig t;
        t.bands[0] = {.freq = 1000, .gain = 3, .q = 1, .type = c.type};
        t.dynamics[0] = {.on = true, .thresh = level - c.above, .range = c.range};
        t.start();
        t.run ((int) fs, amplitude);
        const double heard = 20 * std::log10 (t.lastPeak() / amplitude);
        EXPECT_NEAR (heard, gainDb (t.bands[0], c.offset), 0.1) << typeName (c.type) << " " << c.above;
        EXPECT_NEAR (t.engine.liveOffset (0), c.offset, 0.05) << typeName (c.type) << " " << c.above;
    }
}

TEST (DynamicBands, AttackAndReleaseTimesFromAToneBurst)
{
    struct Case
    {
        double attack, release;
    } cases[]{{10, 100}, {40, 500}, {100, 2000}}; // below about 8 ms at 1 kHz, the band-pass's own rise (under
                                                  // 1 ms at Q 1) is more than a tenth of the attack
    const double level = Rig::toneLevel (0.5);
    for (const auto& c : cases)
    {
        // Range and threshold keep the offset on its straight part, where the level is thresh - offset.
        Rig t;
        t.bands[0] = {.freq = 1000, .q = 1, .type = Type::bell};
        t.dynamics[0] = {.on = true, .thresh = level - 12, .range = -24, .attack = c.attack, .release = c.release};
        t.start();
        t.run ((int) (0.2 * fs), 0); // the offset's share glides in while there is nothing to hear
        const auto power = [&] (double offset) { return std::pow (10, (level - 12 - offset) / 10); };

        // The time at which the power first passes `goal`, interpolated between control updates.
        const auto crossing = [] (const std::vector<double>& p, double goal, bool rising)
        {
            for (size_t k = 1; k < p.size(); ++k)
                if (rising ? p[k] >= goal : p[k] <= goal)
                    return 16 * ((double) k - 1 + (goal - p[k - 1]) / (p[k] - p[k - 1])) / fs * 1000;
            return -1.0;
        };
        const auto toPower = [&] (const std::vector<double>& offsets)
        {
            std::vector<double> p{0};
            for (double o : offsets)
                p.push_back (power (o));
            return p;
        };

        const auto up = toPower (t.run ((int) (10 * c.attack / 1000 * fs), 0.5));
        const double steady = up.back();
        EXPECT_NEAR (crossing (up, steady * (1 - 1 / std::numbers::e), true), c.attack, 0.1 * c.attack);

        std::vector<double> down = toPower (t.run ((int) (3 * c.release / 1000 * fs), 0));
        down[0] = steady;
        EXPECT_NEAR (crossing (down, steady / std::numbers::e, false), c.release, 0.1 * c.release);
    }
}

TEST (DynamicBands, OnlyTheBandsOwnRangeIsHeard)
{
    // A tone 20 dB over the threshold at the band's frequency, then far above it: the band-pass
    // leaves about 30 dB of it, which is below the threshold.
    const double level = Rig::toneLevel (0.5);
    for (const double toneFreq : {100.0, 3000.0})
    {
        Rig t;
        t.toneFreq = toneFreq;
        t.bands[0] = {.freq = 100, .q = 1, .type = Type::bell};
        t.dynamics[0] = {.on = true, .thresh = level - 20, .range = -12};
        t.start();
        t.run ((int) fs, 0.5);
        EXPECT_NEAR (t.engine.liveOffset (0), toneFreq == 100.0 ? -12.0 : 0.0, 0.05) << toneFreq << " Hz";
    }
}

TEST (DynamicBands, SidePlacedDynamicsLeaveTheMidUntouched)
{
    Rig t;
    t.bands[0] = {.freq = 1000, .q = 1, .type = Type::bell, .place = Place::side};
    t.dynamics[0] = {.on = true, .thresh = -60, .range = -12};
    t.start();
    t.run ((int) fs, 0.5, 0.4); // mid 0.35, side 0.15
    double midError = 0, side = 0;
    for (size_t i = t.left.size() / 2; i < t.left.size(); ++i)
    {
        const double mid = (t.left[i] + t.right[i]) * 0.5, inputMid = (t.inLeft[i] + t.inRight[i]) * 0.5;
        side = std::max (side, std::abs ((t.left[i] - t.right[i]) * 0.5));
        midError = std::max (midError, std::abs (mid - inputMid));
    }
    EXPECT_LT (midError, 1e-6);
    EXPECT_NEAR (20 * std::log10 (side / 0.15), -12, 0.1);
}

TEST (DynamicBands, ShapesWithoutAGainIgnoreDynamics)
{
    for (Type type : {Type::lowCut, Type::highCut, Type::notch, Type::bandPass})
    {
        Rig on, off;
        for (Rig* t : {&on, &off})
        {
            t->bands[0] = {.freq = 1000, .gain = 6, .q = 2, .type = type};
            t->dynamics[0] = {.on = t == &on, .thresh = -60, .range = -24};
            t->start();
            t->run (9600, 0.5);
        }
        EXPECT_EQ (on.engine.liveOffset (0), 0.0) << typeName (type);
        EXPECT_EQ (on.left, off.left) << typeName (type);
        EXPECT_EQ (on.right, off.right) << typeName (type);
    }
}

TEST (DynamicBands, ChangesWhileLoudMoveTheGainInSmallSteps)
{
    // A loud tone far above the threshold: each change would step the gain by up to 24 dB at once.
    Rig t;
    t.bands[0] = {.freq = 1000, .q = 1, .type = Type::bell};
    t.dynamics[0] = {.on = false, .thresh = -60, .range = -24};
    t.start();
    t.run (4800, 0.5);
    struct Change
    {
        const char* what;
        void (*apply) (Dynamics&);
    } changes[]{
        {"on", [] (Dynamics& d) { d.on = true; }},
        {"threshold", [] (Dynamics& d) { d.thresh = -20; }},
        {"range", [] (Dynamics& d) { d.range = 24; }},
        {"off", [] (Dynamics& d) { d.on = false; }},
    };
    for (const auto& change : changes)
    {
        change.apply (t.dynamics[0]);
        const double before = t.engine.liveOffset (0);
        const auto offsets = t.run ((int) (0.3 * fs), 0.5);
        double step = std::abs (offsets[0] - before);
        for (size_t k = 1; k < offsets.size(); ++k)
            step = std::max (step, std::abs (offsets[k] - offsets[k - 1]));
        EXPECT_LT (step, 0.5) << change.what;
        EXPECT_GT (std::abs (offsets.back() - before), 5) << change.what; // and the change did happen
    }
}

// An engine whose bands glide without dynamics stops looking for them; switching them on, or
// off again, must still be followed.
TEST (DynamicBands, SwitchedOnAfterGlidingWithoutThemTheyAct)
{
    Rig t;
    t.bands[0] = {.freq = 1000, .q = 1, .type = Type::bell};
    t.dynamics[0] = {.on = false, .thresh = -60, .range = -6};
    t.start();
    t.bands[0].freq = 1100;
    t.run ((int) fs / 10, 0.5);
    EXPECT_EQ (t.engine.liveOffset (0), 0.0);
    t.dynamics[0].on = true;
    t.run ((int) fs / 2, 0.5);
    EXPECT_NEAR (t.engine.liveOffset (0), -6.0, 0.05);
    t.dynamics[0].on = false;
    t.run ((int) fs / 2, 0.5);
    EXPECT_NEAR (t.engine.liveOffset (0), 0.0, 1e-3);
}
