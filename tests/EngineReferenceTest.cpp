// Randomised scenarios run through the engine and through the literal reference side by side.
#include "ReferenceEngine.h"
#include "dsp/Engine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
using orveq::Band;
using orveq::Bands;

// Draws every random choice of a scenario from one generator, so the seed and the order of the
// calls fix the whole run. An extra, missing or reordered draw changes everything that follows it,
// and with it the hashes recorded in StaticBandsSoundBitForBitAsBefore.
struct Scenario
{
    std::mt19937 rng;

    explicit Scenario (unsigned seed) : rng (seed) {}

    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); }
    // Uniform in the logarithm, so each octave is equally likely: between 20 and 20000 half of the
    // values lie below about 632. Both bounds must be above zero.
    double logUniform (double lo, double hi) { return std::exp (uniform (std::log (lo), std::log (hi))); }
    // Gives 0 to n - 1, so n must be at least 1 and the result can index an array of n entries.
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (double p) { return uniform (0, 1) < p; }

    // Mostly inside the parameters' ranges: a very resonant band at a few hertz turns last-bit
    // coefficient differences into large output differences.
    Band randomBand()
    {
        Band b;
        b.type = static_cast<orveq::Type> (pick (8));
        b.freq = logUniform (20, 20000);
        b.gain = uniform (-24, 24);
        // The upper limit depends on the frequency just drawn, so freq has to be set before q.
        b.q = b.freq < 200 ? logUniform (0.1, 4) : logUniform (0.1, 20);
        b.on = chance (0.85);
        b.used = chance (0.7);
        b.slope = orveq::slopes[(size_t) pick (6)];
        b.place = static_cast<orveq::Place> (pick (5));
        return b;
    }

    Bands randomBands()
    {
        Bands bands;
        for (auto& b : bands)
            b = randomBand();
        return bands;
    }

    // Changes one band in one of nine ways while keeping the limits of randomBand, so that any
    // number of edits in a row still leaves bands of the same kind.
    void edit (Bands& bands)
    {
        Band& b = bands[(size_t) pick (12)];
        switch (pick (9))
        {
            case 0:
                b.freq = logUniform (20, 20000);
                // A band moved below 200 Hz may bring a Q of up to 20 with it: one with a Q of 15
                // moved from 5000 to 80 Hz is cut to 4. Moving up needs no such step, as a Q up to
                // 4 is allowed there too.
                if (b.freq < 200)
                    b.q = std::min (b.q, 4.0);
                break;
            case 1:
                b.gain = uniform (-24, 24);
                break;
            case 2:
                b.q = b.freq < 200 ? logUniform (0.1, 4) : logUniform (0.1, 20);
                break;
            case 3:
                b.on = ! b.on;
                break;
            case 4:
                b.used = ! b.used;
                break;
            case 5:
                b.type = static_cast<orveq::Type> (pick (8));
                break;
            case 6:
                b.slope = orveq::slopes[(size_t) pick (6)];
                break;
            case 7:
                b.place = static_cast<orveq::Place> (pick (5));
                break;
            // Replaces the whole band, so that shape, values and both flags can change at the same
            // moment.
            case 8:
                b = randomBand();
                break;
        }
    }

    orveq::Dynamics randomDynamics()
    {
        // The members of a braced list are evaluated from left to right, so the five draws come in
        // a fixed order.
        return {.on = chance (0.6),
                .thresh = uniform (-60, 0),
                .range = uniform (-24, 24),
                .attack = logUniform (0.1, 200),
                .release = logUniform (5, 2000)};
    }

    void edit (orveq::DynamicsSet& set)
    {
        orveq::Dynamics& d = set[(size_t) pick (12)];
        // A full set is drawn before the case is chosen, though most cases use only a part of it;
        // an edit therefore asks for the same draws whichever case follows.
        const orveq::Dynamics other = randomDynamics();
        switch (pick (5))
        {
            case 0:
                d.on = ! d.on;
                break;
            case 1:
                d.thresh = other.thresh;
                break;
            case 2:
                d.range = other.range;
                break;
            case 3:
                d.attack = other.attack;
                d.release = other.release;
                break;
            default:
                d = other;
                break;
        }
    }

    int blockSize()
    {
        // Tiny, short and 4096-sample blocks come up one time in six each; the remaining half of
        // the draws gives 1 to 700 samples.
        switch (pick (6))
        {
            case 0:
                return pick (3); // 0, 1 or 2 samples
            case 1:
                return 1 + pick (16);
            case 2:
                return 4096;
            default:
                return 1 + pick (700);
        }
    }
};

// FNV-1a over the bits of every sample the engine gave back.
struct OutputHash
{
    std::uint64_t value = 14695981039346656037ull;

    // Takes the bytes by shifting, lowest first, so the memory's byte order does not matter. Since
    // bits and not values are hashed, even 0 and -0 differ. A count of 0 leaves the hash as it
    // was.
    void add (const std::vector<float>& samples, int count)
    {
        for (int i = 0; i < count; ++i)
            for (int byte = 0; byte < 4; ++byte)
                value = (value ^ ((std::bit_cast<std::uint32_t> (samples[(size_t) i]) >> (8 * byte)) & 0xff)) *
                        1099511628211ull;
    }
};

// With `dynamic`, bands are made dynamic and edited as such too. Leaves the hash of the engine's
// output in `outputHash`. `allowWide` is passed on to the engine.
void runScenario (unsigned seed, bool switchChannels, bool dynamic, std::uint64_t* outputHash = nullptr,
                  bool allowWide = true)
{
    const double tolerance = 1e-6;
    OutputHash hash;
    Scenario sc (seed);
    orveq::Engine engine (allowWide);
    reference::Engine ref;

    const double rates[]{22050, 44100, 48000, 96000};
    double outputDb = 0;
    bool bypass = false;
    int solo = -1;
    int channels = 1 + sc.pick (2);
    Bands bands = sc.randomBands();
    orveq::DynamicsSet dynamics{};
    // Both engines get the set through this one function, so that neither can miss a change the
    // other has seen.
    const auto setDynamics = [&]
    {
        engine.setDynamics (dynamics);
        ref.setDynamics (dynamics);
    };
    // Static scenarios make no draws for the dynamics, here or in the loop, so a seed gives them
    // the same sequence as if dynamics did not exist.
    if (dynamic)
    {
        for (auto& d : dynamics)
            d = sc.randomDynamics();
        setDynamics();
    }

    // The first blocks run before any prepare, from the constructors' state.
    std::vector<float> a, b, ra, rb;
    // Runs on from block to block, so the sine has no jump at the block edges.
    double phase = 0;
    for (int blockIndex = 0; blockIndex < 160; ++blockIndex)
    {
        // The index is tested first, so block 0 makes no draw and cannot be preceded by a prepare.
        // Later blocks restart both engines about five times per scenario, at a rate picked anew
        // and with fresh bands.
        if (blockIndex > 0 && sc.chance (0.03))
        {
            const double fs = rates[sc.pick (4)];
            bands = sc.randomBands();
            engine.prepare (fs, bands, outputDb, bypass);
            ref.prepare (fs, bands, outputDb, bypass);
        }
        if (switchChannels && sc.chance (0.1))
            channels = 3 - channels;

        // Quiet stretches of long blocks let every glide settle, so that control updates are
        // skipped; only changes that do not glide happen there.
        const bool quiet = blockIndex % 50 >= 35;
        // Blocks 35 to 49 of each fifty are quiet: 15 blocks of 4096 samples, or 1.28 s at 48 kHz,
        // against a glide time constant of 25 ms.
        if (! quiet)
        {
            // Up to three edits, and none in more than half of the blocks; several may fall on the
            // same band before the engines see it.
            const int edits = sc.chance (0.5) ? sc.pick (4) : 0;
            for (int e = 0; e < edits; ++e)
                sc.edit (bands);
            if (dynamic && sc.chance (0.3))
            {
                sc.edit (dynamics);
                setDynamics();
            }
        }
        else if (sc.chance (0.3))
        {
            // Only type, placement and the two flags are touched here; frequency, gain and Q stay
            // put, since a change to them would start a glide.
            Band& band = bands[(size_t) sc.pick (12)];
            switch (sc.pick (4))
            {
                case 0:
                    band.type = static_cast<orveq::Type> (sc.pick (8));
                    break;
                case 1:
                    band.place = static_cast<orveq::Place> (sc.pick (5));
                    break;
                case 2:
                    band.on = ! band.on;
                    break;
                default:
                    band.used = ! band.used;
                    break;
            }
        }
        if (sc.chance (0.1))
            solo = sc.chance (0.7) ? sc.pick (12) : (sc.chance (0.5) ? -1 : 12 + sc.pick (5));
        if (sc.chance (0.05))
            bypass = ! bypass;
        if (sc.chance (0.1))
            outputDb = sc.uniform (-40, 30);

        const int n = quiet ? 4096 : sc.blockSize();
        a.assign ((size_t) n, 0);
        b.assign ((size_t) n, 0);
        for (int i = 0; i < n; ++i)
        {
            // The step per sample varies from 0.0123 to 0.0183 radians with the block. The noise
            // below takes two draws per sample, so the block length also shifts the random
            // sequence.
            phase += 0.0123 + 0.001 * (blockIndex % 7);
            a[(size_t) i] = (float) (0.4 * std::sin (phase) + sc.uniform (-0.3, 0.3));
            b[(size_t) i] = (float) (0.4 * std::cos (1.7 * phase) + sc.uniform (-0.3, 0.3));
        }
        // The engines work in place, so the reference needs its copy of the input before the first
        // of them runs.
        ra = a;
        rb = b;

        float* io[]{a.data(), b.data()};
        float* rio[]{ra.data(), rb.data()};
        engine.setTargets (bands, outputDb, bypass, solo);
        engine.process (io, channels, n);
        ref.setTargets (bands, outputDb, bypass, solo);
        ref.process (rio, channels, n);
        hash.add (a, n);
        // In mono the second buffer is still only input, so it stays out of the hash. The
        // comparison below does cover it and would show a write by either engine.
        hash.add (b, channels == 2 ? n : 0);

        // Makes the tolerance relative for loud output and absolute for the rest: with a peak of
        // 50 it is 5e-5, and at a peak of 1 or less it stays 1e-6.
        float peak = 1;
        for (int i = 0; i < n; ++i)
            peak = std::max ({peak, std::abs (ra[(size_t) i]), std::abs (rb[(size_t) i])});
        for (int i = 0; i < n; ++i)
        {
            // A fatal assertion leaves this function at the first bad sample instead of reporting
            // thousands, but it does not end the calling test, which has to look at
            // HasFatalFailure itself.
            ASSERT_NEAR (a[(size_t) i], ra[(size_t) i], tolerance * peak)
                << "seed " << seed << " block " << blockIndex << " sample " << i;
            ASSERT_NEAR (b[(size_t) i], rb[(size_t) i], tolerance * peak)
                << "seed " << seed << " block " << blockIndex << " sample " << i;
        }
    }
    // Reached only when every sample matched; after a failed assertion the caller's variable keeps
    // the value it had.
    if (outputHash != nullptr)
        *outputHash = hash.value;
}

// Every band gliding at every block, most of them bells designed together across all the lanes
// of several vectors, with other shapes among them so that lanes and slots differ, one soloed and
// one placed on a single channel. Half way, the engine is prepared anew with the cuts turned into
// bells, which then take one section instead of four. Leaves the hash of the engine's output.
std::uint64_t runManyGlidingBells (bool allowWide)
{
    orveq::Engine engine (allowWide);
    reference::Engine ref;
    OutputHash hash;
    Bands bands;
    for (int i = 0; i < orveq::numBands; ++i)
        bands[(size_t) i] = Band{.freq = orveq::defaultFreq (i), .gain = 3, .q = 1, .used = true};
    for (const int i : {2, 9})
        bands[(size_t) i] = Band{.freq = 300, .used = true, .type = orveq::Type::lowCut, .slope = 48};
    bands[6].type = orveq::Type::highShelf;
    bands[10].place = orveq::Place::right;
    engine.prepare (48000, bands, 0, false);
    ref.prepare (48000, bands, 0, false);

    std::vector<float> a, b, ra, rb;
    for (int block = 0; block < 60; ++block)
    {
        if (block == 30)
        {
            // The slope stays at 48, which a bell does not turn into further sections. Changing
            // the type together with a prepare makes the new shape start at once, without a fade.
            for (const int i : {2, 9})
                bands[(size_t) i].type = orveq::Type::bell;
            engine.prepare (44100, bands, 0, false);
            ref.prepare (44100, bands, 0, false);
        }
        for (int i = 0; i < orveq::numBands; ++i)
        {
            Band& band = bands[(size_t) i];
            // Adding i gives each band its own place in the swing, so the bands move differently
            // from one another. Frequency swings by half either way, gain by 9 dB, and Q between
            // 0.4 and 1.6.
            band.freq = orveq::defaultFreq (i) * (1.0 + 0.5 * std::sin (0.3 * block + i));
            band.gain = 9.0 * std::sin (0.45 * block + i);
            band.q = 1.0 + 0.6 * std::cos (0.2 * block + i);
        }
        // Lengths cycle through 100, 137, 174, 211 and 248. None is a multiple of 16, so the
        // blocks keep ending off the engine's 16-sample grid.
        const int n = 100 + 37 * (block % 5);
        a.resize ((size_t) n);
        b.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            a[(size_t) i] = (float) (0.5 * std::sin (0.05 * (block * 300 + i)));
            b[(size_t) i] = (float) (0.5 * std::cos (0.013 * (block * 300 + i)));
        }
        ra = a;
        rb = b;
        float* io[]{a.data(), b.data()};
        float* rio[]{ra.data(), rb.data()};
        engine.setTargets (bands, 0, false, 4);
        engine.process (io, 2, n);
        ref.setTargets (bands, 0, false, 4);
        ref.process (rio, 2, n);
        hash.add (a, n);
        hash.add (b, n);
        for (int i = 0; i < n; ++i)
        {
            // Non-fatal checks are needed here: a fatal one expands to a plain return, which does
            // not compile in a function that returns a value.
            EXPECT_NEAR (a[(size_t) i], ra[(size_t) i], 1e-6) << "block " << block << " sample " << i;
            EXPECT_NEAR (b[(size_t) i], rb[(size_t) i], 1e-6) << "block " << block << " sample " << i;
        }
        if (block == 30)
        {
            for (const int i : {2, 9})
                EXPECT_EQ (engine.sections (i), 1) << "band " << i;
        }
    }
    return hash.value;
}
} // namespace

TEST (EngineAgainstReference, RandomisedStereoAndMonoScenarios)
{
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        runScenario (seed, false, false);
        if (HasFatalFailure())
            return;
    }
}

TEST (EngineAgainstReference, DynamicBands)
{
    for (unsigned seed = 200; seed < 230; ++seed)
    {
        // A third of the seeds, beginning with 201, also change the channel count between blocks.
        runScenario (seed, seed % 3 == 0, true);
        if (HasFatalFailure())
            return;
    }
}

TEST (EngineAgainstReference, StaticBandsSoundBitForBitAsBefore)
{
#if ! defined(__x86_64__)
    GTEST_SKIP() << "the hashes were taken on x86-64, where no multiply-add is fused";
#endif
    // The engine's output for these scenarios as it was before bands could be dynamic, and as
    // it is with and without the machine's widest vectors.
    const std::pair<unsigned, std::uint64_t> before[]{{1, 10810692234234994039ull},
                                                      {2, 5278995867590476288ull},
                                                      {3, 13928310806426025604ull},
                                                      {100, 14142949070279535372ull}};
    for (const bool allowWide : {true, false})
        for (const auto& [seed, expected] : before)
        {
            // If the scenario stops early the hash stays 0, which matches none of the recorded
            // values.
            std::uint64_t hash = 0;
            runScenario (seed, seed >= 100, false, &hash, allowWide);
            EXPECT_EQ (hash, expected) << "seed " << seed << (allowWide ? "" : ", two-lane vectors");
        }
}

TEST (EngineAgainstReference, StaticBandsSoundTheSameWithAndWithoutTheWidestVectors)
{
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        // Compares two runs with each other and not with recorded numbers, so it holds on any
        // platform, whatever its rounding.
        std::uint64_t wide = 0, narrow = 0;
        runScenario (seed, seed % 4 == 0, false, &wide, true);
        runScenario (seed, seed % 4 == 0, false, &narrow, false);
        EXPECT_EQ (wide, narrow) << "seed " << seed;
    }
}

TEST (EngineAgainstReference, ManyBellsGlidingTogether)
{
    const std::uint64_t wide = runManyGlidingBells (true);
    // The helper reports mismatches as non-fatal failures, so HasFatalFailure would not see them.
    if (HasFailure())
        return;
    EXPECT_EQ (wide, runManyGlidingBells (false));
}

TEST (EngineAgainstReference, ChannelCountChangingBetweenBlocks)
{
    for (unsigned seed = 100; seed < 110; ++seed)
    {
        runScenario (seed, true, false);
        if (HasFatalFailure())
            return;
    }
}

TEST (EngineAgainstReference, SoloedBandChangingShapeWhileNothingGlides)
{
    // Long blocks with nothing gliding let the engine skip control updates; a shape swap of the
    // soloed band must still reach the listen filter on the 16-sample grid.
    orveq::Engine engine;
    reference::Engine ref;
    Bands bands = orveq::idleBands();
    bands[3] = Band{.freq = 700, .gain = 6, .q = 4, .used = true, .type = orveq::Type::bell};
    engine.prepare (48000, bands, 0, false);
    ref.prepare (48000, bands, 0, false);

    std::vector<float> a (4096), b (4096), ra, rb;
    for (int block = 0; block < 30; ++block)
    {
        // By now 81920 samples, about 1.7 s, have passed, so the fade into solo has settled. The
        // ten blocks that follow cover the swap and its aftermath.
        if (block == 20)
            bands[3].type = orveq::Type::lowShelf;
        for (size_t i = 0; i < a.size(); ++i)
        {
            a[i] = (float) std::sin (0.07 * (double) (block * 4096 + (int) i));
            b[i] = (float) std::cos (0.011 * (double) (block * 4096 + (int) i));
        }
        ra = a;
        rb = b;
        float* io[]{a.data(), b.data()};
        float* rio[]{ra.data(), rb.data()};
        engine.setTargets (bands, 0, false, 3);
        engine.process (io, 2, 4096);
        ref.setTargets (bands, 0, false, 3);
        ref.process (rio, 2, 4096);
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_NEAR (a[i], ra[i], 1e-6) << "block " << block << " sample " << i;
            ASSERT_NEAR (b[i], rb[i], 1e-6) << "block " << block << " sample " << i;
        }
    }
}
