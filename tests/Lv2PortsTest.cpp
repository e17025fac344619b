// The parameters as LV2 control ports through lilv: what the bundle says of each, what setting
// them does (against the render tool's --set), presets as port values, a session saved before the
// ports existed, and hosts that give nothing but the URID map.
#include "JuceEnvironment.h"
#include "plugin/Processor.h"

#include "Lv2TestHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using lv2test::Lv2Host;
using lv2test::maxBlock;

const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
const std::string pprop = "http://lv2plug.in/ns/ext/port-props#";
const std::string units = "http://lv2plug.in/ns/extensions/units#";

// The parameter ID without its band: "b3gain" is "gain".
std::string kindOf (const juce::String& id)
{
    return id.startsWithChar ('b') && juce::CharacterFunctions::isDigit (id[1])
               ? id.trimCharactersAtStart ("b0123456789").toStdString()
               : id.toStdString();
}

// A test signal: noise on the left, a slow sine on the right.
void fill (std::vector<float>& left, std::vector<float>& right, juce::Random& random, int start)
{
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = 0.3f * std::sin (0.05f * (float) (start + (int) i));
    }
}

// The largest difference between the host's output and the processor's over `blocks` blocks;
// `before` (if any) runs before each of the host's blocks.
float worstAgainst (Lv2Host& host, EQProcessor& expected, int blocks, const std::function<void (int)>& before = {})
{
    juce::Random random (11);
    std::vector<float> left (maxBlock), right (maxBlock);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    float worst = 0;
    for (int block = 0; block < blocks; ++block)
    {
        fill (left, right, random, block * maxBlock);
        for (int i = 0; i < maxBlock; ++i)
        {
            buffer.setSample (0, i, left[(size_t) i]);
            buffer.setSample (1, i, right[(size_t) i]);
        }
        if (before)
            before (block);
        host.run (left.data(), right.data(), maxBlock);
        expected.processBlock (buffer, midi);
        for (int i = 0; i < maxBlock; ++i)
            worst = std::max ({worst, std::abs (left[(size_t) i] - buffer.getSample (0, i)),
                               std::abs (right[(size_t) i] - buffer.getSample (1, i))});
    }
    return worst;
}

} // namespace

// What hosts read of every parameter: a control input after JUCE's ports, in the processor's
// order, with the parameter's name, range, default, units and properties; no patch properties.
TEST (Lv2Ports, EveryParameterIsAControlPortWithItsRangeUnitsAndProperties)
{
    Lv2Host host (48000);
    EQProcessor local;
    // The units and properties each kind of parameter has, as hosts should show it.
    struct Kind
    {
        std::string unit;
        std::set<std::string> properties;
    };
    const std::set<std::string> choice{lv2 + "integer", lv2 + "enumeration"};
    const std::map<std::string, Kind> kinds{
        {"freq", {units + "hz", {pprop + "logarithmic"}}},
        {"gain", {units + "db", {}}},
        {"q", {"", {pprop + "logarithmic"}}},
        {"on", {"", {lv2 + "toggled"}}},
        {"used", {"", {lv2 + "toggled"}}},
        {"type", {"", choice}},
        {"slope", {"", choice}},
        {"place", {"", choice}},
        {"dyn", {"", {lv2 + "toggled"}}},
        {"thresh", {units + "db", {}}},
        {"range", {units + "db", {}}},
        {"attack", {units + "ms", {pprop + "logarithmic"}}},
        {"release", {units + "ms", {pprop + "logarithmic"}}},
        {"key", {"", choice}},
        {"output", {units + "db", {}}},
        {"bypass", {"", {lv2 + "toggled"}}},
        {"phase", {"", {lv2 + "integer", lv2 + "enumeration", pprop + "expensive", pprop + "notAutomatic"}}},
        {"quality", {"", {lv2 + "integer", lv2 + "enumeration", pprop + "expensive", pprop + "notAutomatic"}}},
        {"scale", {units + "pc", {}}},
        {"autogain", {"", {lv2 + "toggled"}}},
    };
    ASSERT_EQ (local.getParameters().size(), Params::count);
    std::set<uint32_t> indices;
    for (auto* p : local.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        const auto id = param->getParameterID();
        SCOPED_TRACE (id.toStdString());
        const auto d = host.describe (id);
        ASSERT_TRUE (d.controlInput);
        EXPECT_EQ (d.index, 11u + (uint32_t) param->getParameterIndex()); // after the audio and JUCE's five
        indices.insert (d.index);
        const auto& range = param->getNormalisableRange();
        const float byDefault = param->convertFrom0to1 (param->getDefaultValue());
        EXPECT_EQ (d.label, param->getName (100));
        EXPECT_NEAR (d.minimum, range.start, 1e-6f * std::abs (range.start));
        EXPECT_NEAR (d.maximum, range.end, 1e-6f * std::abs (range.end));
        EXPECT_NEAR (d.byDefault, byDefault, 1e-6f * std::max (1.0f, std::abs (byDefault)));
        const auto kind = kinds.find (kindOf (id));
        ASSERT_NE (kind, kinds.end());
        EXPECT_EQ (d.unit, kind->second.unit);
        EXPECT_EQ (std::set<std::string> (d.properties.begin(), d.properties.end()), kind->second.properties);
        EXPECT_EQ (d.properties.size(), kind->second.properties.size()) << "a property twice";
    }
    EXPECT_EQ (indices.size(), (size_t) Params::count);
    EXPECT_EQ (host.patchProperties(), 0u) << "hosts would see the parameters twice";

    // the ports before the parameters keep their symbols
    const char* const before[]{"audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4",   "audio_out_1", "audio_out_2",
                               "in",         "out",        "latency",    "freeWheeling", "enabled"};
    for (uint32_t i = 0; i < std::size (before); ++i)
        EXPECT_EQ (host.symbolOf (i), before[i]);
}

// How hosts file and label it: an equaliser, the side-chain a labelled group, the latency port's
// range reaching Linear's longest delay, and only the URID map required.
TEST (Lv2Ports, TheBundleNamesItsClassGroupsLatencyAndFeatures)
{
    Lv2Host host (48000);
    EXPECT_TRUE (host.isA (lv2 + "EQPlugin"));
    EXPECT_EQ (host.requiredFeatures(), std::vector<std::string>{"http://lv2plug.in/ns/ext/urid#map"});
    const auto key = host.describe ("audio_in_3");
    EXPECT_EQ (key.label, "Side-chain L");
    EXPECT_EQ (host.describe ("audio_in_4").label, "Side-chain R");
    EXPECT_EQ (host.groupLabel ("audio_in_3"), "Side-chain");
    EXPECT_EQ (host.groupLabel ("audio_in_1"), "Input");
    for (const auto* p : {"lv2:connectionOptional", "lv2:isSideChain"})
        EXPECT_NE (std::find (key.properties.begin(), key.properties.end(), lv2 + (p + 4)), key.properties.end()) << p;
    const auto latency = host.describe ("latency");
    EXPECT_EQ (latency.minimum, 0.0f);
    EXPECT_GE (latency.maximum, (float) orveq::linearSizes (orveq::Quality::high, 192000).latency);
}

// A port set before the first block sounds as the render tool's --set does: a table of kinds.
TEST (Lv2Ports, SettingPortsSoundsAsTheRenderToolsSet)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const double rate = 48000;
    const int length = 24 * maxBlock;
    juce::AudioBuffer<float> input (2, length);
    {
        juce::Random random (3);
        std::vector<float> left ((size_t) length), right ((size_t) length);
        fill (left, right, random, 0);
        input.copyFrom (0, 0, left.data(), length);
        input.copyFrom (1, 0, right.data(), length);
    }
    const auto inFile = folder.getFile().getChildFile ("in.wav");
    {
        auto writer = std::unique_ptr<juce::AudioFormatWriter> (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (inFile), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (input, 0, length);
    }

    using Settings = std::vector<std::pair<const char*, float>>;
    const std::pair<const char*, Settings> cases[]{
        {"a bell", {{"b0used", 1}, {"b0freq", 1000}, {"b0gain", 6}, {"b0q", 1.4f}}},
        {"a shelf on the side", {{"b2used", 1}, {"b2type", 2}, {"b2freq", 3000}, {"b2gain", -5}, {"b2place", 2}}},
        {"a steep cut", {{"b4used", 1}, {"b4type", 3}, {"b4slope", 5}, {"b4freq", 180}}},
        {"a band switched off",
         {{"b1used", 1}, {"b1gain", 9}, {"b1freq", 500}, {"b1on", 0}, {"b6used", 1}, {"b6gain", -4}, {"b6freq", 7000}}},
        {"a dynamic bell",
         {{"b5used", 1}, {"b5freq", 800}, {"b5dyn", 1}, {"b5thresh", -40}, {"b5range", -9}, {"b5attack", 2}}},
        {"matched and the output", {{"phase", 1}, {"b7used", 1}, {"b7freq", 14000}, {"b7gain", 8}, {"output", -3.5f}}},
        {"bypass", {{"b0used", 1}, {"b0gain", 12}, {"bypass", 1}}},
    };
    for (const auto& [name, settings] : cases)
    {
        SCOPED_TRACE (name);
        const auto outFile = folder.getFile().getChildFile ("out.wav");
        juce::StringArray args{ORVEQ_RENDER_TOOL};
        for (const auto& [id, value] : settings)
            args.addArray ({"--set", juce::String (id) + "=" + juce::String (value)});
        args.addArray ({inFile.getFullPathName(), outFile.getFullPathName()});
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (args, juce::ChildProcess::wantStdErr));
        const auto said = tool.readAllProcessOutput();
        ASSERT_EQ (tool.getExitCode(), 0u) << said;
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (outFile), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> rendered (2, length);
        reader->read (&rendered, 0, length, 0, true, true);

        Lv2Host host (rate);
        for (const auto& [id, value] : settings)
            host.setPort (id, value);
        float worst = 0, change = 0;
        std::vector<float> left (maxBlock), right (maxBlock);
        for (int pos = 0; pos < length; pos += maxBlock)
        {
            std::copy_n (input.getReadPointer (0, pos), maxBlock, left.begin());
            std::copy_n (input.getReadPointer (1, pos), maxBlock, right.begin());
            host.run (left.data(), right.data(), maxBlock);
            for (int i = 0; i < maxBlock; ++i)
            {
                worst = std::max ({worst, std::abs (left[(size_t) i] - rendered.getSample (0, pos + i)),
                                   std::abs (right[(size_t) i] - rendered.getSample (1, pos + i))});
                change = std::max (change, std::abs (left[(size_t) i] - input.getSample (0, pos + i)));
            }
        }
        EXPECT_EQ (worst, 0.0f);
        if (std::string (name) != "bypass")
        {
            EXPECT_GT (change, 0.01f) << "the settings did nothing";
        }
    }
}

// Hosts that apply only a preset's port values hear the factory program.
TEST (Lv2Ports, PresetsAsPortValuesSoundAsTheFactoryPrograms)
{
    EQProcessor names;
    for (int program = 0; program < EQProcessor::numPrograms; ++program)
    {
        const auto label = names.getProgramName (program);
        SCOPED_TRACE (label.toStdString());
        Lv2Host host (44100);
        ASSERT_TRUE (host.applyPresetPorts (label));
        EQProcessor expected;
        expected.prepareToPlay (44100, maxBlock);
        expected.setCurrentProgram (program);
        EXPECT_LT (worstAgainst (host, expected, 30), 1e-6f);
    }
}

namespace
{
// What the session in tests/data/lv2-session-before-ports.ttl holds: saved by the LV2 of before
// the ports, its parameters set with patch:Set messages.
const std::vector<std::pair<const char*, float>> sessionBeforePorts{
    {"b0used", 1},     {"b0type", 1},      {"b0freq", 120}, {"b0gain", 3.5f},   {"b0q", 0.8f}, {"b3used", 1},
    {"b3freq", 2500},  {"b3gain", -4.25f}, {"b3q", 2.5f},   {"b3place", 1},     {"b5used", 1}, {"b5type", 3},
    {"b5slope", 3},    {"b5freq", 45},     {"b7used", 1},   {"b7freq", 6000},   {"b7gain", 2}, {"b7dyn", 1},
    {"b7thresh", -30}, {"b7range", -5},    {"b7attack", 4}, {"b7release", 80},  {"b9used", 1}, {"b9type", 7},
    {"b9freq", 900},   {"b9gain", -1.5f},  {"b9place", 2},  {"output", -1.25f}, {"phase", 1}};

LilvState* sessionState (Lv2Host& host)
{
    const auto text = juce::File (ORVEQ_TEST_DATA).getChildFile ("lv2-session-before-ports.ttl").loadFileAsString();
    return host.stateFromString (text.toStdString());
}

void setPlain (EQProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

// A restored state stands over the values the host's ports hold when it is restored: a session
// saved before the ports existed sounds as it did whatever the ports hold, and a port the host
// moves afterwards applies.
TEST (Lv2Ports, AnOldSessionRestoresExactlyWithAndWithoutPortValues)
{
    const std::pair<const char*, std::vector<std::pair<const char*, float>>> cases[]{
        {"the ports at their defaults", {}},
        {"the ports holding other values",
         {{"b0freq", 5000}, {"b0gain", -9}, {"b3used", 0}, {"output", 6}, {"phase", 0}}},
    };
    for (const auto& [name, ports] : cases)
    {
        SCOPED_TRACE (name);
        Lv2Host host (48000);
        for (const auto& [id, value] : ports)
            host.setPort (id, value);
        LilvState* state = sessionState (host);
        ASSERT_NE (state, nullptr);
        host.restoreState (state);
        lilv_state_free (state);

        EQProcessor expected;
        expected.prepareToPlay (48000, maxBlock);
        for (const auto& [id, value] : sessionBeforePorts)
            setPlain (expected, id, value);
        EXPECT_LT (worstAgainst (host, expected, 30), 1e-6f) << "as saved";

        const auto moved = [&] (int block)
        {
            if (block != 5)
                return;
            host.setPort ("b3gain", 7);
            setPlain (expected, "b3gain", 7);
        };
        EXPECT_LT (worstAgainst (host, expected, 30, moved), 1e-6f) << "a port moved afterwards";
    }
}

// A host that gives only the URID map, and blocks of any length, longer ones than JUCE's wrapper
// is prepared for too: the same output as blocks of 512 from a host that announces them.
TEST (Lv2Ports, OnlyTheUridMapAndBlocksOfAnyLength)
{
    Lv2Host minimal (48000, true), announced (48000);
    for (auto* host : {&minimal, &announced})
    {
        host->setPort ("b0used", 1);
        host->setPort ("b0freq", 700);
        host->setPort ("b0gain", 5);
        host->setPort ("b2used", 1);
        host->setPort ("b2type", 4);
        host->setPort ("b2freq", 9000);
    }
    const int sizes[]{1, 37, 512, 4096, 4097, 20000, 3, 300};
    int total = 0;
    for (int n : sizes)
        total += n;
    total = (total + maxBlock - 1) / maxBlock * maxBlock;
    std::vector<float> left ((size_t) total), right ((size_t) total);
    juce::Random random (5);
    fill (left, right, random, 0);
    auto expectedLeft = left, expectedRight = right;
    for (int pos = 0; pos < total; pos += maxBlock)
        announced.run (expectedLeft.data() + pos, expectedRight.data() + pos, maxBlock);
    int pos = 0;
    for (int n : sizes)
    {
        minimal.run (left.data() + pos, right.data() + pos, n);
        pos += n;
    }
    float worst = 0;
    for (int i = 0; i < pos; ++i)
        worst = std::max ({worst, std::abs (left[(size_t) i] - expectedLeft[(size_t) i]),
                           std::abs (right[(size_t) i] - expectedRight[(size_t) i])});
    EXPECT_EQ (worst, 0.0f);
}

// The host's "enabled" port and the "bypass" port both set the bypass, whichever moved last; the
// editor's bypass stays while neither moves.
TEST (Lv2Ports, TheEnabledPortAndTheBypassPortAgree)
{
    Lv2Host host (48000);
    host.setPort ("b0used", 1);
    host.setPort ("b0gain", 12);
    const auto bypassed = [&]
    {
        for (int i = 0; i < 2; ++i)
            host.runSilence();
        host.get ("bypass");
        host.runSilence();
        return host.reported.at ("bypass") > 0.5f;
    };
    // Each step: a port and the value it is moved to, or a patch:Set of "bypass"; then whether
    // the plug-in is bypassed.
    struct Step
    {
        const char* port;
        float value;
        bool bypassed;
    };
    const Step steps[]{
        {"enabled", 0, true},  {"bypass", 1, true},  {"bypass", 0, false},
        {"enabled", 1, false}, {"enabled", 0, true}, {nullptr, 0, false},
    };
    EXPECT_FALSE (bypassed());
    for (const auto& step : steps)
    {
        if (step.port != nullptr)
            host.setPort (step.port, step.value);
        else
            host.set ("bypass", step.value);
        EXPECT_EQ (bypassed(), step.bypassed) << (step.port != nullptr ? step.port : "patch:Set") << " " << step.value;
    }
}

// Port values a faulty host may hold: not numbers, infinite, outside the range. A value that is
// not finite is left out; the others are limited to the range.
TEST (Lv2Ports, PortValuesOutsideTheirRangeOrNotNumbers)
{
    Lv2Host host (48000);
    const std::pair<const char*, float> values[]{{"b0freq", NAN}, {"b0gain", INFINITY}, {"b0q", 1e9f},
                                                 {"b0type", 99},  {"output", -1e9f},    {"b1gain", 7}};
    for (const auto& [id, value] : values)
        host.setPort (id, value);
    host.runSilence();
    host.get ("");
    host.runSilence();
    EQProcessor defaults;
    const auto plain = [&] (const char* id)
    {
        auto* p = defaults.apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    };
    EXPECT_EQ (host.reported.at ("b0freq"), plain ("b0freq")) << "kept";
    EXPECT_EQ (host.reported.at ("b0gain"), plain ("b0gain")) << "kept";
    EXPECT_EQ (host.reported.at ("b0q"), 40.0f);
    EXPECT_EQ (host.reported.at ("b0type"), 7.0f);
    EXPECT_EQ (host.reported.at ("output"), -24.0f);
    EXPECT_EQ (host.reported.at ("b1gain"), 7.0f);
}
