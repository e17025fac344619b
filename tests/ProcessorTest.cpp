#include "JuceEnvironment.h"
#include "Layouts.h"
#include "GestureLog.h"
#include "RealtimeChecks.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

const char* suffixes[]{"freq", "gain", "q", "on", "used", "type", "slope", "place"};

// A band's dynamics parameters, which the host lists after "bypass", band by band.
struct DynamicsParam
{
    Field field;
    const char* suffix;
    const char* name;
    const char* label;
    float start, end, interval, middle, byDefault;
};
const DynamicsParam dynamicsParams[]{
    {Field::dyn, "dyn", "Dynamic", "", 0, 1, 1, 0.5f, 0},
    {Field::thresh, "thresh", "Threshold", "dB", -60, 0, 0.01f, -30, -24},
    {Field::range, "range", "Range", "dB", -24, 24, 0.01f, 0, -6},
    {Field::attack, "attack", "Attack", "ms", 0.1f, 200, 0, 10, 10},
    {Field::release, "release", "Release", "ms", 5, 2000, 0, 150, 150},
};

// Dynamics unlike the defaults and unlike another band's.
orveq::Dynamics dynamicsOf (int band)
{
    return {.on = true,
            .thresh = -50.0 + 3 * band,
            .range = -19.75 + 3.5 * band,
            .attack = 0.5 + 15 * band,
            .release = 20.0 + 150 * band};
}

// Skewed float parameters round-trip values through their normalised form, so the last bits may differ.
void expectBandsNear (const orveq::Bands& actual, const orveq::Bands& expected)
{
    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto& a = actual[i];
        const auto& e = expected[i];
        EXPECT_NEAR (a.freq, e.freq, 1e-5 * e.freq) << "band " << i;
        EXPECT_NEAR (a.q, e.q, 1e-5 * e.q) << "band " << i;
        EXPECT_NEAR (a.gain, e.gain, 1e-4) << "band " << i;
        EXPECT_EQ (std::tie (a.on, a.used, a.type, a.slope, a.place), std::tie (e.on, e.used, e.type, e.slope, e.place))
            << "band " << i;
    }
}

// The skewed times round-trip through their normalised form too.
void expectDynamicsNear (const orveq::DynamicsSet& actual, const orveq::DynamicsSet& expected)
{
    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto& a = actual[i];
        const auto& e = expected[i];
        EXPECT_EQ (a.on, e.on) << "band " << i;
        EXPECT_NEAR (a.thresh, e.thresh, 1e-4) << "band " << i;
        EXPECT_NEAR (a.range, e.range, 1e-4) << "band " << i;
        EXPECT_NEAR (a.attack, e.attack, 1e-5 * e.attack) << "band " << i;
        EXPECT_NEAR (a.release, e.release, 1e-5 * e.release) << "band " << i;
    }
}

float raw (EQProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

juce::MemoryBlock save (EQProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> savedXml (EQProcessor& p)
{
    const auto block = save (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

void restore (EQProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (Parameters, OneHundredSeventyFourInHostOrderWithNamesDefaultsAndHints)
{
    EQProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 174);
    ASSERT_EQ (Params::count, 174);
    const char* names[]{"Frequency", "Gain", "Q", "Enabled", "In use", "Shape", "Slope", "Stereo placement"};
    for (int band = 0; band < 12; ++band)
        for (int s = 0; s < 8; ++s)
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[band * 8 + s]);
            ASSERT_NE (param, nullptr);
            SCOPED_TRACE (param->getParameterID().toStdString());
            EXPECT_EQ (param->getParameterID(), "b" + juce::String (band) + suffixes[s]);
            EXPECT_EQ (param, &p.params.band (band, static_cast<Field> (s)));
            EXPECT_EQ (param->getName (100), "Band " + juce::String (band + 1) + " " + names[s]);
            EXPECT_EQ (param->getVersionHint(), band < 6 && s < 4 ? 1 : 2);
            EXPECT_EQ (param->getLabel(), s == 0 ? "Hz" : s == 1 ? "dB" : "");
            EXPECT_TRUE (param->isAutomatable());
        }
    EXPECT_EQ (parameterId (10, Field::gain), "b10gain");
    EXPECT_EQ (parameterId (11, Field::place), "b11place");
    EXPECT_EQ (parameterId (11, Field::release), "b11release");

    auto* output = dynamic_cast<juce::RangedAudioParameter*> (params[96]);
    auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (params[97]);
    EXPECT_EQ (output->getParameterID(), "output");
    EXPECT_EQ (output->getName (100), "Output");
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (output->getVersionHint(), 1);
    EXPECT_EQ (bypass->getVersionHint(), 1);
    EXPECT_EQ (p.getBypassParameter(), bypass);

    // the dynamics after "bypass", band by band
    for (int band = 0; band < 12; ++band)
        for (int s = 0; s < 5; ++s)
        {
            const auto& want = dynamicsParams[s];
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[98 + band * 5 + s]);
            ASSERT_NE (param, nullptr);
            SCOPED_TRACE (param->getParameterID().toStdString());
            EXPECT_EQ (param->getParameterID(), "b" + juce::String (band) + want.suffix);
            EXPECT_EQ (param, &p.params.band (band, want.field));
            EXPECT_EQ (param->getName (100), "Band " + juce::String (band + 1) + " " + want.name);
            EXPECT_EQ (param->getVersionHint(), 3);
            EXPECT_EQ (param->getLabel(), want.label);
            EXPECT_TRUE (param->isAutomatable());
            EXPECT_EQ (param->isBoolean(), want.field == Field::dyn);
            const auto& range = param->getNormalisableRange();
            EXPECT_EQ (range.start, want.start);
            EXPECT_EQ (range.end, want.end);
            EXPECT_EQ (range.interval, want.interval);
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), want.middle, 1e-5f * std::abs (want.middle) + 1e-5f);
            EXPECT_NEAR (raw (p, param->getParameterID()), want.byDefault, 1e-5f * std::abs (want.byDefault));
            EXPECT_NEAR (param->convertFrom0to1 (param->getDefaultValue()), want.byDefault,
                         1e-5f * std::abs (want.byDefault));
        }

    // then the phase mode and the linear quality
    const struct
    {
        const char *id, *name;
        juce::StringArray choices;
        float byDefault;
    } modes[]{{"phase", "Phase", {"Classic", "Matched", "Linear"}, 0.0f},
              {"quality", "Linear Quality", {"Low", "Medium", "High"}, 1.0f}};
    for (int k = 0; k < 2; ++k)
    {
        auto* param = dynamic_cast<juce::AudioParameterChoice*> (params[158 + k]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), modes[k].id);
        EXPECT_EQ (param->getName (100), modes[k].name);
        EXPECT_EQ (param->choices, modes[k].choices);
        EXPECT_EQ (param->getVersionHint(), 4);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (raw (p, modes[k].id), modes[k].byDefault);
    }
    EXPECT_EQ (&p.params.phase(), params[158]);
    EXPECT_EQ (&p.params.quality(), params[159]);

    // then each band's key
    for (int band = 0; band < 12; ++band)
    {
        auto* param = dynamic_cast<juce::AudioParameterChoice*> (params[160 + band]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), "b" + juce::String (band) + "key");
        EXPECT_EQ (param, &p.params.band (band, Field::key));
        EXPECT_EQ (param->getName (100), "Band " + juce::String (band + 1) + " Key");
        EXPECT_EQ (param->choices, juce::StringArray ({"Input", "Side-chain"}));
        EXPECT_EQ (param->getVersionHint(), 5);
        EXPECT_EQ (raw (p, param->getParameterID()), 0.0f);
    }

    // then the gain scale, in percent, and auto gain's switch
    auto* scale = dynamic_cast<juce::RangedAudioParameter*> (params[172]);
    auto* autoGain = dynamic_cast<juce::RangedAudioParameter*> (params[173]);
    ASSERT_NE (scale, nullptr);
    ASSERT_NE (autoGain, nullptr);
    EXPECT_EQ (scale, &p.params.scale());
    EXPECT_EQ (autoGain, &p.params.autoGain());
    EXPECT_EQ (scale->getParameterID(), "scale");
    EXPECT_EQ (scale->getName (100), "Gain Scale");
    EXPECT_EQ (scale->getLabel(), "%");
    EXPECT_EQ (scale->getNormalisableRange().start, -100.0f);
    EXPECT_EQ (scale->getNormalisableRange().end, 200.0f);
    EXPECT_EQ (raw (p, "scale"), 100.0f);
    EXPECT_EQ (p.params.rawScale(), 1.0);
    EXPECT_EQ (autoGain->getParameterID(), "autogain");
    EXPECT_EQ (autoGain->getName (100), "Auto Gain");
    EXPECT_TRUE (autoGain->isBoolean());
    EXPECT_EQ (raw (p, "autogain"), 0.0f);
    for (auto* param : {scale, autoGain})
    {
        EXPECT_EQ (param->getVersionHint(), 7);
        EXPECT_TRUE (param->isAutomatable());
    }

    // defaults: twelve unused static bells at the slot frequencies, all on
    for (int band = 0; band < 12; ++band)
    {
        EXPECT_FLOAT_EQ (raw (p, parameterId (band, Field::freq)), (float) orveq::defaultFreq (band));
        EXPECT_EQ (raw (p, parameterId (band, Field::gain)), 0.0f);
        EXPECT_FLOAT_EQ (raw (p, parameterId (band, Field::q)), 0.707f);
        EXPECT_EQ (raw (p, parameterId (band, Field::on)), 1.0f);
        EXPECT_EQ (raw (p, parameterId (band, Field::used)), 0.0f);
        EXPECT_EQ (raw (p, parameterId (band, Field::type)), 0.0f);
        EXPECT_EQ (raw (p, parameterId (band, Field::slope)), 1.0f);
        EXPECT_EQ (raw (p, parameterId (band, Field::place)), 0.0f);
    }
    expectDynamicsNear (p.dynamics(), orveq::DynamicsSet{});
    EXPECT_NEAR (raw (p, "b6freq"), 959.297f, 1e-3f);
    EXPECT_EQ (raw (p, "output"), 0.0f);
    EXPECT_EQ (raw (p, "bypass"), 0.0f);
}

TEST (Parameters, RangesAndChoiceTexts)
{
    EQProcessor p;
    const auto& freq = p.apvts.getParameter ("b0freq")->getNormalisableRange();
    EXPECT_NEAR (freq.convertFrom0to1 (0.5f), 1000.0f, 0.05f);
    EXPECT_FLOAT_EQ (freq.skew, 0.2299045f);
    EXPECT_EQ (freq.interval, 0.0f);
    const auto& q = p.apvts.getParameter ("b0q")->getNormalisableRange();
    EXPECT_NEAR (q.convertFrom0to1 (0.5f), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ (q.skew, 0.1828047f);
    EXPECT_EQ (q.start, 0.1f);
    EXPECT_EQ (q.end, 40.0f);
    const auto& gain = p.apvts.getParameter ("b3gain")->getNormalisableRange();
    EXPECT_EQ (gain.interval, 0.01f);
    EXPECT_EQ (gain.skew, 1.0f);
    const auto& out = p.apvts.getParameter ("output")->getNormalisableRange();
    EXPECT_EQ (out.start, -24.0f);
    EXPECT_EQ (out.end, 12.0f);

    auto* type = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("b4type"));
    auto* slope = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("b4slope"));
    auto* place = dynamic_cast<juce::AudioParameterChoice*> (p.apvts.getParameter ("b4place"));
    EXPECT_EQ (type->choices.joinIntoString (","),
               "Bell,Low Shelf,High Shelf,Low Cut,High Cut,Notch,Band Pass,Tilt Shelf");
    EXPECT_EQ (slope->choices.joinIntoString (","), "6 dB/oct,12 dB/oct,18 dB/oct,24 dB/oct,36 dB/oct,48 dB/oct");
    EXPECT_EQ (place->choices.joinIntoString (","), "Stereo,Mid,Side,Left,Right");
}

TEST (Processor, IdentityAndLayouts)
{
    EQProcessor p;
    EXPECT_EQ (p.getName(), "ORV EQ");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.5);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());

    using Set = juce::AudioChannelSet;
    expectMonoAndStereoOnly (
        p, {{Set::quadraphonic(), Set::quadraphonic(), false}, {Set::disabled(), Set::disabled(), false}});
}

TEST (Processor, BlocksFeedTheAnalyzerOnlyWhenAskedAndReportPeaks)
{
    EQProcessor p;
    p.prepareToPlay (48000, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto fill = [&]
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, 0.5f);
            buffer.setSample (1, i, -0.25f);
        }
    };

    fill();
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.preFifo.getNumReady(), 0);
    EXPECT_EQ (p.postFifo.getNumReady(), 0);
    EXPECT_EQ (buffer.getSample (0, 100), 0.5f); // a fresh instance passes audio unchanged
    EXPECT_EQ (p.inPeak.load(), 0.5f);
    EXPECT_EQ (p.outPeak.load(), 0.5f);

    p.setBand (0, Field::used, 1);
    p.setBand (0, Field::gain, 12);
    p.setBand (0, Field::freq, 20); // a bell far below: DC passes at unity
    p.setBand (0, Field::type, 1);  // low shelf: +12 dB at DC
    p.analyzerOn = true;
    for (int block = 0; block < 40; ++block)
    {
        fill();
        p.processBlock (buffer, midi);
    }
    std::vector<float> pre (65536), post (65536);
    ASSERT_EQ (p.preFifo.read (pre.data(), 65536), 40 * 512);
    ASSERT_EQ (p.postFifo.read (post.data(), 65536), 40 * 512);
    EXPECT_EQ (pre[40 * 512 - 1], 0.125f); // input folded to mid
    EXPECT_NEAR (post[40 * 512 - 1], buffer.getSample (0, 511) * 0.5f + buffer.getSample (1, 511) * 0.5f, 1e-6f);
    EXPECT_NEAR (p.outPeak.load(), 0.5f * std::pow (10.0f, 12 / 20.0f), 0.05f);
    EXPECT_EQ (p.inPeak.load(), 0.5f);

    // mono blocks feed channel 0 alone; cleared blocks read as silence on the way in
    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    p.processBlock (mono, midi);
    EXPECT_EQ (p.inPeak.load(), 0.0f);
    EXPECT_EQ (p.preFifo.getNumReady(), 64);

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.inPeak.load(), 0.0f);
    EXPECT_EQ (p.outPeak.load(), 0.0f);
}

TEST (Processor, TheAudioCallbackNeitherAllocatesNorLocks)
{
    EQProcessor p;
    p.loadPreset (20);
    p.setDynamics (p.addBand (orveq::Type::tiltShelf, 700, 4, 1), {.on = true, .thresh = -40});
    p.analyzerOn = true;
    p.prepareToPlay (44100, 1024);
    juce::AudioBuffer<float> stereo (2, 1024), mono (1, 300);
    juce::MidiBuffer midi;
    juce::Random random (4);

    realtime::startCounting();
    for (int block = 0; block < 40; ++block)
    {
        auto& buffer = block % 4 == 3 ? mono : stereo;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        p.solo = block % 13 - 1;
        p.processBlock (buffer, midi);
    }
    const auto counts = realtime::stopCounting();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_GT (p.postFifo.getNumReady(), 0);
}

TEST (Processor, ADynamicBandPublishesTheOffsetItSoundsWith)
{
    EQProcessor p;
    const int loud = p.addBand (orveq::Type::bell, 1000, 3, 1);
    const int quiet = p.addBand (orveq::Type::bell, 1000, 3, 1);
    const int still = p.addBand (orveq::Type::bell, 1000, 3, 1);
    // far above its threshold a band's offset reaches its range; far below it stays at 0
    p.setDynamics (loud, {.on = true, .thresh = -40, .range = -6});
    p.setDynamics (quiet, {.on = true, .thresh = 0, .range = 5});
    p.prepareToPlay (48000, 480);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    double phase = 0;
    // a second of a 1 kHz sine at 0.1; returns the gain in dB of the last block
    const auto second = [&]
    {
        for (int block = 0; block < 100; ++block)
        {
            for (int i = 0; i < 480; ++i, phase += juce::MathConstants<double>::twoPi * 1000 / 48000)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.1 * std::sin (phase)));
            p.processBlock (buffer, midi);
        }
        return 20 * std::log10 (buffer.getMagnitude (0, 0, 480) / 0.1f);
    };
    // three +3 dB bells, one of them 6 dB down
    EXPECT_NEAR (second(), 3.0f, 0.05f);
    EXPECT_NEAR (p.liveOffsets[(size_t) loud].load(), -6.0f, 0.01f);
    EXPECT_EQ (p.liveOffsets[(size_t) quiet].load(), 0.0f);
    EXPECT_EQ (p.liveOffsets[(size_t) still].load(), 0.0f);

    p.setBand (loud, Field::dyn, 0);
    EXPECT_NEAR (second(), 9.0f, 0.05f);
    EXPECT_EQ (p.liveOffsets[(size_t) loud].load(), 0.0f);
}

TEST (BandEditing, AddBandPicksTheLowestFreeSlotAndWritesByShape)
{
    struct Case
    {
        orveq::Type type;
        float wantGain, wantSlope;
    };
    const Case cases[]{
        {orveq::Type::bell, 5, 1},     {orveq::Type::lowShelf, 5, 1},  {orveq::Type::highShelf, 5, 1},
        {orveq::Type::lowCut, 0, 3},   {orveq::Type::highCut, 0, 3},   {orveq::Type::notch, 0, 1},
        {orveq::Type::bandPass, 0, 1}, {orveq::Type::tiltShelf, 5, 1},
    };
    for (const auto& c : cases)
    {
        EQProcessor p;
        p.setBand (0, Field::used, 1);
        p.setDynamics (0, dynamicsOf (0));
        p.setBand (1, Field::used, 1);
        p.setDynamics (1, dynamicsOf (1));
        p.setBand (0, Field::used, 0);
        p.setBand (2, Field::place, 3);
        p.setBand (2, Field::on, 0);
        p.setDynamics (2, dynamicsOf (2));
        p.solo = 5;
        GestureLog log (p);
        EXPECT_EQ (p.addBand (c.type, 250, 5, 2.5), 0);
        EXPECT_EQ (log.writes().joinIntoString (" "),
                   "b0type b0freq b0gain b0q b0slope b0place b0on b0dyn b0thresh b0range b0attack b0release b0key "
                   "b0used");
        EXPECT_EQ (raw (p, "b0type"), (float) static_cast<int> (c.type));
        EXPECT_FLOAT_EQ (raw (p, "b0freq"), 250.0f);
        EXPECT_EQ (raw (p, "b0gain"), c.wantGain);
        EXPECT_FLOAT_EQ (raw (p, "b0q"), 2.5f);
        EXPECT_EQ (raw (p, "b0slope"), c.wantSlope);
        EXPECT_EQ (raw (p, "b0on"), 1.0f);
        EXPECT_EQ (raw (p, "b0used"), 1.0f);
        EXPECT_EQ (p.solo.load(), 5);

        EXPECT_EQ (p.addBand (c.type, 1000, 0, 1), 2); // the next free slot, reset to on, stereo and static
        EXPECT_EQ (raw (p, "b2place"), 0.0f);
        EXPECT_EQ (raw (p, "b2on"), 1.0f);
        // both slots with the default dynamics, band 1 between them as it was
        auto expected = orveq::DynamicsSet{};
        expected[1] = dynamicsOf (1);
        expectDynamicsNear (p.dynamics(), expected);
    }
}

TEST (BandEditing, AThirteenthBandChangesNothing)
{
    EQProcessor p;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (p.addBand (orveq::Type::bell, 100 * (i + 1), 3, 1), i);
    GestureLog log (p);
    EXPECT_EQ (p.addBand (orveq::Type::notch, 5000, 0, 1), -1);
    EXPECT_TRUE (log.events.isEmpty());
}

TEST (BandEditing, RemoveBandClearsOnlyItsOwnSolo)
{
    EQProcessor p;
    p.addBand (orveq::Type::bell, 300, 3, 1);
    p.addBand (orveq::Type::bell, 600, 3, 1);
    p.solo = 1;
    p.removeBand (0);
    EXPECT_EQ (p.solo.load(), 1);
    EXPECT_EQ (raw (p, "b0used"), 0.0f);
    EXPECT_FLOAT_EQ (raw (p, "b0freq"), 300.0f); // the slot keeps its values

    GestureLog log (p);
    p.removeBand (1);
    EXPECT_EQ (p.solo.load(), -1);
    EXPECT_EQ (log.writes().joinIntoString (" "), "b1used");
    p.removeBand (12);
    p.removeBand (-1);
    p.setBand (12, Field::freq, 100);
    EXPECT_EQ (log.events.size(), 3);
}

TEST (BandEditing, SettingsReadsEveryRawValue)
{
    EQProcessor p;
    p.setBand (4, Field::slope, 3);
    p.setBand (4, Field::place, 4);
    p.setBand (4, Field::type, 7);
    p.setBand (4, Field::on, 0);
    p.setBand (4, Field::q, 80); // limited by the range
    const auto b = p.settings()[4];
    EXPECT_EQ (b.slope, 24);
    EXPECT_EQ (b.place, orveq::Place::right);
    EXPECT_EQ (b.type, orveq::Type::tiltShelf);
    EXPECT_FALSE (b.on);
    EXPECT_FALSE (b.used);
    EXPECT_EQ (b.q, 40.0);
}

TEST (BandEditing, ApplySettingsWritesOneHundredFiftySevenGestures)
{
    EQProcessor p;
    p.setDynamics (3, dynamicsOf (3)); // replaced by the static default
    auto bands = orveq::idleBands();
    bands[3].slope = 30; // not a table value
    bands[3].used = true;
    bands[5].slope = 36;
    bands[5].type = orveq::Type::highCut;
    GestureLog log (p);
    p.applySettings (bands, -4.5);
    const auto writes = log.writes();
    ASSERT_EQ (writes.size(), 169);
    // each band's values with its dynamics and key, then the output
    const std::pair<int, const char*> order[]{
        {0, "b0freq"},  {7, "b0place"},   {8, "b0dyn"},        {12, "b0release"}, {13, "b0key"},
        {14, "b1freq"}, {154, "b11freq"}, {166, "b11release"}, {167, "b11key"},   {168, "output"},
    };
    for (const auto& [index, id] : order)
        EXPECT_EQ (writes[index], id) << index;
    EXPECT_EQ (raw (p, "b3slope"), 5.0f); // 48 dB/oct
    EXPECT_EQ (raw (p, "b5slope"), 4.0f);
    EXPECT_EQ (raw (p, "b5type"), 4.0f);
    EXPECT_FLOAT_EQ (raw (p, "output"), -4.5f);
    auto expected = bands;
    expected[3].slope = 48;
    expectBandsNear (p.settings(), expected);
    expectDynamicsNear (p.dynamics(), orveq::DynamicsSet{});

    // dynamics given with the bands
    orveq::DynamicsSet dynamics;
    for (int band = 0; band < 12; ++band)
        dynamics[(size_t) band] = dynamicsOf (band);
    dynamics[4].on = false;
    p.applySettings (bands, 0, dynamics);
    expectDynamicsNear (p.dynamics(), dynamics);
    expectBandsNear (p.settings(), expected);
}

TEST (Programs, PresetsLoadByNumberAndClamp)
{
    EQProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 37);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Flat");
    EXPECT_EQ (p.getProgramName (1), "Kick Weight");
    EXPECT_EQ (p.getProgramName (36), "Dub Shadow");
    EXPECT_EQ (p.getProgramName (37), "Dub Shadow");
    EXPECT_EQ (p.getProgramName (500), "Dub Shadow");
    EXPECT_EQ (p.getProgramName (-3), "Kick Weight");

    p.solo = 2;
    p.setCurrentProgram (31); // preset 30, "Telephone"
    EXPECT_EQ (p.preset.load(), 30);
    EXPECT_EQ (p.getCurrentProgram(), 31);
    EXPECT_EQ (p.solo.load(), -1);
    expectBandsNear (p.settings(), orveq::presets()[30].bands);
    EXPECT_EQ (raw (p, "output"), -3.0f);

    p.addBand (orveq::Type::notch, 60, 0, 8); // editing afterwards keeps the preset number
    EXPECT_EQ (p.getCurrentProgram(), 31);

    p.loadPreset (99);
    EXPECT_EQ (p.preset.load(), 35);
    p.setCurrentProgram (0);
    EXPECT_EQ (p.preset.load(), -1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (raw (p, "output"), 0.0f);
    expectBandsNear (p.settings(), orveq::idleBands());
}

// A host may ask for any number (JUCE's VST3 wrapper turns a normalised NaN into the lowest int):
// a number past the list loads the nearest program.
TEST (Programs, NumbersOutsideTheListLoadTheNearestProgram)
{
    const std::pair<int, int> cases[]{{37, 36}, {1000, 36}, {-1, 0}, {std::numeric_limits<int>::min(), 0}};
    for (const auto& [asked, loaded] : cases)
    {
        EQProcessor p;
        p.setCurrentProgram (12);
        p.setCurrentProgram (asked);
        EXPECT_EQ (p.getCurrentProgram(), loaded) << asked;
        EXPECT_EQ (p.preset.load(), loaded - 1) << asked;
    }
}

TEST (Programs, EveryProgramLeavesEveryBandStatic)
{
    EQProcessor p;
    for (int program = 0; program < EQProcessor::numPrograms; ++program)
    {
        for (int band = 0; band < 12; ++band)
            p.setDynamics (band, dynamicsOf (band));
        p.setCurrentProgram (program);
        SCOPED_TRACE (p.getProgramName (program).toStdString());
        expectDynamicsNear (p.dynamics(), orveq::DynamicsSet{});
    }
}

TEST (State, AFreshInstanceSavesItsDefaults)
{
    EQProcessor p;
    const auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ORVEQ");
    const char* attributes[]{"preset", "version", "uiW", "uiH", "analyzer", "resolution", "speed", "range", "keyTrace"};
    const int values[]{-1, 7, 1120, 700, 2, 2, 1, 2, 0};
    ASSERT_EQ (xml->getNumAttributes(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), attributes[i]);
        EXPECT_EQ (xml->getIntAttribute (attributes[i]), values[i]);
    }
    // the parameters, then the setting not in use (none yet, A in use), then Match with nothing learned
    ASSERT_EQ (xml->getNumChildElements(), 176);
    for (int i = 0; i < 174; ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_NE (p.apvts.getParameter (child->getStringAttribute ("id")), nullptr);
    }
    const auto* other = xml->getChildElement (174);
    EXPECT_EQ (other->getTagName(), "OTHER");
    EXPECT_EQ (other->getStringAttribute ("inUse"), "A");
    EXPECT_EQ (other->getNumChildElements(), 0);
    const auto* match = xml->getChildElement (175);
    EXPECT_EQ (match->getTagName(), "MATCH");
    EXPECT_EQ (match->getDoubleAttribute ("amount"), 100.0);

    // the container: magic, length, one line of UTF-8 and a zero byte
    const auto block = save (p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 9, block.getSize());
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (State, RoundTripRestoresParametersPresetAndEditorSettings)
{
    EQProcessor a;
    a.loadPreset (12);
    a.addBand (orveq::Type::tiltShelf, 4321, -7.5, 3.3);
    a.setBand (3, Field::place, 2);
    a.setBand (0, Field::slope, 5);
    for (int band = 0; band < 12; ++band)
        a.setDynamics (band, dynamicsOf (band));
    a.setBand (7, Field::dyn, 0);
    a.uiW = 1500;
    a.uiH = 900;
    a.analyzer = 0;
    a.resolution = 3;
    a.speed = 2;
    a.range = 4;
    const auto state = save (a);

    EQProcessor b;
    b.solo = 4;
    GestureLog log (b);
    b.setStateInformation (state.getData(), (int) state.getSize());
    expectBandsNear (b.settings(), a.settings());
    expectDynamicsNear (b.dynamics(), a.dynamics());
    EXPECT_EQ (raw (b, "output"), raw (a, "output"));
    EXPECT_EQ (b.preset.load(), 12);
    EXPECT_EQ (b.getCurrentProgram(), 13);
    EXPECT_EQ (b.solo.load(), -1);
    EXPECT_EQ (std::tie (b.uiW, b.uiH, b.analyzer, b.resolution, b.speed, b.range),
               std::make_tuple (1500, 900, 0, 3, 2, 4));
    EXPECT_FALSE (log.events.contains ("begin b0freq")); // restores set values without gestures
    EXPECT_TRUE (log.events.contains ("set b3place"));
}

TEST (State, AttributesAreClampedAndMissingOnesKeepCurrentValues)
{
    struct Case
    {
        const char* attribute;
        const char* value;
        int EQProcessor::*member;
        int want;
    };
    const Case cases[]{
        {"uiW", "5000", &EQProcessor::uiW, 2400},      {"uiH", "100", &EQProcessor::uiH, 540},
        {"analyzer", "-2", &EQProcessor::analyzer, 0}, {"resolution", "9", &EQProcessor::resolution, 3},
        {"speed", "1", &EQProcessor::speed, 1},        {"range", "abc", &EQProcessor::range, 0},
        {"uiW", "wide", &EQProcessor::uiW, 860},
    };
    for (const auto& c : cases)
    {
        EQProcessor p;
        auto xml = savedXml (p);
        xml->setAttribute (c.attribute, c.value);
        p.*c.member = 1234; // replaced by the clamped saved value
        restore (p, *xml);
        EXPECT_EQ (p.*c.member, c.want) << c.attribute << "=" << c.value;
    }

    EQProcessor p;
    auto xml = savedXml (p);
    xml->removeAttribute ("uiW");
    xml->removeAttribute ("preset");
    p.uiW = 1000;
    p.preset = 5;
    restore (p, *xml);
    EXPECT_EQ (p.uiW, 1000);
    EXPECT_EQ (p.preset.load(), -1);

    for (const auto& [text, want] : {std::pair{"40", 35}, {"-7", -1}, {"17", 17}})
    {
        xml->setAttribute ("preset", text);
        restore (p, *xml);
        EXPECT_EQ (p.preset.load(), want) << text;
    }
}

TEST (State, FirstVersionStatesAreUpgraded)
{
    for (const char* version : {"", "1", "0"})
    {
        EQProcessor source;
        source.setBand (0, Field::freq, 55);
        source.setBand (2, Field::gain, -4);
        source.setBand (4, Field::on, 0);
        source.setBand (1, Field::type, 6);
        source.setBand (3, Field::place, 2);
        source.setBand (5, Field::slope, 5);
        source.setBand (7, Field::used, 1);
        auto xml = savedXml (source);
        if (*version == 0)
            xml->removeAttribute ("version");
        else
            xml->setAttribute ("version", version);
        // a first-version state may lack some of the newer parameters altogether
        xml->removeChildElement (xml->getChildByAttribute ("id", "b2used"), true);
        xml->removeChildElement (xml->getChildByAttribute ("id", "b5place"), true);

        EQProcessor p;
        restore (p, *xml);
        const auto bands = p.settings();
        const orveq::Type shapes[]{orveq::Type::lowCut, orveq::Type::lowShelf,  orveq::Type::bell,
                                   orveq::Type::bell,   orveq::Type::highShelf, orveq::Type::highCut};
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE (juce::String ("version '") + version + "' band " + juce::String (i));
            EXPECT_TRUE (bands[(size_t) i].used);
            EXPECT_EQ (bands[(size_t) i].type, shapes[i]);
            EXPECT_EQ (bands[(size_t) i].slope, 12);
            EXPECT_EQ (bands[(size_t) i].place, orveq::Place::stereo);
        }
        EXPECT_NEAR (bands[0].freq, 55.0, 1e-4);
        EXPECT_EQ (bands[2].gain, -4.0);
        EXPECT_FALSE (bands[4].on);
        EXPECT_TRUE (bands[7].used); // bands 7 to 12 as saved
        EXPECT_FALSE (bands[8].used);
    }

    for (const char* version : {"2", "3"})
    {
        EQProcessor source;
        source.setBand (1, Field::type, 6);
        auto xml = savedXml (source);
        xml->setAttribute ("version", version);
        EQProcessor p;
        restore (p, *xml);
        EXPECT_FALSE (p.settings()[0].used) << version;
        EXPECT_EQ (p.settings()[1].type, orveq::Type::bandPass) << version;
    }
}

TEST (State, StatesBeforeDynamicsLoadWithEveryBandStatic)
{
    struct Case
    {
        const char* version; // empty: no version attribute
        bool dynamic;
    };
    const Case cases[]{{"", false}, {"0", false}, {"1", false}, {"2", false}, {"3", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("version '") + c.version + "'");
        EQProcessor source;
        orveq::DynamicsSet saved;
        for (int band = 0; band < 12; ++band)
            source.setDynamics (band, saved[(size_t) band] = dynamicsOf (band));
        auto xml = savedXml (source);
        if (*c.version == 0)
            xml->removeAttribute ("version");
        else
            xml->setAttribute ("version", c.version);

        EQProcessor p;
        restore (p, *xml);
        for (int band = 0; band < 12; ++band)
            EXPECT_EQ (p.dynamics()[(size_t) band].on, c.dynamic) << "band " << band;
        if (c.dynamic)
            expectDynamicsNear (p.dynamics(), saved);
    }

    // a second-version state as saved then, without dynamics, restored over dynamic bands: every
    // band static with the default dynamics, none kept from before
    EQProcessor fresh;
    auto xml = savedXml (fresh);
    xml->setAttribute ("version", 2);
    for (int band = 0; band < 12; ++band)
        for (const auto& d : dynamicsParams)
            xml->removeChildElement (xml->getChildByAttribute ("id", parameterId (band, d.field)), true);
    for (const char* id : {"phase", "quality", "scale", "autogain"})
        xml->removeChildElement (xml->getChildByAttribute ("id", id), true);
    for (int band = 0; band < 12; ++band)
        xml->removeChildElement (xml->getChildByAttribute ("id", parameterId (band, Field::key)), true);
    xml->deleteAllChildElementsWithTagName ("OTHER");
    xml->deleteAllChildElementsWithTagName ("MATCH");
    ASSERT_EQ (xml->getNumChildElements(), 98);
    EQProcessor p;
    for (int band = 0; band < 12; ++band)
        p.setDynamics (band, dynamicsOf (band));
    restore (p, *xml);
    expectDynamicsNear (p.dynamics(), orveq::DynamicsSet{});
}

// Sessions saved before the phase modes sound as they did, whatever a PARAM of that name says;
// from the fourth version on the mode and quality come back as saved.
TEST (State, StatesBeforePhaseModesLoadClassic)
{
    for (const int version : {2, 3, 4})
    {
        SCOPED_TRACE (version);
        EQProcessor source;
        edit (source.params.phase(), 2);
        edit (source.params.quality(), 2);
        auto xml = savedXml (source);
        xml->setAttribute ("version", version);
        EQProcessor p;
        edit (p.params.phase(), 1);
        edit (p.params.quality(), 0);
        restore (p, *xml);
        EXPECT_EQ (raw (p, "phase"), version < 4 ? 0.0f : 2.0f);
        EXPECT_EQ (raw (p, "quality"), version < 4 ? 1.0f : 2.0f);
    }
}

// Sessions saved before the side-chain keep every band on its input; from the sixth version on
// the keys come back as saved, and so does the side-chain trace, an editor setting.
TEST (State, StatesBeforeTheSideChainKeepBandsOnTheInput)
{
    for (const int version : {2, 5, 6})
    {
        SCOPED_TRACE (version);
        EQProcessor source;
        source.setDynamics (4, {.on = true, .key = orveq::Key::sideChain});
        source.keyTraceOn = true;
        auto xml = savedXml (source);
        xml->setAttribute ("version", version);
        EQProcessor p;
        p.setDynamics (7, {.on = true, .key = orveq::Key::sideChain});
        restore (p, *xml);
        EXPECT_EQ (p.dynamics()[4].key, version < 6 ? orveq::Key::input : orveq::Key::sideChain);
        EXPECT_EQ (p.dynamics()[7].key, orveq::Key::input);
        EXPECT_TRUE (p.keyTraceOn.load());
    }
}

// Sessions saved before the gain scale sound as saved: the gains as set and no auto gain, whatever
// the instance held before the restore; from the seventh version on both come back as saved.
TEST (State, StatesBeforeTheGainScaleKeepTheGainsAsSet)
{
    // what a state saves, what the instance holds before the restore, what older states load as
    const struct
    {
        const char* id;
        float saved, held, older;
    } cases[]{{"scale", -40, 150, 100}, {"autogain", 1, 1, 0}};
    for (const int version : {2, 6, 7})
    {
        SCOPED_TRACE (version);
        EQProcessor source, p;
        for (const auto& c : cases)
        {
            edit (*source.apvts.getParameter (c.id), c.saved);
            edit (*p.apvts.getParameter (c.id), c.held);
        }
        auto xml = savedXml (source);
        xml->setAttribute ("version", version);
        restore (p, *xml);
        for (const auto& c : cases)
        {
            EXPECT_EQ (raw (p, c.id), version < 7 ? c.older : c.saved) << c.id;
            EXPECT_EQ (plainValue (*p.apvts.getParameter (c.id)), raw (p, c.id)) << c.id;
        }
    }
}

// The last of repeated PARAMs wins, so every one of a band's "dyn" is made static.
TEST (State, ASecondVersionStateWithARepeatedDynParamLoadsStatic)
{
    EQProcessor source;
    auto xml = savedXml (source);
    xml->setAttribute ("version", 2);
    for (int copy = 0; copy < 2; ++copy)
    {
        auto* child = xml->createNewChildElement ("PARAM");
        child->setAttribute ("id", "b2dyn");
        child->setAttribute ("value", 1);
    }
    EQProcessor p;
    restore (p, *xml);
    EXPECT_FALSE (p.dynamics()[2].on);
}

TEST (State, UnreadableBytesOrAForeignRootChangeNothing)
{
    EQProcessor p;
    p.loadPreset (4);
    p.uiW = 1300;
    p.solo = 3;
    const auto before = save (p);

    juce::Random random (3);
    std::vector<juce::MemoryBlock> inputs;
    juce::MemoryBlock noise (4000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    inputs.push_back (noise);
    inputs.push_back (juce::MemoryBlock ("ORVEQ", 5));
    auto truncated = before;
    truncated.setSize (before.getSize() / 2);
    inputs.push_back (truncated);
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), foreign);
    inputs.push_back (foreign);
    inputs.push_back (juce::MemoryBlock());

    for (const auto& bytes : inputs)
    {
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (save (p), before);
        EXPECT_EQ (p.solo.load(), 3);
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (save (p), before);
}

TEST (State, ParamValuesThatAreMissingOrNotNumbersBecomeTheRangeStart)
{
    const std::pair<const char*, float> cases[]{
        {"b0freq", 20.0f},  {"b2q", 0.1f},     {"b1gain", 0.0f},   {"b5on", 0.0f},
        {"b0type", 0.0f},   {"b2slope", 0.0f}, {"b3place", 0.0f},  {"output", 0.0f},
        {"b4thresh", 0.0f}, {"b2range", 0.0f}, {"b6attack", 0.1f}, {"b9release", 5.0f},
    };
    for (const bool remove : {false, true})
    {
        EQProcessor p;
        p.loadPreset (0); // away from the defaults
        p.setBand (3, Field::place, 2);
        p.setBand (2, Field::slope, 4);
        p.setDynamics (9, dynamicsOf (9));
        auto xml = savedXml (p);
        for (const auto& [id, want] : cases)
        {
            auto* child = xml->getChildByAttribute ("id", id);
            if (remove)
                child->removeAttribute ("value");
            else
                child->setAttribute ("value", "loud");
        }
        restore (p, *xml);
        for (const auto& [id, want] : cases)
            EXPECT_FLOAT_EQ (raw (p, id), want) << id << (remove ? " without a value" : " with text");
    }
}

TEST (State, ForeignContentSurvivesARoundTrip)
{
    EQProcessor p;
    auto xml = savedXml (p);
    xml->setAttribute ("host", "kept");
    xml->createNewChildElement ("NOTE")->setAttribute ("text", "hello");
    xml->createNewChildElement ("PARAM")->setAttribute ("id", "b99freq");
    restore (p, *xml);
    const auto again = savedXml (p);
    EXPECT_EQ (again->getStringAttribute ("host"), "kept");
    EXPECT_NE (again->getChildByName ("NOTE"), nullptr);
    EXPECT_EQ (again->getIntAttribute ("version"), 7);
}
