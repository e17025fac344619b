// The render tool as a user runs it: a separate process, WAV files in and out.
#include "JuceEnvironment.h"
#include "UserFolder.h"
#include "plugin/Processor.h"
#include "plugin/UserPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

struct ToolResult
{
    int exitCode;
    juce::String err;
};

struct RenderTool : ::testing::Test
{
    UserFolder folder; // the tool sees these user presets, never the user's own
    juce::TemporaryFile dirHolder;
    juce::File dir = dirHolder.getFile();

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    ToolResult run (juce::StringArray args)
    {
        args.insert (0, ORVEQ_RENDER_TOOL);
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args, juce::ChildProcess::wantStdErr));
        const auto err = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return {(int) process.getExitCode(), err.trim()};
    }

    // The tool fails with one line holding `message` and writes no output.
    void expectFailure (const juce::StringArray& args, const char* message, const juce::String& out)
    {
        const auto result = run (args);
        EXPECT_NE (result.exitCode, 0) << message;
        EXPECT_TRUE (result.err.startsWith ("orveq-render: ")) << result.err;
        EXPECT_TRUE (result.err.contains (message)) << result.err;
        EXPECT_FALSE (result.err.containsChar ('\n')) << result.err;
        EXPECT_FALSE (juce::File (out).exists()) << message;
    }

    // A text file of the test's own.
    juce::File writeText (const juce::String& name, const std::string& text)
    {
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    juce::File writeWav (const juce::String& name, int channels, double rate, int length)
    {
        const auto file = dir.getChildFile (name);
        file.deleteFile();
        juce::AudioBuffer<float> buffer (channels, length);
        juce::Random random (2);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (
                    c, i, 0.5f * std::sin (0.01f * (float) i * (float) (c + 1)) + 0.1f * (random.nextFloat() - 0.5f));
        auto writer = std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), rate, (unsigned int) channels, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
        return file;
    }

    static juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return {};
        if (rate != nullptr)
            *rate = reader->sampleRate;
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    // The in-process processor with the same settings, prepared after them, in blocks of 512.
    static juce::AudioBuffer<float> processLocally (juce::AudioBuffer<float> audio, double rate,
                                                    const std::function<void (EQProcessor&)>& setup)
    {
        EQProcessor p;
        setup (p);
        p.prepareToPlay (rate, 512);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < audio.getNumSamples(); pos += 512)
        {
            const int n = std::min (512, audio.getNumSamples() - pos);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), pos, n);
            p.processBlock (block, midi);
        }
        return audio;
    }

    static float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
        EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
        float worst = 0;
        for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return worst;
    }
};
} // namespace

TEST_F (RenderTool, PresetRendersMatchTheInProcessProcessor)
{
    struct Case
    {
        int channels;
        double rate;
        juce::StringArray args;
        std::function<void (EQProcessor&)> setup;
    };
    const Case cases[]{
        {2, 44100, {"--preset", "Old Radio"}, [] (EQProcessor& p) { p.loadPreset (31); }},
        {1, 96000, {"--preset", "31"}, [] (EQProcessor& p) { p.loadPreset (30); }},
        {2,
         48000,
         {"--preset", "vocal air", "--set", "b7used=1", "--set", "b7type=7", "--set", "b7gain=-6.5", "--set",
          "output=-1"},
         [] (EQProcessor& p)
         {
             p.loadPreset (14);
             p.setBand (7, Field::used, 1);
             p.setBand (7, Field::type, 7);
             p.setBand (7, Field::gain, -6.5f);
             p.apvts.getParameter ("output")->setValueNotifyingHost (
                 p.apvts.getParameter ("output")->convertTo0to1 (-1));
         }},
        {2,
         48000,
         {"--set", "b3used=1", "--set", "b3freq=100", "--set", "b3gain=3", "--set", "b3dyn=1", "--set", "b3thresh=-30",
          "--set", "b3range=-9", "--set", "b3attack=2.5", "--set", "b3release=80"},
         [] (EQProcessor& p)
         {
             const std::pair<Field, float> values[]{{Field::used, 1},      {Field::freq, 100},   {Field::gain, 3},
                                                    {Field::dyn, 1},       {Field::thresh, -30}, {Field::range, -9},
                                                    {Field::attack, 2.5f}, {Field::release, 80}};
             for (const auto& [field, value] : values)
                 p.setBand (3, field, value);
         }},
    };
    for (const auto& c : cases)
    {
        const auto in = writeWav ("in.wav", c.channels, c.rate, 30000);
        const auto out = dir.getChildFile ("out.wav");
        auto args = c.args;
        args.add (in.getFullPathName());
        args.add (out.getFullPathName());
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        double rate = 0;
        const auto rendered = readWav (out, &rate);
        EXPECT_EQ (rate, c.rate);
        EXPECT_EQ (rendered.getNumChannels(), c.channels);
        const auto input = readWav (in);
        EXPECT_GT (maxDifference (rendered, input), 0.01f); // the preset did something
        EXPECT_LT (maxDifference (rendered, processLocally (input, c.rate, c.setup)), 1e-6f)
            << c.args.joinIntoString (" ");
    }
}

// In linear phase the output lines up with the input and is as long: flat, it is the input; with
// a bell, what the in-process processor plays, its latency dropped.
TEST_F (RenderTool, LinearPhaseRendersAlignedWithTheInput)
{
    const auto in = writeWav ("in.wav", 2, 48000, 30000);
    const auto out = dir.getChildFile ("out.wav");
    const auto input = readWav (in);

    auto result = run ({"--set", "phase=2", "--set", "quality=0", in.getFullPathName(), out.getFullPathName()});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_LT (maxDifference (readWav (out), input), 1e-5f);

    result = run ({"--set", "phase=2", "--set", "b0used=1", "--set", "b0freq=2000", "--set", "b0gain=9",
                   in.getFullPathName(), out.getFullPathName()});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto rendered = readWav (out);
    const int latency = orveq::linearSizes (orveq::Quality::medium, 48000).latency;
    juce::AudioBuffer<float> longer (2, input.getNumSamples() + latency);
    longer.clear();
    for (int c = 0; c < 2; ++c)
        longer.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    const auto local = processLocally (longer, 48000,
                                       [] (EQProcessor& p)
                                       {
                                           edit (p.params.phase(), 2);
                                           p.addBand (orveq::Type::bell, 2000, 9, 0.707);
                                       });
    const juce::AudioBuffer<float> aligned (const_cast<float* const*> (local.getArrayOfReadPointers()), 2, latency,
                                            input.getNumSamples());
    EXPECT_GT (maxDifference (rendered, input), 0.01f);
    EXPECT_LT (maxDifference (rendered, aligned), 1e-6f);
}

// A dynamic bell keyed by a 1 kHz tone 17 dB over its threshold (range -6) settles within 0.2 dB
// of the same bell in classic phase.
TEST_F (RenderTool, ADynamicBellInLinearPhaseSettlesWhereTheClassicOneDoes)
{
    const auto in = dir.getChildFile ("tone.wav");
    {
        const int length = 96000;
        juce::AudioBuffer<float> tone (2, length);
        const float amplitude = std::sqrt (2.0f) * std::pow (10.0f, (-30.0f + 17.0f) / 20.0f); // RMS at -13 dB
        for (int i = 0; i < length; ++i)
            tone.setSample (0, i,
                            amplitude * std::sin (2 * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000)),
                tone.setSample (1, i, tone.getSample (0, i));
        auto writer = std::unique_ptr<juce::AudioFormatWriter> (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (in), 48000, 2, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, length);
    }
    const auto settledDb = [&] (const char* phase)
    {
        const auto out = dir.getChildFile (juce::String ("dyn-") + phase + ".wav");
        const auto result = run ({"--set", juce::String ("phase=") + phase, "--set", "b0used=1", "--set", "b0freq=1000",
                                  "--set", "b0q=1", "--set", "b0dyn=1", "--set", "b0thresh=-30", "--set", "b0range=-6",
                                  in.getFullPathName(), out.getFullPathName()});
        EXPECT_EQ (result.exitCode, 0) << result.err;
        const auto rendered = readWav (out);
        return juce::Decibels::gainToDecibels (rendered.getRMSLevel (0, rendered.getNumSamples() - 9600, 9600));
    };
    const float classic = settledDb ("0");
    EXPECT_NEAR (classic, -13.0f - 6.0f, 0.5f); // the full range, so the test means something
    EXPECT_NEAR (settledDb ("2"), classic, 0.2f);
}

// --sidechain feeds the side-chain input: a band keyed to it follows the key file's tone, mono
// or stereo, and rests at its gain where a shorter key has ended or where there is none.
TEST_F (RenderTool, ASideChainFileKeysTheBandsKeyedToIt)
{
    const auto toneFile = [&] (const juce::String& name, int channels, int length, float amplitude)
    {
        const auto file = dir.getChildFile (name);
        juce::AudioBuffer<float> tone (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                tone.setSample (
                    c, i, amplitude * std::sin (2 * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000));
        auto writer = std::unique_ptr<juce::AudioFormatWriter> (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 48000, (unsigned int) channels, 32, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, length);
        return file;
    };
    const auto in = toneFile ("in.wav", 2, 96000, 0.01f);
    // the level in dB over a tenth of a second from `at`, against the input's
    const auto renderedDb = [&] (juce::StringArray key, int at)
    {
        const auto out = dir.getChildFile ("out.wav");
        juce::StringArray args{"--set",   "b0used=1", "--set",        "b0freq=1000", "--set",      "b0q=1", "--set",
                               "b0dyn=1", "--set",    "b0thresh=-40", "--set",       "b0range=-6", "--set", "b0key=1"};
        args.addArray (key);
        args.addArray ({in.getFullPathName(), out.getFullPathName()});
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, 0) << result.err;
        const auto rendered = readWav (out);
        return juce::Decibels::gainToDecibels (rendered.getRMSLevel (0, at, 4800) / (0.01f / std::sqrt (2.0f)));
    };
    const auto stereoKey = toneFile ("key.wav", 2, 96000, 0.1f);
    const auto shortMonoKey = toneFile ("short.wav", 1, 48000, 0.1f);
    EXPECT_NEAR (renderedDb ({}, 86400), 0.0f, 0.2f) << "without a side-chain";
    EXPECT_NEAR (renderedDb ({"--sidechain", stereoKey.getFullPathName()}, 86400), -6.0f, 0.2f) << "stereo key";
    EXPECT_NEAR (renderedDb ({"--sidechain", shortMonoKey.getFullPathName()}, 38400), -6.0f, 0.2f) << "mono key";
    EXPECT_NEAR (renderedDb ({"--sidechain", shortMonoKey.getFullPathName()}, 86400), 0.0f, 0.2f) << "after it";
}

// An AutoEQ file applied by --apo sounds as the processor's own import of it; a refused one fails
// with the file and the line at fault, and writes nothing.
TEST_F (RenderTool, ApoFilesApplyOrFailWithTheLine)
{
    const auto in = writeWav ("in.wav", 2, 48000, 30000);
    const auto out = dir.getChildFile ("out.wav");
    const std::string text = "Preamp: -4.5 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70\n"
                             "Filter 2: ON PK Fc 2500 Hz Gain -3 dB Q 2\nFilter 3: ON HP Fc 30 Hz\n";
    const auto apo = writeText ("ParametricEQ.txt", text);
    const auto result =
        run ({"--preset", "Old Radio", "--apo", apo.getFullPathName(), in.getFullPathName(), out.getFullPathName()});
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto input = readWav (in);
    EXPECT_LT (maxDifference (readWav (out), processLocally (input, 48000,
                                                             [&] (EQProcessor& p)
                                                             {
                                                                 p.loadPreset (31);
                                                                 EXPECT_EQ (p.importApo (text), "");
                                                             })),
               1e-6f);

    out.deleteFile();
    ASSERT_TRUE (apo.replaceWithText ("Preamp: -4.5 dB\nFilter 1: ON XY Fc 105 Hz\n"));
    const auto refused = run ({"--apo", apo.getFullPathName(), in.getFullPathName(), out.getFullPathName()});
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_EQ (refused.err, "orveq-render: ParametricEQ.txt: line 2: unknown filter type \"XY\"");
    EXPECT_FALSE (out.exists());
    const auto missing =
        run ({"--apo", dir.getChildFile ("none.txt").getFullPathName(), in.getFullPathName(), out.getFullPathName()});
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.err.startsWith ("orveq-render: cannot read APO file: ")) << missing.err;
}

// What a text had to change goes to standard error, one line each, and the render goes on; in
// Classic the bands above 0.45 of the input's rate are named too. A per-channel correction plays
// on its channels, as the processor's own import does. Refusals write nothing.
TEST_F (RenderTool, ApoWarningsGoToStandardErrorAndChannelsArePlaced)
{
    const auto in = writeWav ("in.wav", 2, 44100, 20000);
    const auto out = dir.getChildFile ("out.wav");
    const std::string text = "Preamp: -3 dB\nChannel: L\nFilter 1: ON PK Fc 12 Hz Gain 3 dB Q 0.09\n"
                             "Channel: R\nFilter 2: ON HSC Fc 19900 Hz Gain -6 dB Q 0.7\n";
    const auto apo = writeText ("ear.txt", text);
    const juce::String clamped = "orveq-render: ear.txt: line 3: Fc 12 Hz is below 20 Hz; using 20 Hz\n"
                                 "orveq-render: ear.txt: line 3: Q 0.09 is below 0.1; using 0.1";
    const auto classic = run ({"--apo", apo.getFullPathName(), in.getFullPathName(), out.getFullPathName()});
    EXPECT_EQ (classic.exitCode, 0);
    EXPECT_EQ (classic.err, clamped + "\norveq-render: ear.txt: line 5: Fc 19900 Hz is above 0.45 of the sample rate "
                                      "of 44100 Hz; Classic plays it at 19845 Hz, Matched plays it as written");
    EXPECT_LT (
        maxDifference (readWav (out), processLocally (readWav (in), 44100,
                                                      [&] (EQProcessor& p) { EXPECT_EQ (p.importApo (text), ""); })),
        1e-6f);

    const auto matched =
        run ({"--apo", apo.getFullPathName(), "--set", "phase=1", in.getFullPathName(), out.getFullPathName()});
    EXPECT_EQ (matched.exitCode, 0);
    EXPECT_EQ (matched.err, clamped);

    // what a terminal shows of a file's name is printable too
    const auto oddName = writeText ("odd\x1b]0;name.txt", "GraphicEQ: 20 0; 20000 0");
    EXPECT_EQ (run ({"--apo", oddName.getFullPathName(), in.getFullPathName(), out.getFullPathName()}).err,
               "orveq-render: odd\\x1B]0;name.txt: line 1: GraphicEQ is not supported yet; only parametric filters "
               "are read");

    // real files: a REW export reads; one with twenty filters, and a GraphicEQ, are refused
    out.deleteFile();
    const auto rew =
        run ({"--apo", ORVEQ_APO_FILES "/rew531_filter_types.txt", in.getFullPathName(), out.getFullPathName()});
    EXPECT_EQ (rew.exitCode, 0) << rew.err;
    EXPECT_TRUE (rew.err.isEmpty()) << rew.err;
    EXPECT_TRUE (out.existsAsFile());
    out.deleteFile();
    for (const auto& [file, message] :
         {std::pair{"rew519_adam_t5v_iir-flipflop.txt", "line 22: more than twelve filters"},
          std::pair{"autoeq_akg_k701_GraphicEQ.txt",
                    "line 1: GraphicEQ is not supported yet; only parametric filters are read"}})
    {
        const auto refused =
            run ({"--apo", juce::String (ORVEQ_APO_FILES "/") + file, in.getFullPathName(), out.getFullPathName()});
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_EQ (refused.err, "orveq-render: " + juce::String (file) + ": " + message);
        EXPECT_FALSE (out.exists());
    }
}

// --preset finds a user preset by name (a factory preset of the same name first) or takes a file
// by a path, which holds a '/'; the sound is the in-process processor's with the same preset.
TEST_F (RenderTool, UserPresetsByNameOrByFile)
{
    const auto in = writeWav ("in.wav", 2, 48000, 20000);
    const auto setup = [] (EQProcessor& p)
    {
        p.loadPreset (31);
        p.setBand (9, Field::used, 1);
        p.setBand (9, Field::freq, 2345.67f);
        p.setBand (9, Field::gain, -4.25f);
    };
    EQProcessor source, flat;
    setup (source);
    ASSERT_EQ (userpresets::save ("Mine", presetfile::of (source), false), "");
    ASSERT_EQ (userpresets::save ("Tiny Speaker", presetfile::of (flat), false), "");
    ASSERT_TRUE (folder.presets().getChildFile ("Broken.orveq").replaceWithText ("<ORVEQPRESET"));
    const auto copy = dir.getChildFile ("copy.orveq");
    ASSERT_TRUE (folder.presets().getChildFile ("Mine.orveq").copyFileTo (copy));
    const auto relative = copy.getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    ASSERT_TRUE (relative.containsChar ('/'));
    const auto expected = processLocally (readWav (in), 48000, setup);

    struct Case
    {
        juce::String preset;
        const char* userPreset; // as the saved state names it
    };
    const Case cases[]{
        {"Mine", "Mine"},
        {"mine", "Mine"},
        {folder.presets().getChildFile ("Mine.orveq").getFullPathName(), "Mine"},
        {copy.getFullPathName(), ""},
        {relative, ""},
    };
    for (const auto& c : cases)
    {
        const auto out = dir.getChildFile ("out.wav"), state = dir.getChildFile ("out.state");
        const auto result = run ({"--preset", c.preset, "--save-state", state.getFullPathName(), in.getFullPathName(),
                                  out.getFullPathName()});
        ASSERT_EQ (result.exitCode, 0) << c.preset << ": " << result.err;
        EXPECT_LT (maxDifference (readWav (out), expected), 1e-6f) << c.preset;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (state.loadFileAsData (bytes));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("userPreset"), c.userPreset) << c.preset;
        EXPECT_EQ (xml->getChildByAttribute ("id", "b9freq")->getStringAttribute ("value"), "2345.67"); // exact
    }

    // the factory's "Tiny Speaker" comes before the user's
    const auto state = dir.getChildFile ("factory.state");
    ASSERT_EQ (run ({"--preset", "tiny speaker", "--save-state", state.getFullPathName(), in.getFullPathName(),
                     dir.getChildFile ("factory.wav").getFullPathName()})
                   .exitCode,
               0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (state.loadFileAsData (bytes));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("preset"), 33);
    EXPECT_FALSE (xml->hasAttribute ("userPreset"));

    struct Refusal
    {
        juce::String preset, message;
    };
    const Refusal refusals[]{
        {"Mine.orveq", "unknown preset \"Mine.orveq\"; valid presets: 0 Flat"},
        {"Mine.orveq", "; user presets: Broken (unreadable), Mine, Tiny Speaker; a preset file's path needs a '/'"},
        {"Broken", juce::String (juce::CharPointer_UTF8 ("The preset \xe2\x80\x9c"
                                                         "Broken\xe2\x80\x9d is damaged"))},
        {"./none.orveq", "./none.orveq is not a file that can be read"},
        {"../x", "../x is not a file that can be read"},
        {in.getFullPathName(), "in.wav is not an ORV EQ preset"},
    };
    for (const auto& r : refusals)
    {
        const auto out = dir.getChildFile ("refused.wav");
        const auto result = run ({"--preset", r.preset, in.getFullPathName(), out.getFullPathName()});
        EXPECT_NE (result.exitCode, 0) << r.preset;
        EXPECT_TRUE (result.err.contains (r.message)) << result.err;
        EXPECT_FALSE (result.err.containsChar ('\n')) << result.err;
        EXPECT_FALSE (out.exists()) << r.preset;
    }
}

TEST_F (RenderTool, SavedStatesRestoreTheSameSound)
{
    const auto in = writeWav ("in.wav", 2, 48000, 20000);
    const auto state = dir.getChildFile ("eq.state");
    const auto first = dir.getChildFile ("first.wav"), second = dir.getChildFile ("second.wav");
    ASSERT_EQ (run ({"--preset", "Tiny Speaker", "--set", "b9used=1", "--set", "b9freq=3000", "--set", "b9type=5",
                     "--save-state", state.getFullPathName(), in.getFullPathName(), first.getFullPathName()})
                   .exitCode,
               0);
    ASSERT_EQ (run ({"--state", state.getFullPathName(), in.getFullPathName(), second.getFullPathName()}).exitCode, 0);
    EXPECT_EQ (maxDifference (readWav (first), readWav (second)), 0.0f);

    juce::MemoryBlock bytes;
    state.loadFileAsData (bytes);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ORVEQ");
    EXPECT_EQ (xml->getIntAttribute ("preset"), 33);
    EXPECT_EQ (xml->getChildByAttribute ("id", "b9type")->getIntAttribute ("value"), 5);
}

TEST_F (RenderTool, BadInputFailsWithOneLineAndNoOutput)
{
    const auto good = writeWav ("good.wav", 2, 48000, 1000);
    const auto wide = writeWav ("wide.wav", 3, 48000, 1000);
    const auto slow = writeWav ("slow.wav", 2, 44100, 1000);
    const auto text = dir.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    const auto out = dir.getChildFile ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[]{
        {{dir.getChildFile ("missing.wav").getFullPathName(), out}, "cannot read input file"},
        {{dir.getFullPathName(), out}, "cannot read input file"},
        {{text.getFullPathName(), out}, "not a WAV file"},
        {{wide.getFullPathName(), out}, "has 3 channels; only mono and stereo are supported"},
        {{"--preset", "Loud", good.getFullPathName(), out},
         "unknown preset \"Loud\"; valid presets: 0 Flat, 1 Kick Weight"},
        {{"--preset", "37", good.getFullPathName(), out}, "unknown preset \"37\""},
        {{"--set", "b12freq=100", good.getFullPathName(), out}, "unknown parameter \"b12freq\""},
        {{"--set", "b0q=50", good.getFullPathName(), out}, "value 50 for b0q is outside its range 0.1 to 40"},
        {{"--set", "output=20", good.getFullPathName(), out}, "outside its range -24 to 12"},
        {{"--set", "b0q", good.getFullPathName(), out}, "--set needs ID=VALUE"},
        {{"--set", "b0q=1e999", good.getFullPathName(), out}, "--set needs ID=VALUE with a finite number"},
        {{"--set", "b0q=-1e39", good.getFullPathName(), out}, "--set needs ID=VALUE with a finite number"},
        {{"--state", dir.getChildFile ("none.state").getFullPathName(), good.getFullPathName(), out},
         "cannot read state file"},
        {{good.getFullPathName(), dir.getChildFile ("no/such/dir/out.wav").getFullPathName()},
         "cannot write output file"},
        {{good.getFullPathName(), dir.getFullPathName()}, "cannot write output file"},
        {{good.getFullPathName()}, "expected an input and an output file"},
        {{"--bits", "12", good.getFullPathName(), out}, "unsupported bit depth 12"},
        {{"--sidechain", dir.getChildFile ("none.wav").getFullPathName(), good.getFullPathName(), out},
         "cannot read side-chain file"},
        {{"--sidechain", text.getFullPathName(), good.getFullPathName(), out}, "not a WAV file"},
        {{"--sidechain", slow.getFullPathName(), good.getFullPathName(), out},
         "the side-chain file's rate (44100 Hz) is not the input's (48000 Hz)"},
    };
    for (const auto& c : cases)
        expectFailure (c.args, c.message, out);

    // a failing run leaves an existing output alone, and no temporary files behind
    juce::File (out).replaceWithText ("keep");
    EXPECT_NE (run ({"--preset", "Loud", good.getFullPathName(), out}).exitCode, 0);
    EXPECT_EQ (juce::File (out).loadFileAsString(), "keep");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 5);
}

TEST_F (RenderTool, BitDepthsAndTheTestSignal)
{
    const auto signal = dir.getChildFile ("signal.wav");
    ASSERT_EQ (run ({"--test-signal", signal.getFullPathName()}).exitCode, 0);
    double rate = 0;
    const auto audio = readWav (signal, &rate);
    EXPECT_EQ (rate, 48000);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 5 * 48000);

    const auto out = dir.getChildFile ("out16.wav");
    ASSERT_EQ (run ({"--bits", "16", signal.getFullPathName(), out.getFullPathName()}).exitCode, 0);
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (out), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_LT (maxDifference (readWav (out), audio), 1e-4f); // flat passes audio unchanged
}

TEST_F (RenderTool, MatchRendersThroughTheFitAndPrintsItsBands)
{
    const auto in = writeWav ("in.wav", 2, 48000, 48000 * 3);
    const auto reference = writeWav ("reference.wav", 1, 44100, 44100 * 3);
    const auto curve =
        writeText ("curve.txt", "# a bump and a dip\n20 0\n300 0\n600 6\n1200 0\n4000 0\n8000 -5\n16000 0\n");
    const auto out = dir.getChildFile ("out.wav"), again = dir.getChildFile ("again.wav");
    const auto state = dir.getChildFile ("match.state"), fromState = dir.getChildFile ("state.wav");
    // everything the tool prints; the bands fitted are the lines of --set arguments
    const auto printed = [&] (juce::StringArray args)
    {
        args.insert (0, ORVEQ_RENDER_TOOL);
        juce::ChildProcess process;
        EXPECT_TRUE (process.start (args, juce::ChildProcess::wantStdOut));
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        EXPECT_EQ (process.getExitCode(), 0u) << text;
        juce::StringArray sets;
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("--set "))
                sets.addTokens (line, " ", "");
        return sets;
    };

    struct Case
    {
        juce::StringArray args;
        int maxBands;
    };
    const Case cases[]{
        {{"--match-curve", curve.getFullPathName()}, 12},
        {{"--match-curve", curve.getFullPathName(), "--match-bands", "1", "--match-range", "100-5000"}, 1},
        {{"--match", reference.getFullPathName(), "--match-smooth", "1/6", "--match-amount", "50", "--match-max-gain",
          "3"},
         12},
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.addArray ({"--set", "b11used=1", "--set", "b11freq=100", "--save-state", state.getFullPathName(),
                        in.getFullPathName(), out.getFullPathName()});
        const auto sets = printed (args);
        const int bands = sets.size() / 18; // nine --set pairs a band
        EXPECT_GE (bands, 1) << c.args.joinIntoString (" ");
        EXPECT_LE (bands, c.maxBands) << c.args.joinIntoString (" ");
        // the band in use stays as it was
        EXPECT_FALSE (sets.joinIntoString (" ").contains ("b11")) << sets.joinIntoString (" ");

        // the printed arguments make the same render, and so does the saved state
        auto replay = sets;
        replay.addArray ({"--set", "b11used=1", "--set", "b11freq=100", in.getFullPathName(), again.getFullPathName()});
        printed (replay);
        EXPECT_EQ (maxDifference (readWav (out), readWav (again)), 0.0f) << c.args.joinIntoString (" ");
        printed ({"--state", state.getFullPathName(), in.getFullPathName(), fromState.getFullPathName()});
        EXPECT_EQ (maxDifference (readWav (out), readWav (fromState)), 0.0f);
        EXPECT_GT (maxDifference (readWav (out), readWav (in)), 0.01f);
    }
}

TEST_F (RenderTool, MatchErrorsFailWithOneLineAndNoOutput)
{
    const auto good = writeWav ("good.wav", 2, 48000, 48000 * 3);
    const auto shortWav = writeWav ("short.wav", 2, 48000, 48000);
    const auto silent = dir.getChildFile ("silent.wav");
    {
        juce::AudioBuffer<float> zeros (1, 48000 * 3);
        zeros.clear();
        std::unique_ptr<juce::AudioFormatWriter> w (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (silent), 48000, 1, 16, {}, 0));
        w->writeFromAudioSampleBuffer (zeros, 0, zeros.getNumSamples());
    }
    const auto text = writeText ("notes.wav", "not audio");
    const auto badCurve = writeText ("curve.txt", "20 0\n100 x\n");
    const auto out = dir.getChildFile ("out.wav").getFullPathName();
    const auto g = good.getFullPathName();
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[]{
        {{"--match", silent.getFullPathName(), g, out}, "silent.wav: Reference is silent"},
        {{"--match", good.getFullPathName(), silent.getFullPathName(), out}, "Current track is silent"},
        {{"--match", good.getFullPathName(), shortWav.getFullPathName(), out},
         "Learn at least 2 s of the current track"},
        {{"--match", shortWav.getFullPathName(), g, out}, "Learn at least 2 s of the reference"},
        {{"--match", text.getFullPathName(), g, out}, "notes.wav: not a WAV, FLAC or AIFF file this can read"},
        {{"--match", dir.getChildFile ("none.wav").getFullPathName(), g, out}, "none.wav: no such file"},
        {{"--match-curve", badCurve.getFullPathName(), g, out}, "curve.txt: Line 2: \"x\" is not a number"},
        {{"--match", g, "--match-curve", badCurve.getFullPathName(), g, out},
         "--match and --match-curve exclude each other"},
        {{"--match-bands", "3", g, out}, "the --match-... options need --match or --match-curve"},
        {{"--match", g, "--match-bands", "13", g, out}, "--match-bands needs a number from 1 to 12, got \"13\""},
        {{"--match", g, "--match-smooth", "2", g, out}, "--match-smooth needs a number"},
        {{"--match", g, "--match-amount", "-5", g, out}, "--match-amount needs a number from 0 to 200"},
        {{"--match", g, "--match-max-gain", "30", g, out}, "--match-max-gain needs a number from 0.5 to 24"},
        {{"--match", g, "--match-range", "1000-1200", g, out}, "--match-range needs LO-HI in Hz"},
        {{"--match", g, "--match-range", "abc", g, out}, "--match-range needs a number"},
    };
    for (const auto& c : cases)
        expectFailure (c.args, c.message, out);
}
