/*
 * Drives the engine with sines and short hand-made blocks, then checks levels, current settings
 * and output samples against expected figures. Most tests edit the fixture's bands, outputDb,
 * bypass or solo, then call run, which hands those fields to the engine before each block and
 * returns settled peaks. Calling prepare first puts the engine straight at the current settings,
 * so a change made before it jumps while one made after it fades or glides. The timing checks sit
 * on both sides of a threshold and depend on the exact number of samples processed since the
 * change.
 */
#include "RealtimeChecks.h"
#include "dsp/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace orveq;

namespace
{
constexpr double fs = 48000;

// Leaves used and on at their defaults, which the tests count on being true: a band made here
// sounds at once after prepare.
Band make (Type type, double freq, double gain = 0, double q = 0.707, int slope = 12, Place place = Place::stereo)
{
    return {.freq = freq, .gain = gain, .q = q, .type = type, .slope = slope, .place = place};
}

// Samples in t milliseconds at fs, rounded: ms (65) is 3120.
int ms (double t)
{
    return (int) std::lround (t * fs / 1000);
}

// The settings here are only wishes until setTargets or prepare passes them on, so changing a
// field has no effect on the engine by itself.
struct EngineFixture : ::testing::Test
{
    Engine engine;
    Bands bands = idleBands();
    double outputDb = 0;
    bool bypass = false;
    int solo = -1;
    std::vector<float> left, right;
    // Carried from one run to the next, so that consecutive runs form one unbroken sine at a given
    // frequency and no jump excites the filters between them.
    double phase = 0;

    // Processes n samples of a sine at `freq` in blocks of 64; returns the peak of the last quarter per channel.
    std::pair<float, float> run (int n, double freq = 1000, int channels = 2)
    {
        // Both channels are filled even when only one is processed; with channels at 1 the right
        // one keeps the dry sine and its peak is the input's.
        left.assign ((size_t) n, 0);
        right.assign ((size_t) n, 0);
        for (int i = 0; i < n; ++i)
        {
            phase += 2 * std::numbers::pi * freq / fs;
            left[(size_t) i] = (float) (0.5 * std::sin (phase));
            // In phase but at half the left level, so both the sum and the difference of the
            // channels carry signal and a mid or a side band has something to act on.
            right[(size_t) i] = (float) (0.25 * std::sin (phase));
        }
        for (int done = 0; done < n; done += 64)
        {
            float* io[]{left.data() + done, right.data() + done};
            // Sent again before every block, so an edit made between two runs arrives with the
            // first block of the second.
            engine.setTargets (bands, outputDb, bypass, solo);
            engine.process (io, channels, std::min (64, n - done));
        }
        float pl = 0, pr = 0;
        // Skipping the first three quarters leaves out the filters' settling. For ms (50), 2400
        // samples, the last 600 remain, which is 12.5 periods at 1 kHz.
        for (int i = n * 3 / 4; i < n; ++i)
        {
            pl = std::max (pl, std::abs (left[(size_t) i]));
            pr = std::max (pr, std::abs (right[(size_t) i]));
        }
        return {pl, pr};
    }

    void prepare() { engine.prepare (fs, bands, outputDb, bypass); }
};

// Steady gain of a band at one frequency, worked out from its design alone as the product of its
// sections' magnitudes, so it can stand as the reference for what the engine measures.
double gainOf (const Band& b, double freq)
{
    const auto s = design (b, fs);
    double m = 1;
    for (int k = 0; k < s.count; ++k)
        m *= std::abs (s.coeffs[(size_t) k].response (freq, fs));
    return m;
}
} // namespace

TEST_F (EngineFixture, SwitchingOffFadesOutAndOnFadesBackIn)
{
    bands[2] = make (Type::bell, 1000, 12, 1);
    prepare();
    EXPECT_EQ (engine.bandLevel (2), 1.0);

    bands[2].on = false;
    // The level falls exponentially with a 10 ms time constant: exp (-6.5) is 0.0015 after 65 ms
    // and exp (-7) is 0.0009 after 70, so the two checks pin the fade to within 5 ms.
    run (ms (65));
    EXPECT_GT (engine.bandLevel (2), 0.001);
    run (ms (5));
    EXPECT_LT (engine.bandLevel (2), 0.001); // about 69 ms to 0.001
    EXPECT_EQ (engine.sections (2), 1);      // muted bands keep their sections
    run (ms (500));
    EXPECT_LT (engine.bandLevel (2), 1e-6);
    const auto [muted, mutedR] = run (ms (50));
    // The sine goes in at 0.5 and comes out at 0.5, so the 12 dB bell no longer contributes.
    EXPECT_NEAR (muted, 0.5, 1e-3);

    bands[2].on = true;
    // The same curve upwards: what is missing to 1 is 0.0015 after 65 ms and 0.0009 after 70.
    run (ms (65));
    EXPECT_LT (engine.bandLevel (2), 0.999);
    run (ms (5));
    EXPECT_GT (engine.bandLevel (2), 0.999);
    run (ms (500));
    const auto [loud, loudR] = run (ms (50));
    // 12 dB is a factor of 3.98, so the peak is about 1.99.
    EXPECT_NEAR (loud, 0.5 * std::pow (10, 12 / 20.0), 0.01);
}

TEST_F (EngineFixture, ValueChangesGlideWithoutFading)
{
    bands[0] = make (Type::bell, 100, 6, 1);
    prepare();
    run (ms (100));
    bands[0].freq = 1000;
    run (ms (25));
    // Share of the way covered on a log scale. After one time constant it is 1 - 1/e, or 0.632,
    // which puts the band near 429 Hz; a glide linear in Hz would be near 669 Hz and give 0.825.
    const double travelled = std::log (engine.currentBand (0).freq / 100) / std::log (10.0);
    EXPECT_NEAR (travelled, 0.632, 0.02); // geometric, 25 ms time constant
    EXPECT_GT (engine.bandLevel (0), 0.999);
    run (ms (1000));
    // An exact comparison: the glide has to land on its target, not merely come close to it.
    EXPECT_EQ (engine.currentBand (0).freq, 1000.0);

    bands[0].gain = -6;
    run (ms (25));
    // About -1.6 dB. Gliding the linear factor instead would give roughly +0.4 dB and fail.
    EXPECT_NEAR (engine.currentBand (0).gain, 6 - 12 * 0.632, 0.3); // linear in dB
    EXPECT_FALSE (engine.isPending (0));
}

// Changes that cannot glide wait as pending while the band fades out, are taken over near silence,
// and the band then fades back in.
TEST_F (EngineFixture, ShapeSlopeOrPlacementChangeSwapsAtSilence)
{
    struct Case
    {
        const char* what;
        void (*change) (Band&);
    };
    const Case cases[]{
        {"bell to notch", [] (Band& b) { b.type = Type::notch; }},
        {"slope on a bell", [] (Band& b) { b.slope = 24; }},
        {"placement", [] (Band& b) { b.place = Place::side; }},
    };
    for (const auto& c : cases)
    {
        bands = idleBands();
        bands[4] = make (Type::bell, 2000, 9, 2);
        // Starts each case from a full-level bell with nothing pending, whatever the case before
        // left behind.
        prepare();
        c.change (bands[4]);
        run (64);
        EXPECT_TRUE (engine.isPending (4)) << c.what;
        EXPECT_EQ (engine.currentBand (4).type, Type::bell) << c.what;
        bands[4].freq = 3000; // glides on meanwhile
        // Together with the 64 samples above this is about 61 ms, short of the 69 ms the fade
        // takes to reach 0.001; the 15 ms that follow carry it past that point.
        run (ms (60));
        EXPECT_TRUE (engine.isPending (4)) << c.what;
        EXPECT_GT (engine.currentBand (4).freq, 2000.0) << c.what;
        run (ms (15));
        EXPECT_FALSE (engine.isPending (4)) << c.what;
        // Frequency, gain and q are compared with themselves because they may still be gliding;
        // the check is on the flags, type, slope and placement.
        EXPECT_EQ (engine.currentBand (4),
                   (Band{engine.currentBand (4).freq, engine.currentBand (4).gain, engine.currentBand (4).q, true, true,
                         bands[4].type, bands[4].slope, bands[4].place}))
            << c.what;
        EXPECT_LT (engine.bandLevel (4), 0.9) << c.what; // fading back in
        run (ms (200));
        EXPECT_GT (engine.bandLevel (4), 0.98) << c.what;
    }
}

TEST_F (EngineFixture, AddingToAnIdleSlotStartsAtTheNewSettings)
{
    prepare();
    bands[7] = make (Type::highShelf, 6000, -5, 0.9);
    // 16 samples are a third of a millisecond, enough to lift the level to about 0.03.
    run (16);
    EXPECT_EQ (engine.currentBand (7), bands[7]); // no glide from the slot's old frequency
    EXPECT_GT (engine.bandLevel (7), 0.0);
    EXPECT_LT (engine.bandLevel (7), 0.1); // fading in from 0
}

TEST_F (EngineFixture, RemovedBandFadesOutThenResumesOrRetires)
{
    bands[1] = make (Type::lowShelf, 200, 6);
    prepare();
    bands[1].used = false;
    // After 20 ms the level is about exp (-2), or 0.135, so the band is still well above the 1e-4
    // at which a removed band is retired.
    run (ms (20));
    EXPECT_TRUE (engine.currentBand (1).used); // still sounding with its old settings
    EXPECT_GT (engine.bandLevel (1), 1e-4);

    bands[1].used = true; // re-added with the same shape: no swap
    run (64);
    EXPECT_FALSE (engine.isPending (1));
    const double resumed = engine.bandLevel (1);
    EXPECT_GT (resumed, 0.1);
    run (ms (100));
    EXPECT_GT (engine.bandLevel (1), resumed);

    bands[1].used = false;
    // The fade crosses 1e-4 after some 92 ms; from there the level is set to exactly 0 and the
    // slot becomes unused.
    run (ms (150));
    EXPECT_EQ (engine.bandLevel (1), 0.0);
    EXPECT_FALSE (engine.currentBand (1).used);
    // The sections are looked at only after one more block has followed the retirement.
    run (16);
    EXPECT_EQ (engine.sections (1), 0);
}

TEST_F (EngineFixture, ZeroSampleBlockRetiresSilentRemovedBands)
{
    bands[3] = make (Type::bell, 500, 6);
    prepare();
    bands[3].on = false;
    // exp (-10) is 4.5e-5. A band that is off but still used keeps this small remainder, since
    // only removal cuts it to 0.
    run (ms (100)); // below 1e-4 but not zero
    ASSERT_GT (engine.bandLevel (3), 0.0);
    ASSERT_LT (engine.bandLevel (3), 1e-4);
    bands[3].used = false;
    engine.setTargets (bands, outputDb, bypass, solo);
    // With no samples to process the null channel pointer is acceptable, and the removal must
    // still take effect.
    engine.process (nullptr, 2, 0);
    EXPECT_EQ (engine.bandLevel (3), 0.0);
    EXPECT_FALSE (engine.currentBand (3).used);
}

TEST_F (EngineFixture, SoloListensToABandPassAroundTheBand)
{
    bands[3] = make (Type::lowShelf, 120, 9);
    outputDb = -6;
    prepare();
    solo = 3;
    run (ms (100));
    EXPECT_GT (engine.soloLevel(), 0.99);
    const double gain = std::pow (10, -6 / 20.0);
    const auto listen = listenFilter (bands[3], fs);
    // The band's own frequency, a decade above and two octaves below, so both the middle and the
    // skirts of the listening filter are compared. The output gain still applies while soloing.
    for (double f : {120.0, 1200.0, 30.0})
    {
        const auto [l, r] = run (ms (400), f);
        const double want = std::abs (listen.response (f, fs)) * gain;
        EXPECT_NEAR (l, 0.5 * want, 0.01) << f;
        EXPECT_NEAR (r, 0.25 * want, 0.01) << f;
    }

    // One past the last band and a negative index both mean no solo, so the shelf itself is heard
    // again.
    for (int none : {12, -5})
    {
        solo = none;
        run (ms (300));
        const auto [l, r] = run (ms (100), 1200);
        EXPECT_NEAR (l, 0.5 * gainOf (bands[3], 1200) * gain, 0.005) << none;
    }
}

TEST_F (EngineFixture, BypassCrossfadesToTheExactInput)
{
    bands[0] = make (Type::bell, 1000, 12, 1);
    outputDb = 6;
    prepare();
    bypass = true;
    // Long enough for the crossfade to end completely, since the comparison below is sample for
    // sample.
    run (ms (2000));
    std::vector<float> in (256), out (256);
    for (int i = 0; i < 256; ++i)
        in[(size_t) i] = out[(size_t) i] = (float) std::sin (0.3 * i);
    float* io[]{out.data(), out.data()};
    engine.setTargets (bands, outputDb, bypass, solo);
    engine.process (io, 1, 256);
    EXPECT_EQ (in, out);
    EXPECT_GT (engine.bandLevel (0), 0.999); // the filters keep running underneath
}

TEST_F (EngineFixture, OutputGainIsClampedToPlusMinus24Db)
{
    // 30 is held at 24 and -60 at -24, whose factor is 0.0631; -6 lies inside the range and passes
    // unchanged.
    const std::pair<double, double> cases[]{
        {30, std::pow (10, 24 / 20.0)}, {-60, 0.06309573444801933}, {-6, std::pow (10, -6 / 20.0)}};
    for (const auto& [db, linear] : cases)
    {
        outputDb = db;
        prepare();
        const auto [l, r] = run (ms (100), 400);
        EXPECT_NEAR (l / 0.5, linear, 1e-3 * linear) << db;
        EXPECT_NEAR (r / 0.25, linear, 1e-3 * linear) << db;
    }
}

TEST_F (EngineFixture, MonoBlocksNeverTouchTheSecondChannel)
{
    for (int i = 0; i < numBands; ++i)
        bands[(size_t) i] = make (Type::bell, defaultFreq (i), 3, 1, 12, static_cast<Place> (i % 5));
    prepare();
    // NaN marks the second channel: a finite sample written there would show up in the loop below.
    std::vector<float> mono (48000, 0.25f), guard (48000, std::nanf (""));
    float* io[]{mono.data(), guard.data()};
    engine.setTargets (bands, outputDb, bypass, solo);
    engine.process (io, 1, 48000);
    for (float g : guard)
        EXPECT_TRUE (std::isnan (g));
    for (float m : mono)
        ASSERT_TRUE (std::isfinite (m));
    // every band filtered the single channel, whatever its placement: a DC input sees each bell's unity DC gain
    EXPECT_NEAR (mono.back(), 0.25f, 1e-3);
}

TEST_F (EngineFixture, PrepareRestartsWithoutFades)
{
    bands[5] = make (Type::bell, 800, 10);
    prepare();
    bands[5].on = false;
    // Stops in the middle of the fade, at a level near 0.135, so that the 0 after prepare can only
    // come from the restart.
    run (ms (20));
    engine.prepare (96000, bands, 0, false);
    EXPECT_EQ (engine.bandLevel (5), 0.0);
    bands[5].on = true;
    engine.prepare (44100, bands, 0, false);
    EXPECT_EQ (engine.bandLevel (5), 1.0);
    EXPECT_EQ (engine.currentBand (5), bands[5]);
}

// Bells keep their angles' sines and cosines between updates; those belong to the rate they were
// worked out at.
TEST (Engine, PreparingAtAnotherRateDesignsForIt)
{
    Bands bands = idleBands();
    // 12 kHz is a quarter of 48 kHz but an eighth of 96 kHz, so an angle kept from the first
    // prepare would give a clearly different filter.
    bands[3] = make (Type::bell, 12000, 9, 2);
    bands[7] = make (Type::bell, 3000, -6, 1);
    Engine again, fresh;
    again.prepare (48000, bands, 0, false);
    again.prepare (96000, bands, 0, false);
    fresh.prepare (96000, bands, 0, false);
    std::vector<std::vector<float>> out;
    for (Engine* engine : {&again, &fresh})
    {
        std::vector<float> left (512), right (512);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = (float) std::sin (0.7 * (double) i);
        float* io[]{left.data(), right.data()};
        // No setTargets here: the bands come from prepare alone.
        engine->process (io, 2, (int) left.size());
        out.push_back (left);
    }
    EXPECT_EQ (out[0], out[1]);
}

TEST_F (EngineFixture, InvalidBandValuesNeverPoisonTheOutput)
{
    prepare();
    bands[0] = make (Type::bell, 0, std::nan (""), -1);
    bands[1] = make (Type::lowCut, std::nan (""), 0, std::numeric_limits<double>::infinity());
    outputDb = std::nan ("");
    const auto [l, r] = run (ms (200));
    EXPECT_TRUE (std::isfinite (l) && std::isfinite (r));
    // Rules out silence as well. A quarter of nothing but NaN would also give a peak of 0, because
    // std::max keeps its first argument when the comparison fails.
    EXPECT_GT (l, 0.1f);
}

// NaN or infinity in the input would stay in the filter states for good; the output is finite
// again from the first clean block on and then sounds as if the bad samples had been silence.
TEST_F (EngineFixture, NonFiniteInputRecoversWithinOneCleanBlock)
{
    struct Setup
    {
        const char* name;
        Place place;
        int channels, listen;
        bool bypassed;
    };
    const Setup setups[]{
        {"stereo", Place::stereo, 2, -1, false},   {"mid", Place::mid, 2, -1, false},
        {"side", Place::side, 2, -1, false},       {"left", Place::left, 2, -1, false},
        {"right", Place::right, 2, -1, false},     {"mono", Place::stereo, 1, -1, false},
        {"listening", Place::stereo, 2, 1, false}, {"bypassed", Place::stereo, 2, -1, true},
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& s : setups)
        for (const float poison : {std::numeric_limits<float>::quiet_NaN(), inf, -inf})
        {
            SCOPED_TRACE (std::string (s.name) + " " + std::to_string (poison));
            std::pair<float, float> settled[2]; // after zeros in the poison's place, after the poison
            for (const bool poisoned : {true, false})
            {
                // A new engine and a phase of 0 give both passes the same samples, so they differ
                // only in sample 10 of the hand-made block.
                engine = Engine();
                phase = 0;
                solo = s.listen;
                bypass = s.bypassed;
                bands = idleBands();
                bands[0] = make (Type::bell, 1000, 6, 2, 12, s.place);
                bands[1] = make (Type::lowCut, 80, 0, 0.707, 48, s.place);
                bands[2] = make (Type::tiltShelf, 3000, -4, 0.707, 12, s.place);
                prepare();
                run (ms (20), 1000, s.channels);

                std::vector<float> a (64, 0.1f), b (64, -0.1f);
                a[10] = b[10] = poisoned ? poison : 0.0f;
                float* io[]{a.data(), b.data()};
                engine.setTargets (bands, outputDb, bypass, solo);
                engine.process (io, s.channels, 64);

                // The first clean block, exactly one of run's 64-sample blocks, and each of its
                // samples has to be finite.
                run (64, 1000, s.channels);
                for (size_t i = 0; i < 64; ++i)
                    ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << "sample " << i;
                // The flag serves as index: 0 holds the peaks after zeros, 1 those after the
                // poison.
                settled[poisoned] = run (ms (100), 1000, s.channels);
            }
            EXPECT_NEAR (settled[0].first, settled[1].first, 1e-4f);
            EXPECT_NEAR (settled[0].second, settled[1].second, 1e-4f);
        }
}

// Twelve resonant tilt shelves at full gain pass 800 dB, beyond float's range: the output is
// held at the largest float instead of becoming infinite.
TEST_F (EngineFixture, ExtremeSettingsStayWithinFloatRange)
{
    for (auto& b : bands)
        b = make (Type::tiltShelf, 20000, 24, 40);
    outputDb = 24;
    prepare();
    run (ms (50), 20000 * 1.03);
    float peak = 0;
    for (const float x : left)
    {
        ASSERT_TRUE (std::isfinite (x));
        peak = std::max (peak, std::abs (x));
    }
    // The largest float is about 770 dB above 1, so reaching it exactly shows that the limit was
    // in use.
    EXPECT_EQ (peak, std::numeric_limits<float>::max());
}

TEST_F (EngineFixture, ProcessingNeitherAllocatesNorLocks)
{
    for (int i = 0; i < numBands; ++i)
        bands[(size_t) i] = make (static_cast<Type> (i % 8), defaultFreq (i), 4, 2, 48, static_cast<Place> (i % 5));
    prepare();
    run (512);
    // The buffers are created before counting starts, so their own allocations stay out of the
    // result.
    std::vector<float> a (4096, 0.1f), b (4096, -0.1f), k (4096, 0.3f);
    float* io[]{a.data(), b.data()};
    const float* key[]{k.data(), k.data()};

    DynamicsSet dynamics{};
    for (int i = 0; i < numBands; i += 2)
        dynamics[(size_t) i] = {.on = true, .thresh = -40, .range = -12, .attack = 1, .release = 20};

    realtime::startCounting();
    for (int block = 0; block < 50; ++block)
    {
        // The differing offsets spread each block's edits over several bands, so toggles, type
        // swaps, removals and glides overlap.
        dynamics[(size_t) ((block + 1) % 12)].on = block % 2 == 0;
        dynamics[(size_t) ((block + 7) % 12)].thresh = -block;
        dynamics[(size_t) ((block + 2) % 12)].key = block % 3 == 0 ? Key::sideChain : Key::input;
        engine.setDynamics (dynamics);
        bands[(size_t) (block % 12)].freq *= 1.1;
        bands[(size_t) ((block + 3) % 12)].type = static_cast<Type> (block % 8);
        bands[(size_t) ((block + 5) % 12)].used = block % 3 != 0;
        // Solo runs through 0 to 12, the last meaning none, and bypass is on in every seventh
        // block, so both crossfades keep restarting.
        engine.setTargets (bands, -3, block % 7 == 0, block % 13);
        // Mono and stereo alternate, lengths grow from 1 to 1814 samples, and every fourth block
        // comes without a side-chain.
        engine.process (io, 1 + block % 2, 1 + block * 37 % 4096, block % 4 == 0 ? nullptr : key, 1 + block % 3);
    }
    const auto counts = realtime::stopCounting();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
