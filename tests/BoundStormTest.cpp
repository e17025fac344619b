// The output stays within what the settings allow, in every phase mode and across switches between
// them: random settings over every parameter's whole range, glides across the whole frequency
// range, shape, slope and mode changes at random frames (several in one host block, blocks of no
// frames among them), a band heard alone now and then, random block sizes and input levels. After every block each
// output sample is within 4 S P 10^(G / 20): P the input's peak, S 2 when a band sits on Mid or Side, G the positive
// output gain plus, per band in use, a bell's positive gain, a shelf's positive gain and 20 lg max(1, 2Q), a tilt's
// |gain|, a cut's sections times 20 lg max(1, 2Q), a band-pass's 20 lg max(1, 2Q), a dynamic band's positive range,
// every gain and range times the gain scale (which may invert it or double it), and auto gain's lift while it is on.
// Settings and input count for as long as the glides, fades and the linear path's delay can carry them.
// Match's learning, switched on and off through a storm, leaves the output the same to the bit.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// G and S of the bound for the settings as the parameters stand.
double allowedGain (const EQProcessor& p)
{
    const double scale = p.params.rawScale();
    const auto bands = p.settings();
    const auto dynamics = p.dynamics();
    double db = std::max (0.0, (double) p.params.rawOutput());
    if (p.params.rawAutoGain())
        db += std::max (0.0, (double) p.autoGainDb.load());
    bool midSide = false;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& b = bands[i];
        if (! b.used)
            continue;
        midSide = midSide || b.place == orveq::Place::mid || b.place == orveq::Place::side;
        const double resonance = 20 * std::log10 (std::max (1.0, 2 * b.q));
        using orveq::Type;
        switch (b.type)
        {
            case Type::bell:
                db += std::max (0.0, scale * b.gain);
                break;
            case Type::lowShelf:
            case Type::highShelf:
                db += std::max (0.0, scale * b.gain) + resonance;
                break;
            case Type::tiltShelf:
                db += std::abs (scale * b.gain);
                break;
            case Type::lowCut:
            case Type::highCut:
                db += (b.slope + 11) / 12 * resonance;
                break;
            case Type::bandPass:
                db += resonance;
                break;
            case Type::notch:
                break;
        }
        if (dynamics[i].on && orveq::hasGain (b.type))
            db += std::max (0.0, scale * dynamics[i].range);
    }
    return (midSide ? 2.0 : 1.0) * std::pow (10.0, db / 20);
}

// The largest of what went in over the last `span` samples, block by block.
struct Held
{
    std::deque<std::pair<long long, double>> values; // (the sample it came at, the value)
    double add (long long at, double value, long long span)
    {
        while (! values.empty() && values.back().second <= value)
            values.pop_back();
        values.emplace_back (at, value);
        while (values.front().first < at - span)
            values.pop_front();
        return values.front().second;
    }
};

struct StormResult
{
    long long blocks = 0, samples = 0, switches = 0, over = 0;
    double worstRatio = 0.0;
    std::uint64_t outputHash = 14695981039346656037ull; // FNV-1a over every output sample's bits
    double learned = 0.0;                               // seconds of the reference and the current
};

// `phases`: the modes the storm moves between; one for a storm in that mode alone. With `learn`,
// Match's Learn goes on and off for either side at random blocks, from a generator of its own so
// that the storm is otherwise the same.
StormResult storm (unsigned seed, std::vector<orveq::Phase> phases, double seconds, bool learn = false)
{
    EQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (p.setBusesLayout (layout));
    const double rate = 48000.0;
    p.prepareToPlay (rate, 1024);
    const auto& params = p.getParameters();
    std::mt19937 rng (seed);
    const auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto setPhase = [&] (orveq::Phase phase)
    { host::automate (p.params.phase(), p.params.phase().convertTo0to1 ((float) phase)); };
    setPhase (phases[0]);
    // Every band anywhere in its ranges, one or two of them in use; a few come and go. Half the
    // Q values lie between 0.5 and 1.5, where the bound is tight.
    const auto value = [&] (const juce::AudioProcessorParameter& param)
    {
        for (int i = 0; i < orveq::numBands; ++i)
            if (&param == &p.params.band (i, Field::used))
                return (float) (pick (3) == 0);
            else if (&param == &p.params.band (i, Field::q) && pick (2) == 0)
                return p.params.band (i, Field::q).convertTo0to1 (0.5f + unit (rng));
            else if (&param == &p.params.band (i, Field::freq) && pick (2) == 0)
                return (float) pick (2); // from one end of the range to the other
        return unit (rng);
    };
    for (int i = 0; i < orveq::numBands; ++i)
        for (int f = 0; f < numFields; ++f)
            host::automate (p.params.band (i, (Field) f), (Field) f == Field::used
                                                              ? (float) (i == 0 || i == (int) seed % 3)
                                                              : value (p.params.band (i, (Field) f)));
    host::automate (p.params.scale(), unit (rng));
    host::automate (p.params.autoGain(), (float) pick (2));
    // the glides' and fades' time constants are 25 and 10 ms; the linear path's longest delay
    // and crossfade come within a quarter of a second at this rate
    const auto span = (long long) (0.6 * rate);
    Held input, allowed;
    StormResult result;
    juce::AudioBuffer<float> buffer (4, 1024);
    juce::MidiBuffer midi;
    float peak = 0.5f;
    long long at = 0;
    std::mt19937 learning (seed + 100);
    const auto total = (long long) (seconds * rate);
    while (at < total)
    {
        // a host block as up to four calls, with changes between them
        const int parts = 1 + pick (4);
        if (pick (16) == 0)
            peak = std::pow (10.0f, -3.0f * unit (rng));
        for (int part = 0; part < parts; ++part)
        {
            // now and then a few parameters anywhere in their ranges: a jump of a frequency glides
            // across the range, a shape or slope change fades through silence
            for (int k = pick (3) == 0 ? pick (6) : 0; k > 0; --k)
            {
                const int band = pick (orveq::numBands);
                auto& param = pick (2) == 0 ? p.params.band (band, pick (2) == 0 ? Field::freq : Field::q)
                                            : *params[pick (params.size())];
                if (&param != &p.params.phase() && &param != &p.params.bypass())
                    host::automate (param, value (param));
            }
            if (phases.size() > 1 && pick (40) == 0)
            {
                setPhase (phases[(size_t) pick ((int) phases.size())]);
                ++result.switches;
            }
            if (pick (60) == 0)
                p.solo = pick (orveq::numBands + 2) - 1;
            if (phases.size() > 1 && pick (80) == 0)
                host::automate (p.params.quality(), unit (rng));
            const int n = pick (8) == 0 ? 0 : 1 + pick (pick (2) == 0 ? 64 : 1024);
            buffer.setSize (4, n, false, false, true);
            host::fillNoise (buffer, rng, peak);
            const double in = n > 0 ? buffer.getMagnitude (0, 0, n) : 0.0;
            const double inHeld = input.add (at, std::max (in, (double) buffer.getMagnitude (1, 0, n)), span);
            if (learn && learning() % 24 == 0)
            {
                const auto side = learning() % 2 == 0 ? Matching::Side::reference : Matching::Side::current;
                p.matching.setLearning (side, ! p.matching.learning (side));
            }
            p.processBlock (buffer, midi);
            // after the block, which works out auto gain's compensation for the settings
            const double allowHeld = allowed.add (at, allowedGain (p), span);
            if (learn && learning() % 8 == 0)
                p.matching.drain();
            const double bound = 4 * inHeld * allowHeld;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k)
                {
                    const float sample = buffer.getSample (c, k);
                    std::uint32_t bits;
                    std::memcpy (&bits, &sample, sizeof bits);
                    result.outputHash = (result.outputHash ^ bits) * 1099511628211ull;
                    const double out = std::abs (sample);
                    result.over += ! (out <= bound);
                    if (bound > 0)
                        result.worstRatio = std::max (result.worstRatio, out / bound);
                }
            at += n;
            result.samples += n;
            ++result.blocks;
        }
        if (result.over > 0)
            break;
    }
    p.matching.drain();
    result.learned =
        p.matching.session.seconds (Matching::Side::reference) + p.matching.session.seconds (Matching::Side::current);
    return result;
}

struct BoundCase
{
    const char* name;
    std::vector<orveq::Phase> phases;
};

struct BoundStorm : ::testing::TestWithParam<BoundCase>
{
};
} // namespace

TEST_P (BoundStorm, EveryOutputSampleStaysWithinWhatTheSettingsAllow)
{
    const auto& c = GetParam();
    for (const unsigned seed : {1u, 2u, 3u})
    {
        const auto r = storm (seed, c.phases, 8.0);
        EXPECT_EQ (r.over, 0) << c.name << " seed " << seed << " after " << r.blocks << " blocks";
        std::printf ("%s, seed %u: %lld blocks, %lld samples, %lld mode switches, worst output / bound %.3f\n", c.name,
                     seed, r.blocks, r.samples, r.switches, r.worstRatio);
    }
}

// Learning only reads the input and the side-chain: the output is the same to the bit with it.
TEST (BoundStormLearning, LeavesEveryOutputSampleAsItWas)
{
    const std::vector<orveq::Phase> all{orveq::Phase::classic, orveq::Phase::matched, orveq::Phase::linear};
    for (const unsigned seed : {4u, 5u})
    {
        const auto plain = storm (seed, all, 4.0);
        const auto learning = storm (seed, all, 4.0, true);
        EXPECT_EQ (learning.over, 0) << "seed " << seed;
        EXPECT_EQ (learning.samples, plain.samples) << "seed " << seed;
        EXPECT_EQ (learning.outputHash, plain.outputHash) << "seed " << seed;
        EXPECT_GT (learning.learned, 0.5) << "seed " << seed;
        std::printf ("seed %u: %lld samples, %.1f s learned, output the same: %s\n", seed, learning.samples,
                     learning.learned, learning.outputHash == plain.outputHash ? "yes" : "no");
    }
}

INSTANTIATE_TEST_SUITE_P (
    Modes, BoundStorm,
    ::testing::Values (BoundCase{"Classic", {orveq::Phase::classic}}, BoundCase{"Matched", {orveq::Phase::matched}},
                       BoundCase{"Linear", {orveq::Phase::linear}},
                       BoundCase{"Switching", {orveq::Phase::classic, orveq::Phase::matched, orveq::Phase::linear}}),
    [] (const auto& mode) { return std::string (mode.param.name); });

namespace
{
// An edit that outside checks found to burst: a band, and what changes after half a second.
struct Edit
{
    const char* name;
    orveq::Type type;
    int slope;
    float q, from, to;
    std::vector<orveq::Phase> phases; // the mode before the change, then the ones it switches to
};

struct Bursts : ::testing::TestWithParam<Edit>
{
};
} // namespace

TEST_P (Bursts, StayWithinWhatTheSettingsAllow)
{
    const auto& e = GetParam();
    EQProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto set = [&] (juce::RangedAudioParameter& param, float v)
    { host::automate (param, param.convertTo0to1 (v)); };
    set (p.params.band (0, Field::used), 1);
    set (p.params.band (0, Field::type), (float) e.type);
    set (p.params.band (0, Field::slope), (float) orveq::slopeIndex (e.slope));
    set (p.params.band (0, Field::q), e.q);
    set (p.params.band (0, Field::freq), e.from);
    set (p.params.phase(), (float) e.phases[0]);
    std::mt19937 rng (7);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const double bound = 4 * 0.9 * allowedGain (p);
    double worst = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        if (block == 47)
            set (p.params.band (0, Field::freq), e.to);
        for (size_t k = 1; k < e.phases.size(); ++k)
            if (block == 47 + 20 * (int) k)
                set (p.params.phase(), (float) e.phases[k]);
        host::fillNoise (buffer, rng, 0.9f);
        p.processBlock (buffer, midi);
        worst = std::max ({worst, (double) buffer.getMagnitude (0, 0, 512), (double) buffer.getMagnitude (1, 0, 512)});
    }
    EXPECT_LE (worst, bound) << e.name;
    std::printf ("%s: peak %.3f, bound %.3f\n", e.name, worst, bound);
}

using orveq::Phase;
using orveq::Type;
INSTANTIATE_TEST_SUITE_P (
    FoundOutside, Bursts,
    ::testing::Values (
        Edit{"MatchedHighCut48Q4Down", Type::highCut, 48, 4.0f, 5000, 20, {Phase::matched}},
        Edit{"MatchedHighCut48Down", Type::highCut, 48, 0.71f, 5000, 20, {Phase::matched}},
        Edit{"MatchedHighCut36Down", Type::highCut, 36, 0.71f, 5000, 20, {Phase::matched}},
        Edit{"MatchedHighCut36Low", Type::highCut, 36, 0.71f, 200, 30, {Phase::matched}},
        Edit{"MatchedLowCut36Down", Type::lowCut, 36, 0.71f, 20000, 40, {Phase::matched}},
        Edit{"MatchedLowCut48Down", Type::lowCut, 48, 0.71f, 20000, 40, {Phase::matched}},
        Edit{"MatchedHighCut24Up", Type::highCut, 24, 0.71f, 40, 20000, {Phase::matched}},
        Edit{"ClassicHighCut48ToMatched", Type::highCut, 48, 0.71f, 120, 120, {Phase::classic, Phase::matched}},
        Edit{"ClassicHighCut36ToMatched", Type::highCut, 36, 0.71f, 100, 100, {Phase::classic, Phase::matched}},
        Edit{"ClassicHighCut48ToLinearToMatched",
             Type::highCut,
             48,
             0.71f,
             60,
             60,
             {Phase::classic, Phase::linear, Phase::matched}}),
    [] (const auto& edit) { return std::string (edit.param.name); });
