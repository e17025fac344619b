#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A preset file: every parameter but bypass, by ID and in its own unit, as readable XML that
// names its format and version:
//   <ORVEQPRESET version="1"> <PARAM id="b0freq" value="120"/> ... </ORVEQPRESET>
// Neither the A/B setting not in use nor the editor's settings go in.
namespace presetfile
{
inline constexpr int version = 1;
inline constexpr const char* extension = ".orveq";
// A preset takes a few kilobytes; a larger file is not read.
inline constexpr juce::int64 maxSize = 256 * 1024;

// Parameter IDs with their values, in the order written.
using Values = std::vector<std::pair<juce::String, double>>;

// The values of a whole file, or the reason none are taken.
struct Reading
{
    std::optional<Values> values;
    std::string error;
};

std::string write (const Values&);
// Everything or nothing: a file that is not whole, not ours, of a later format or holding a
// value that is not a number is refused.
Reading read (std::string_view text);
// A regular file (after links) of at most maxSize, read as above.
Reading readFile (const juce::File&);

// The processor's parameters as a preset holds them.
Values of (juce::AudioProcessor&);
// What loading `values` gives each of the processor's parameters, by index and in its own unit:
// the preset's value made legal, the default where the preset has none (a preset older than a
// parameter), bypass as it stands. IDs of no parameter are ignored.
std::vector<float> setting (const Values&, juce::AudioProcessor&);
} // namespace presetfile
