// The LV2 bundle through lilv, the reference LV2 host library, and through Debian's lilv tools.
#include "JuceEnvironment.h"
#include "plugin/Processor.h"

#include "Lv2TestHost.h"
#include "SideChainRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using lv2test::Lv2Host;
using lv2test::maxBlock;
using lv2test::pluginUri;

juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    const auto command = "env LV2_PATH=" + juce::String (ORVEQ_LV2_DIR).quoted ('\'') + " " + args.joinIntoString (" ");
    if (! process.start (juce::StringArray{"sh", "-c", command}))
        return {};
    return process.readAllProcessOutput();
}
} // namespace

TEST (Lv2Bundle, LilvToolsListItWithItsPresets)
{
    const auto list = runTool ({"lv2ls"});
    EXPECT_TRUE (juce::StringArray::fromLines (list).contains (pluginUri)) << list;

    const auto info = runTool ({"lv2info", pluginUri});
    EXPECT_TRUE (info.contains ("Name:              ORV EQ")) << info;
    const auto presetSection =
        info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false);
    juce::StringArray listed;
    for (const auto& line : juce::StringArray::fromLines (presetSection))
        if (line.trim().isNotEmpty())
            listed.add (line.trim());
    EXPECT_EQ (listed.size(), 37);
    EQProcessor p;
    for (int i = 0; i < 37; ++i)
        EXPECT_TRUE (listed.contains (p.getProgramName (i))) << p.getProgramName (i);
}

TEST (Lv2Bundle, ALilvHostMatchesTheInProcessProcessor)
{
    Lv2Host host (44100);
    ASSERT_TRUE (host.ok());
    ASSERT_TRUE (host.loadPreset ("Underwater"));
    EXPECT_FALSE (host.loadPreset ("No Such Preset"));
    host.set ("b8used", 1);
    host.set ("b8type", 5);
    host.set ("b8freq", 2500);
    host.set ("b8q", 6);
    host.set ("b2place", 2);
    host.set ("output", -2.5f);

    EQProcessor local;
    local.prepareToPlay (44100, maxBlock);
    local.setCurrentProgram (33);
    local.setBand (8, Field::used, 1);
    local.setBand (8, Field::type, 5);
    local.setBand (8, Field::freq, 2500);
    local.setBand (8, Field::q, 6);
    local.setBand (2, Field::place, 2);
    auto* output = local.apvts.getParameter ("output");
    output->setValueNotifyingHost (output->convertTo0to1 (-2.5f));

    juce::Random random (9);
    std::vector<float> left (maxBlock), right (maxBlock);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    float worst = 0, change = 0;
    for (int block = 0; block < 120; ++block)
    {
        for (int i = 0; i < maxBlock; ++i)
        {
            left[(size_t) i] = random.nextFloat() - 0.5f;
            right[(size_t) i] = 0.3f * std::sin (0.05f * (float) (block * maxBlock + i));
            buffer.setSample (0, i, left[(size_t) i]);
            buffer.setSample (1, i, right[(size_t) i]);
        }
        host.run (left.data(), right.data(), maxBlock);
        const float before = buffer.getSample (0, 100);
        local.processBlock (buffer, midi);
        change = std::max (change, std::abs (buffer.getSample (0, 100) - before));
        for (int i = 0; i < maxBlock; ++i)
            worst = std::max ({worst, std::abs (left[(size_t) i] - buffer.getSample (0, i)),
                               std::abs (right[(size_t) i] - buffer.getSample (1, i))});
    }
    EXPECT_GT (change, 0.01f); // the settings did something
    EXPECT_LT (worst, 1e-6f);
}

namespace
{
// The parameters of `truth` that `reported` lacks or holds at another value, by ID.
std::string misreported (const std::map<juce::String, float>& reported, EQProcessor& truth)
{
    juce::StringArray wrong;
    for (auto* p : truth.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        const float value = param->convertFrom0to1 (param->getValue());
        const auto it = reported.find (param->getParameterID());
        if (it == reported.end() || std::abs (it->second - value) > 1e-4f * std::max (1.0f, std::abs (value)))
            wrong.add (param->getParameterID() +
                       (it == reported.end() ? " missing" : " = " + juce::String (it->second)));
    }
    return wrong.joinIntoString (", ").toStdString();
}
} // namespace

TEST (Lv2Reports, EveryValueAfterInstantiationRestoresAndPresets)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    EQProcessor truth;
    host.runSilence();
    EXPECT_EQ (misreported (host.reported, truth), "") << "after instantiation";
    ASSERT_EQ (host.reported.size(), (size_t) Params::count);

    for (const juce::String label : {"Vocal Clarity", "Underwater", "Flat"})
    {
        // a dynamic band, which the preset makes static again
        host.set ("b2dyn", 1);
        host.set ("b2range", 9);
        host.runSilence();
        host.reported.clear();
        ASSERT_TRUE (host.loadPreset (label));
        host.runSilence();
        for (int i = 0; i < truth.getNumPrograms(); ++i)
            if (truth.getProgramName (i) == label)
                truth.setCurrentProgram (i);
        EXPECT_EQ (misreported (host.reported, truth), "") << "after the preset " << label;
    }

    // a state restore brings back values that the host changed since
    host.set ("b4used", 1);
    host.set ("b4gain", 7.5f);
    host.set ("b4dyn", 1);
    host.set ("b4thresh", -41);
    host.set ("output", -3);
    host.runSilence();
    LilvState* saved = host.saveState();
    ASSERT_NE (saved, nullptr);
    host.set ("b4gain", -2);
    host.set ("b4thresh", -3);
    host.set ("b4dyn", 0);
    host.set ("b9used", 1);
    host.runSilence();
    host.reported.clear();
    host.restoreState (saved);
    lilv_state_free (saved);
    host.runSilence();
    truth.setBand (4, Field::used, 1);
    truth.setBand (4, Field::gain, 7.5f);
    truth.setDynamics (4, {.on = true, .thresh = -41});
    auto* output = truth.apvts.getParameter ("output");
    output->setValueNotifyingHost (output->convertTo0to1 (-3.0f));
    EXPECT_EQ (misreported (host.reported, truth), "") << "after a state restore";

    // a quiet block reports nothing new but "bypass", which JUCE's wrapper sets from the
    // "enabled" port and reports on every run
    host.reported.clear();
    host.runSilence();
    host.reported.erase ("bypass");
    EXPECT_TRUE (host.reported.empty()) << host.reported.begin()->first;
}

TEST (Lv2Reports, PatchGetIsAnswered)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    host.set ("b3freq", 2500);
    host.runSilence();
    host.runSilence();

    host.reported.clear();
    host.get ("b3freq");
    host.runSilence();
    host.reported.erase ("bypass");
    ASSERT_EQ (host.reported.size(), 1u);
    EXPECT_FLOAT_EQ (host.reported["b3freq"], 2500.0f);

    host.reported.clear();
    host.get ("");
    host.runSilence();
    EQProcessor truth;
    truth.setBand (3, Field::freq, 2500);
    EXPECT_EQ (misreported (host.reported, truth), "");
}

TEST (Lv2Bundle, ScalePointsCarryThePlainIndexOfTheirLabel)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    EQProcessor local;
    int checked = 0;
    for (auto* p : local.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        if (! param->isDiscrete())
            continue;
        const auto points = host.scalePoints (param->getParameterID());
        ASSERT_EQ ((int) points.size(), param->getNumSteps()) << param->getParameterID();
        for (int i = 0; i < (int) points.size(); ++i)
        {
            EXPECT_FLOAT_EQ (points[(size_t) i].second, (float) i) << param->getParameterID();
            EXPECT_EQ (points[(size_t) i].first, param->getText (param->convertTo0to1 ((float) i), 100))
                << param->getParameterID();
        }
        ++checked;
    }
    // on, used, type, slope, place, dyn and key per band; bypass, phase, quality, auto gain
    EXPECT_EQ (checked, 12 * 7 + 4);

    // choosing each shape by its scale point gives that shape
    for (const auto& [label, value] : host.scalePoints ("b0type"))
    {
        Lv2Host chosen (48000);
        EQProcessor expected;
        expected.prepareToPlay (48000, maxBlock);
        const std::pair<Field, float> settings[]{
            {Field::used, 1}, {Field::freq, 1000}, {Field::gain, 12}, {Field::q, 2}};
        for (const auto& [field, v] : settings)
        {
            chosen.set (parameterId (0, field), v);
            expected.setBand (0, field, v);
        }
        chosen.set ("b0type", value);
        const auto types = static_cast<juce::AudioParameterChoice*> (expected.apvts.getParameter ("b0type"))->choices;
        ASSERT_TRUE (types.contains (label)) << label;
        expected.setBand (0, Field::type, (float) types.indexOf (label));

        juce::Random random (4);
        std::vector<float> left (maxBlock), right (maxBlock);
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        float worst = 0;
        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < maxBlock; ++i)
            {
                left[(size_t) i] = right[(size_t) i] = random.nextFloat() - 0.5f;
                buffer.setSample (0, i, left[(size_t) i]);
                buffer.setSample (1, i, right[(size_t) i]);
            }
            chosen.run (left.data(), right.data(), maxBlock);
            expected.processBlock (buffer, midi);
            for (int i = 0; i < maxBlock; ++i)
                worst = std::max (worst, std::abs (left[(size_t) i] - buffer.getSample (0, i)));
        }
        EXPECT_LT (worst, 1e-6f) << label;
    }
}

TEST (Lv2Bundle, ValuesOfTheFirstBlockAreHeardFromItsFirstSample)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    int phase = 0;
    // The gain in dB of a 1 kHz sine over [from, to) of one block.
    const auto gainDb = [&] (int from, int to)
    {
        std::vector<float> left (maxBlock), right (maxBlock);
        for (int i = 0; i < maxBlock; ++i, ++phase)
            left[(size_t) i] = right[(size_t) i] =
                0.1f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) phase / 48000.0f);
        host.run (left.data(), right.data(), maxBlock);
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += (double) left[(size_t) i] * left[(size_t) i];
        return 10.0 * std::log10 (sum / (to - from) / (0.1 * 0.1 / 2.0));
    };
    // a reloaded session's values arrive with the first block
    host.set ("b0used", 1);
    host.set ("b0type", 0);
    host.set ("b0freq", 1000);
    host.set ("b0gain", 12);
    EXPECT_NEAR (gainDb (96, 480), 12.0, 0.3);
    for (int block = 0; block < 50; ++block)
        gainDb (0, maxBlock);
    // later changes glide
    host.set ("b0gain", 0);
    EXPECT_GT (gainDb (0, 96), 10.0);
    for (int block = 0; block < 50; ++block)
        gainDb (0, maxBlock);
    EXPECT_NEAR (gainDb (0, maxBlock), 0.0, 0.1);
}

// Linear phase chosen by a patch:Set: the latency port reads the delay an impulse comes out with,
// once the plug-in has built its path; back to Classic it reads 0.
TEST (Lv2Bundle, TheLatencyPortReadsTheDelayHeard)
{
    Lv2Host host (48000);
    ASSERT_TRUE (host.ok());
    EXPECT_EQ (host.latency(), 0.0f);
    const auto waitFor = [&] (float wanted)
    {
        for (int tries = 0; tries < 200 && host.latency() != wanted; ++tries)
        {
            host.runSilence();
            juce::Thread::sleep (5);
        }
        return host.latency();
    };
    const int latency = orveq::linearSizes (orveq::Quality::high, 48000).latency;
    host.set ("phase", 2);
    host.set ("quality", 2);
    ASSERT_EQ (waitFor ((float) latency), (float) latency);

    std::vector<float> heard;
    for (int block = 0; (int) heard.size() < 2 * latency; ++block)
    {
        std::vector<float> left (maxBlock), right (maxBlock);
        if (block == 0)
            left[0] = right[0] = 1.0f;
        host.run (left.data(), right.data(), maxBlock);
        heard.insert (heard.end(), left.begin(), left.end());
    }
    EXPECT_EQ (std::max_element (heard.begin(), heard.end()) - heard.begin(), latency);

    host.set ("phase", 0);
    EXPECT_EQ (waitFor (0.0f), 0.0f);
}

// The side-chain ports are marked as such; a band keyed to them follows what they carry, and
// ports left unconnected, or connected to null as a host may, are silence.
TEST (Lv2Bundle, TheSideChainPortsConnectedAndLeftUnconnected)
{
    lv2test::Lv2Host host (sidechain::rate);
    ASSERT_EQ (host.sideChainChannels(), 2u);
    for (const auto& [id, value] : sidechain::keyedBell)
        host.set (id, value);
    host.runSilence();
    double phase = 0;
    const auto unconnected = [&] (float* l, float* r, const float*, const float*, int n) { host.run (l, r, n); };
    const auto connected = [&] (float* l, float* r, const float* kl, const float* kr, int n)
    {
        const float* key[]{kl, kr};
        host.connectSideChain (key);
        host.run (l, r, n);
    };
    const auto toNull = [&] (float* l, float* r, const float*, const float*, int n)
    {
        host.connectSideChain (nullptr);
        host.run (l, r, n);
    };
    EXPECT_NEAR (sidechain::levelDb (0.5, 0.1, phase, unconnected), 0.0, 0.2) << "never connected";
    EXPECT_NEAR (sidechain::levelDb (1.0, 0.1, phase, connected), -6.0, 0.2) << "connected to a tone";
    EXPECT_NEAR (sidechain::levelDb (1.0, 0.1, phase, toNull), 0.0, 0.2) << "connected to null";
}
