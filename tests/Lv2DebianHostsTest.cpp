// The LV2 bundle in Debian's hosts that know only control ports: lv2file renders a file, and
// jalv's console sets ports and shows the values the plug-in plays.
#include "JuceEnvironment.h"
#include "plugin/Processor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

struct Output
{
    int exitCode;
    juce::String text;
};

// In a sanitized build the hosts load the sanitizer's runtime first (ORVEQ_HOST_PRELOAD); their
// own leaks are theirs.
Output run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (! process.start (args))
        return {-1, "cannot start " + args[0]};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return {(int) process.getExitCode(), text};
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// The values jalv printed last for each control, by symbol ("b0gain = 6.000000").
std::map<juce::String, float> controlsPrinted (const juce::String& text)
{
    std::map<juce::String, float> values;
    for (auto line : juce::StringArray::fromLines (text))
    {
        while (line.startsWith ("> ")) // the prompt, before what a command printed
            line = line.substring (2);
        if (line.contains (" = ") && ! line.startsWithChar ('\t'))
            values[line.upToFirstOccurrenceOf (" = ", false, false).trim()] =
                line.fromFirstOccurrenceOf (" = ", false, false).getFloatValue();
    }
    return values;
}
} // namespace

TEST (Lv2DebianHosts, Lv2fileRendersAsTheRenderToolDoes)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    // The render tool's test signal, as floats: both hosts then read the same samples.
    const auto signal = folder.getFile().getChildFile ("signal.wav"), in = folder.getFile().getChildFile ("in.wav");
    ASSERT_EQ (run ({ORVEQ_RENDER_TOOL, "--test-signal", signal.getFullPathName()}).exitCode, 0);
    {
        const auto samples = readWav (signal);
        auto writer = std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (in), 48000, (unsigned int) samples.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    const std::pair<const char*, float> settings[]{{"b0used", 1}, {"b0gain", 6},     {"b0freq", 1000}, {"b0q", 2},
                                                   {"b3used", 1}, {"b3type", 3},     {"b3freq", 150},  {"b6used", 1},
                                                   {"b6type", 2}, {"b6gain", -4.5f}, {"b6place", 1},   {"output", -2}};
    const auto viaLv2 = folder.getFile().getChildFile ("lv2file.wav");
    const auto viaTool = folder.getFile().getChildFile ("render.wav");
    juce::StringArray lv2file{"env", "LV2_PATH=" ORVEQ_LV2_DIR, "LD_PRELOAD=" ORVEQ_HOST_PRELOAD,
                              "ASAN_OPTIONS=detect_leaks=0", "lv2file", "-i", in.getFullPathName(), "-o",
                              viaLv2.getFullPathName(),
                              // the main input's channels; the side-chain stays unconnected
                              "-c", "1:audio_in_1", "-c", "2:audio_in_2",
                              // the render tool's blocks: other lengths differ in the last bits
                              "-b", "512"};
    juce::StringArray tool{ORVEQ_RENDER_TOOL};
    for (const auto& [id, value] : settings)
    {
        lv2file.addArray ({"-p", juce::String (id) + ":" + juce::String (value)});
        tool.addArray ({"--set", juce::String (id) + "=" + juce::String (value)});
    }
    lv2file.add (ORVEQ_LV2_URI);
    tool.addArray ({in.getFullPathName(), viaTool.getFullPathName()});
    const auto lv2Run = run (lv2file);
    ASSERT_EQ (lv2Run.exitCode, 0) << lv2Run.text;
    ASSERT_EQ (run (tool).exitCode, 0);

    const auto a = readWav (viaLv2), b = readWav (viaTool), dry = readWav (in);
    ASSERT_EQ (a.getNumChannels(), 2);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    float worst = 0, change = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
            change = std::max (change, std::abs (a.getSample (c, i) - dry.getSample (c, i)));
        }
    // Equal but for the last bit: a band on Mid comes out of the VST3 and the LV2 builds an ulp
    // apart here and there (the other kinds are bit for bit, Lv2Ports.SettingPortsSounds...).
    EXPECT_LT (worst, 1e-7f);
    EXPECT_GT (change, 0.01f);
}

// jalv -c sets a port by its symbol, the plug-in plays it (Linear phase: JACK gets its latency),
// and after a preset (its console loads them with "presets") it lists the factory program's values.
TEST (Lv2DebianHosts, JalvSetsPortsAndListsThePluginsValues)
{
    const juce::String script = ORVEQ_SOURCE_DIR "/tools/jalv-console.sh";
    setenv ("ORVEQ_HOST_PRELOAD", ORVEQ_HOST_PRELOAD, 1);
    const int latency = orveq::linearSizes (orveq::Quality::medium, 48000).latency;
    const auto set = run ({"sh", "-c",
                           "printf 'wait capture latency = [ " + juce::String (latency) + " " + juce::String (latency) +
                               " ]\\ncontrols\\n' | \"$0\" " ORVEQ_LV2_DIR " " ORVEQ_LV2_URI
                               " -c b0gain=6 -c b0used=1 -c phase=2 -c quality=1",
                           script});
    ASSERT_EQ (set.exitCode, 0) << set.text;
    const auto values = controlsPrinted (set.text);
    EXPECT_EQ (values.at ("b0gain"), 6.0f);
    EXPECT_EQ (values.at ("b0used"), 1.0f);
    EXPECT_TRUE (set.text.contains ("orveq:audio_out_1\n\tport playback latency = [ " + juce::String (latency)) ||
                 set.text.contains ("orveq:audio_in_1\n\tport capture latency = [ " + juce::String (latency)))
        << set.text;

    EQProcessor truth;
    const int program = 14;
    truth.setCurrentProgram (program);
    const auto preset = run ({"sh", "-c",
                              "printf 'presets\\npreset " ORVEQ_LV2_URI ":preset" + juce::String (program + 1) +
                                  "\\ncontrols\\n' | \"$0\" " ORVEQ_LV2_DIR " " ORVEQ_LV2_URI,
                              script});
    ASSERT_EQ (preset.exitCode, 0) << preset.text;
    const auto listed = controlsPrinted (preset.text);
    for (auto* p : truth.getParameters())
    {
        auto* param = static_cast<juce::RangedAudioParameter*> (p);
        const auto it = listed.find (param->getParameterID());
        ASSERT_NE (it, listed.end()) << param->getParameterID();
        const float value = param->convertFrom0to1 (param->getValue());
        EXPECT_NEAR (it->second, value, 1e-6f * std::max (1.0f, std::abs (value)) + 5e-7f) << param->getParameterID();
    }
}
