// orveq-render: processes a WAV file through the ORV EQ VST3 bundle, hosted as a DAW hosts it.
#include "Render.h"

#include <cmath>
#include <iostream>
#include <unistd.h>

namespace
{
const char* usage = R"(usage: orveq-render [options] INPUT.wav OUTPUT.wav
       orveq-render --test-signal OUTPUT.wav

  --preset NAME|NUMBER   load a program: "Flat" (0) or a factory preset (1 to 36), by name or number;
                         else a user preset by name (from $XDG_DATA_HOME/ORV EQ/Presets, by default
                         ~/.local/share/ORV EQ/Presets); a factory preset wins over a user preset
                         of the same name
  --preset FILE          load a preset file: a value holding a '/' is a path (./Mine.orveq)
  --state FILE           restore a state saved with --save-state
  --apo FILE             apply an Equalizer APO / AutoEQ / REW parametric text ("ParametricEQ.txt");
                         every value it had to change is told on standard error
  --sidechain FILE       a WAV file (the input's rate, mono or stereo) for the side-chain input, which
                         bands keyed to it follow (b0key=1); a shorter one goes on as silence
  --set ID=VALUE         set a parameter in its own unit (Hz, dB, Q, ms, 0/1, choice index), e.g. b0freq=120
  --save-state FILE      save the plug-in's state after rendering
  --bits 16|24|32        output sample format (default 32: floating point)
  --plugin PATH          the VST3 bundle to load (default: the installed one beside this
                         program, ../lib/vst3/ORV EQ.vst3, else the one this build made)
  --test-signal FILE     write a 5-second stereo test signal at 48 kHz and exit

The output has the input's sample rate and channel count (mono or stereo).
)";

juce::String dbfs (float linear)
{
    return juce::String (20.0 * std::log10 (std::max (linear, 1e-9f)), 1) + " dBFS";
}

juce::File fileArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The bundle a package installs beside the program, else the one this build made.
juce::File defaultPlugin()
{
    const auto installed = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getSiblingFile ("lib/vst3/ORV EQ.vst3");
    return installed.isDirectory() ? installed : juce::File (ORVEQ_VST3_BUNDLE);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    render::Options options;
    options.plugin = defaultPlugin();
    options.warn = [] (const juce::String& line) { std::cerr << "orveq-render: " << line << "\n"; };
    juce::StringArray files;
    juce::File testSignal;

    try
    {
        const auto value = [&] (int& i) -> juce::String
        {
            if (i + 1 >= argc)
                throw render::Error{juce::String (argv[i]) + " needs a value"};
            return argv[++i];
        };
        for (int i = 1; i < argc; ++i)
        {
            const juce::String arg (argv[i]);
            if (arg == "--help" || arg == "-h")
            {
                std::cout << usage << "\nThe VST3 bundle loaded by default: " << defaultPlugin().getFullPathName()
                          << "\n";
                return 0;
            }
            if (arg == "--preset")
                options.preset = value (i);
            else if (arg == "--state")
                options.state = fileArg (value (i));
            else if (arg == "--apo")
                options.apo = fileArg (value (i));
            else if (arg == "--sidechain")
                options.sideChain = fileArg (value (i));
            else if (arg == "--save-state")
                options.saveState = fileArg (value (i));
            else if (arg == "--plugin")
                options.plugin = fileArg (value (i));
            else if (arg == "--test-signal")
                testSignal = fileArg (value (i));
            else if (arg == "--bits")
                options.bits = value (i).getIntValue();
            else if (arg == "--set")
            {
                const auto setting = value (i);
                const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto number = setting.fromFirstOccurrenceOf ("=", false, false).trim();
                // a float, so that a value beyond its range counts as not finite
                const float parsed = number.getFloatValue();
                if (! setting.contains ("=") || id.isEmpty() || number.isEmpty() ||
                    ! number.containsOnly ("0123456789.-+eE") || ! std::isfinite (parsed))
                    throw render::Error{"--set needs ID=VALUE with a finite number, got \"" + setting + "\""};
                options.settings.emplace_back (id, parsed);
            }
            else if (arg.startsWith ("-") && arg.length() > 1)
                throw render::Error{"unknown option " + arg + " (see --help)"};
            else
                files.add (arg);
        }

        if (testSignal != juce::File())
        {
            render::writeTestSignal (testSignal, 5.0, 48000.0);
            std::cout << "wrote " << testSignal.getFullPathName() << "\n";
            return 0;
        }
        if (files.size() != 2)
            throw render::Error{"expected an input and an output file (see --help)"};
        options.input = fileArg (files[0]);
        options.output = fileArg (files[1]);

        // a progress line only where someone watches, and only for long files
        const bool showProgress = isatty (STDERR_FILENO) && options.input.getSize() > 20 * 1024 * 1024;
        int lastPercent = -1;
        const auto levels = render::run (options,
                                         [&] (double done)
                                         {
                                             const int percent = (int) (done * 100);
                                             if (showProgress && percent != lastPercent)
                                                 std::cerr << "\rrendering " << (lastPercent = percent) << "%"
                                                           << std::flush;
                                         });
        if (showProgress)
            std::cerr << "\r              \r";

        std::cout << "input:  peak " << dbfs (levels.inPeak) << ", RMS " << dbfs (levels.inRms) << "\n"
                  << "output: peak " << dbfs (levels.outPeak) << ", RMS " << dbfs (levels.outRms) << "\n"
                  << "wrote " << options.output.getFullPathName() << "\n";
        return 0;
    }
    catch (const render::Error& e)
    {
        std::cerr << "orveq-render: " << e.message << "\n";
        return 1;
    }
}
