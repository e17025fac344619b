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
  --match REF            learn REF (WAV, FLAC or AIFF, any rate) as the reference and the input as the current
                         track, fit bands to their difference, render through them and print the bands
                         fitted as --set arguments
  --match-curve FILE     the same with a target curve: "Hz dB" lines (# comments) or an Equalizer APO
                         "GraphicEQ:" line as AutoEQ publishes it
  --match-bands N        bands the fit may use, 1 to 12 (default: every band not in use)
  --match-replace        fit into all twelve bands, replacing those in use
  --match-smooth OCT     smoothing in octaves, 1/12 to 1 (default 1/3; "1/6" or 0.1667)
  --match-amount PCT     how much of the difference to apply, 0 to 200 % (default 100)
  --match-range LO-HI    the frequencies matched, in Hz (default 30-16000)
  --match-max-gain DB    the largest boost or cut a band may take, 0.5 to 24 dB (default 12)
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

// A number within [lo, hi], or a fraction a/b of them (for octaves).
double numberArg (const juce::String& option, const juce::String& text, double lo, double hi)
{
    const auto plain = [] (const juce::String& t)
    { return t.isNotEmpty() && t.containsOnly ("0123456789.eE+-") ? t.getDoubleValue() : std::nan (""); };
    const double value = text.contains ("/") ? plain (text.upToFirstOccurrenceOf ("/", false, false)) /
                                                   plain (text.fromFirstOccurrenceOf ("/", false, false))
                                             : plain (text);
    if (! (value >= lo && value <= hi))
        throw render::Error{option + " needs a number from " + juce::String (lo) + " to " + juce::String (hi) +
                            ", got \"" + text + "\""};
    return value;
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
    bool matchSet = false;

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
            else if (arg == "--match")
                options.match = fileArg (value (i));
            else if (arg == "--match-curve")
                options.matchCurve = fileArg (value (i));
            else if (arg == "--match-bands")
                options.matchOptions.bands = (int) numberArg (arg, value (i), 1, orveq::numBands), matchSet = true;
            else if (arg == "--match-replace")
                options.matchOptions.replace = true, matchSet = true;
            else if (arg == "--match-smooth")
                options.matchOptions.smoothing = numberArg (arg, value (i), 1.0 / 12.0 - 1e-9, 1.0), matchSet = true;
            else if (arg == "--match-amount")
                options.matchOptions.amount = numberArg (arg, value (i), 0.0, 200.0), matchSet = true;
            else if (arg == "--match-max-gain")
                options.matchOptions.maxGain = numberArg (arg, value (i), 0.5, 24.0), matchSet = true;
            else if (arg == "--match-range")
            {
                const auto range = value (i);
                options.matchOptions.low = numberArg (arg, range.upToFirstOccurrenceOf ("-", false, false), 20, 20000);
                options.matchOptions.high = numberArg (arg, range.fromFirstOccurrenceOf ("-", false, false), 20, 20000);
                if (! range.contains ("-") || options.matchOptions.high < 2 * options.matchOptions.low)
                    throw render::Error{"--match-range needs LO-HI in Hz, HI at least an octave above LO, got \"" +
                                        range + "\""};
                matchSet = true;
            }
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
        if (options.match != juce::File() && options.matchCurve != juce::File())
            throw render::Error{"--match and --match-curve exclude each other"};
        if (matchSet && options.match == juce::File() && options.matchCurve == juce::File())
            throw render::Error{"the --match-... options need --match or --match-curve"};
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

        for (const auto& band : levels.fitted)
            std::cout << band << "\n";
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
