// The gain scale against the same bands with their gains scaled: the same sound bit for bit in
// every mode, its glide included, and the same display curves; "Invert gains" as one undo step
// that sounds as -100 % does.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include "dsp/GainScale.h"
#include "editor/ResponseCurves.h"

#include <gtest/gtest.h>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

void set (juce::RangedAudioParameter& param, float value)
{
    host::automate (param, param.convertTo0to1 (value));
}

// A bell, both shelves, a tilt, a cut that has no gain to scale, and a dynamic bell on Mid whose
// range scales too; gains whose scaled values the parameters hold exactly.
struct Setting
{
    orveq::Type type;
    float freq, gain, q;
    orveq::Place place = orveq::Place::stereo;
    bool dynamic = false;
};
const Setting bands[]{
    {orveq::Type::bell, 250, 6, 1.2f},       {orveq::Type::lowShelf, 90, -4, 0.7f},
    {orveq::Type::highShelf, 8000, 3, 0.7f}, {orveq::Type::tiltShelf, 1200, -2, 0.7f},
    {orveq::Type::lowCut, 30, 0, 0.71f},     {orveq::Type::bell, 3000, 5, 2, orveq::Place::mid, true},
};

// The bands with their stored gains and ranges times `factor`.
void put (EQProcessor& p, double factor)
{
    for (int i = 0; i < (int) std::size (bands); ++i)
    {
        const auto& b = bands[i];
        set (p.params.band (i, Field::used), 1);
        set (p.params.band (i, Field::type), (float) b.type);
        set (p.params.band (i, Field::freq), b.freq);
        set (p.params.band (i, Field::gain), (float) (b.gain * factor));
        set (p.params.band (i, Field::q), b.q);
        set (p.params.band (i, Field::place), (float) b.place);
        set (p.params.band (i, Field::dyn), b.dynamic ? 1.0f : 0.0f);
        set (p.params.band (i, Field::thresh), -30);
        set (p.params.band (i, Field::range), (float) (-8 * factor));
    }
}

// Noise through the processor in blocks of 256; `at` runs before the block of that index.
std::vector<float> play (EQProcessor& p, int blocks, int changeAt, const std::function<void()>& change)
{
    p.prepareToPlay (48000.0, 256);
    std::mt19937 rng (3);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int k = 0; k < blocks; ++k)
    {
        if (k == changeAt)
            change();
        host::fillNoise (buffer, rng, 0.5f);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 256);
    }
    return out;
}

struct ScaleCase
{
    const char* name;
    float percent;
};

struct GainScale : ::testing::TestWithParam<std::tuple<ScaleCase, orveq::Phase>>
{
};
} // namespace

// One instance turns the gain scale, the other writes the scaled gains at the same block: they
// must glide alike and sound alike, bit for bit.
TEST_P (GainScale, SoundsAsTheBandsWithTheirGainsScaled)
{
    const auto& [c, phase] = GetParam();
    const double factor = c.percent / 100.0;
    EQProcessor scaled, written;
    for (auto* p : {&scaled, &written})
    {
        put (*p, 1.0);
        set (p->params.phase(), (float) phase);
    }
    const auto a = play (scaled, 120, 40, [&] { set (scaled.params.scale(), c.percent); });
    const auto b = play (written, 120, 40, [&] { put (written, factor); });
    ASSERT_EQ (a.size(), b.size());
    long differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += std::bit_cast<std::uint32_t> (a[i]) != std::bit_cast<std::uint32_t> (b[i]);
    EXPECT_EQ (differing, 0) << c.name;
    // the change was heard at all (but at 100 %)
    const auto unchanged = play (written, 120, -1, {});
    EXPECT_EQ (c.percent == 100.0f, a == unchanged) << c.name;
}

// The display draws the curve of the bands with their gains scaled, the stored gains untouched.
TEST_P (GainScale, TheDisplayDrawsTheScaledCurve)
{
    const auto& [c, phase] = GetParam();
    EQProcessor p;
    put (p, 1.0);
    set (p.params.scale(), c.percent);
    const auto stored = p.settings();
    const GraphMapping mapping{{0, 0, 900, 400}, 24.0, 48000.0};
    const Realisation realisation{phase, orveq::Quality::medium};
    ResponseCurves viaScale, viaGains;
    viaScale.update (orveq::scaledGains (stored, p.params.rawScale()), mapping, {}, realisation);
    EQProcessor q;
    put (q, c.percent / 100.0);
    viaGains.update (q.settings(), mapping, {}, realisation);
    for (int i = 0; i < (int) std::size (bands); ++i)
    {
        EXPECT_EQ (viaScale.response[(size_t) i], viaGains.response[(size_t) i]) << c.name << " band " << i;
        EXPECT_EQ (stored[(size_t) i].gain, bands[i].gain); // the setting itself stays
    }
}

INSTANTIATE_TEST_SUITE_P (
    Scales, GainScale,
    ::testing::Combine (::testing::Values (ScaleCase{"Unity", 100}, ScaleCase{"Half", 50}, ScaleCase{"Flat", 0},
                                           ScaleCase{"Inverted", -100}, ScaleCase{"Double", 200},
                                           ScaleCase{"Quarter", 25}, ScaleCase{"HalfInverted", -50}),
                        ::testing::Values (orveq::Phase::classic, orveq::Phase::matched, orveq::Phase::linear)),
    [] (const auto& test)
    {
        return std::string (std::get<0> (test.param).name) +
               (std::get<1> (test.param) == orveq::Phase::classic   ? "Classic"
                : std::get<1> (test.param) == orveq::Phase::matched ? "Matched"
                                                                    : "Linear");
    });

// Back at 100 % the bands sound again exactly as set: the glides land on the gains themselves.
TEST (GainScaleReturn, BackAt100TheBandsAreDesignedFromTheirOwnGains)
{
    EQProcessor there, never;
    put (there, 1.0);
    put (never, 1.0);
    play (there, 60, 10, [&] { set (there.params.scale(), 30); });
    set (there.params.scale(), 100);
    const auto back = play (there, 200, -1, {});
    const auto steady = play (never, 200, -1, {});
    // after the glide (a quarter of a second is plenty) the two run the same filters
    double worst = 0.0;
    for (size_t i = back.size() / 2; i < back.size(); ++i)
        worst = std::max (worst, (double) std::abs (back[i] - steady[i]));
    EXPECT_LT (worst, 1e-4);
}

TEST (InvertGains, IsOneUndoStepThatSoundsAsMinus100Percent)
{
    EQProcessor inverted, scaled;
    put (inverted, 1.0);
    put (scaled, 1.0);
    inverted.invertGains();
    for (int i = 0; i < (int) std::size (bands); ++i)
    {
        EXPECT_EQ (plainValue (inverted.params.band (i, Field::gain)), -bands[i].gain) << i;
        EXPECT_EQ (plainValue (inverted.params.band (i, Field::range)), 8.0f) << i;
    }
    set (scaled.params.scale(), -100);
    EXPECT_EQ (play (inverted, 40, -1, {}), play (scaled, 40, -1, {}));

    ASSERT_TRUE (inverted.history.undo());
    for (int i = 0; i < (int) std::size (bands); ++i)
    {
        EXPECT_EQ (plainValue (inverted.params.band (i, Field::gain)), bands[i].gain) << i;
        EXPECT_EQ (plainValue (inverted.params.band (i, Field::range)), -8.0f) << i;
    }
    EXPECT_FALSE (inverted.history.canUndo()); // the bands were put by a host: one step only
}
