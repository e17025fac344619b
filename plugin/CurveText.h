#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <variant>
#include <vector>

// A target curve as text: lines of two numbers, frequency in Hz and gain in dB (separated by
// spaces, tabs, a comma or a semicolon; "#" starts a comment), or an Equalizer APO line
// "GraphicEQ: 20 -5.2; 21 -5.1; ..." (then the file's other lines are APO's and not read).
namespace curvetext
{
using Points = std::vector<std::pair<double, double>>; // {Hz, dB}, rising in frequency

// The points, or one line naming the line (and the item of a GraphicEQ line) and what is wrong.
std::variant<Points, juce::String> parse (const juce::String& text);
} // namespace curvetext
