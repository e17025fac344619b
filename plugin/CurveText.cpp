#include "CurveText.h"

#include <charconv>
#include <cmath>

namespace curvetext
{
namespace
{
// A whole token as a finite number, in the C locale's form whatever the user's locale.
bool number (const juce::String& token, double& out)
{
    const auto text = token.toStdString();
    const char* end = text.data() + text.size();
    const char* from = text.data() + (text.starts_with ("+") ? 1 : 0);
    const auto [ptr, ec] = std::from_chars (from, end, out);
    return ec == std::errc{} && ptr == end && std::isfinite (out);
}

juce::String checkPoint (double hz, double db, const Points& points)
{
    if (! (hz > 0.0) || hz > 1e6)
        return "frequency " + juce::String (hz) + " Hz is not between 0 and 1 MHz";
    if (std::abs (db) > 100.0)
        return "gain " + juce::String (db) + " dB is beyond +-100 dB";
    if (! points.empty() && hz <= points.back().first)
        return juce::String (hz) + " Hz does not rise above " + juce::String (points.back().first) + " Hz";
    return {};
}

std::variant<Points, juce::String> graphicEq (const juce::String& line, int lineNumber)
{
    Points points;
    const auto items = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (":", false, false), ";", "");
    for (int i = 0; i < items.size(); ++i)
    {
        const auto item = items[i].trim();
        if (item.isEmpty() && i == items.size() - 1)
            break; // a trailing ";"
        const auto where = "Line " + juce::String (lineNumber) + ", GraphicEQ point " + juce::String (i + 1) + ": ";
        auto words = juce::StringArray::fromTokens (item, " \t", "");
        words.removeEmptyStrings();
        double hz = 0, db = 0;
        if (words.size() != 2 || ! number (words[0], hz) || ! number (words[1], db))
            return where + "\"" + item + "\" is not a frequency and a gain";
        if (const auto wrong = checkPoint (hz, db, points); wrong.isNotEmpty())
            return where + wrong;
        points.emplace_back (hz, db);
    }
    return points;
}
} // namespace

std::variant<Points, juce::String> parse (const juce::String& text)
{
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trimStart().startsWithIgnoreCase ("GraphicEQ:"))
        {
            auto read = graphicEq (lines[i].trimStart(), i + 1);
            if (const auto* points = std::get_if<Points> (&read); points != nullptr && points->size() < 2)
                return "Line " + juce::String (i + 1) + ": the GraphicEQ line needs at least two points";
            return read;
        }

    Points points;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        const auto where = "Line " + juce::String (i + 1) + ": ";
        auto words = juce::StringArray::fromTokens (line, " \t,;", "");
        words.removeEmptyStrings();
        if (words.size() != 2)
            return where + "expected two numbers (Hz and dB), found " + juce::String (words.size()) + " items";
        double hz = 0, db = 0;
        if (! number (words[0], hz))
            return where + "\"" + words[0] + "\" is not a number";
        if (! number (words[1], db))
            return where + "\"" + words[1] + "\" is not a number";
        if (const auto wrong = checkPoint (hz, db, points); wrong.isNotEmpty())
            return where + wrong;
        points.emplace_back (hz, db);
    }
    if (points.size() < 2)
        return juce::String ("The curve needs at least two points (Hz and dB a line)");
    return points;
}
} // namespace curvetext
