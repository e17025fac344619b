#pragma once

#include "plugin/ApoText.h"
#include "plugin/MatchSession.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Rendering a WAV file through the VST3 bundle, hosted as a DAW would host it.
namespace render
{

struct Options
{
    juce::File plugin;
    juce::File input, output;
    juce::String preset;                                  // program name or number, user preset or file, or empty
    juce::File state;                                     // saved state to restore, or none
    juce::File apo;                                       // Equalizer APO text to apply, or none
    juce::File sideChain;                                 // the side-chain's WAV file, or none
    std::vector<std::pair<juce::String, float>> settings; // parameter ID and value in its own unit
    juce::File saveState;                                 // where to save the state after rendering, or none
    juce::File match;                                     // the reference to match the input to, or none
    juce::File matchCurve;                                // the target curve to match the input to, or none
    orveq::MatchOptions matchOptions;                     // checked by the caller: within their ranges
    int bits = 32;                                        // 16, 24 or 32 (float)
    std::function<void (const juce::String&)> warn;       // what the APO text had to change, one line each
};

struct Levels
{
    float inPeak = 0, inRms = 0, outPeak = 0, outRms = 0;
    juce::StringArray fitted; // with a match: each band it wrote, as --set arguments
};

// Thrown with one line for the user.
struct Error
{
    juce::String message;
};

// Loads the VST3 bundle at `bundle` as a host does.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize);

// Applies a program (name or number) as the host's program list offers it; else a user preset by
// name; a value holding a '/' is a preset file's path.
void applyPreset (juce::AudioPluginInstance& plugin, const juce::String& preset);

// Sets a parameter by ID, in its own unit; the value must lie in the parameter's range.
void applySetting (juce::AudioProcessor& plugin, const juce::String& id, float value);

// Applies an Equalizer APO / AutoEQ parametric text file: its filters as bands 1 on, the rest
// out of use, its preamp as the output gain; returns what it read, warnings included.
apotext::Reading applyApo (juce::AudioProcessor& plugin, const juce::File& file);

// A parameter's value in its own unit, as the plug-in holds it.
float settingOf (juce::AudioProcessor& plugin, const juce::String& id);

// Learns the input (the whole file, in chunks) as the current track, the reference or the curve
// from the options, fits into the plug-in's bands at its phase mode and writes the bands it
// fitted; returns them as --set arguments, a line each.
juce::StringArray applyMatch (juce::AudioProcessor& plugin, const Options& options, juce::AudioFormatReader& input);

// The plug-in's own state inside a hosted VST3 instance (what a DAW keeps for the component),
// and its restore.
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin);
void restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

// Renders options.input to options.output; the output appears whole or not at all.
Levels run (const Options& options, std::function<void (double)> progress);

// Writes a stereo test signal: a slow sine sweep over soft noise.
void writeTestSignal (const juce::File& file, double seconds, double sampleRate);

} // namespace render
