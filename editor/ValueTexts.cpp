#include "editor/ValueTexts.h"

#include <algorithm>
#include <cmath>

juce::String freqText (double hz)
{
    // Frequencies come back from float parameters a few ulps off (1000 reads 999.99994): rounded
    // to the six digits a text can show, they land on the side of a threshold they were set on.
    if (hz > 0.0 && std::isfinite (hz))
    {
        const double scale = std::pow (10.0, 5.0 - std::floor (std::log10 (hz)));
        hz = std::round (hz * scale) / scale;
    }
    if (hz < 1000.0)
        return juce::String (hz, hz < 100.0 ? 1 : 0) + " Hz";
    return juce::String (hz / 1000.0, hz < 10000.0 ? 2 : 1) + " kHz";
}

juce::String noteText (double hz)
{
    if (! (hz > 0.0) || ! std::isfinite (hz))
        return {};
    static const char* const names[]{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const double m = 12.0 * std::log2 (hz / 440.0) + 69.0;
    const double n = std::round (m);
    const int note = static_cast<int> (n);
    const int cents = static_cast<int> (std::round ((m - n) * 100.0));
    // octaves by floor division, so that below C-1 the numbers go on down
    const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    auto result = juce::String (names[(note % 12 + 12) % 12]) + juce::String (octave);
    if (cents != 0)
        result << (cents > 0 ? " +" : " ") << cents << " ct";
    return result;
}

juce::String freqNoteText (double hz)
{
    return freqText (hz) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + noteText (hz);
}

juce::String gainText (double db)
{
    // Anything that rounds to zero reads as an unsigned zero, never "-0.00".
    const double shown = db > -0.005 && db <= 0.004 ? 0.0 : db;
    return (db > 0.004 ? "+" : "") + juce::String (shown, 2) + " dB";
}

juce::String scaleText (double percent)
{
    return juce::String (juce::roundToInt (percent)) + " %";
}

juce::String autoGainText (double db)
{
    // a tenth of a dB, and never "-0.0"
    const double shown = std::abs (db) < 0.05 ? 0.0 : db;
    return juce::String ("AUTO ") + (shown > 0.0 ? "+" : "") + juce::String (shown, 1) + " dB";
}

juce::String timeText (double ms)
{
    // The digits follow the value as it will be rounded, so 9.996 reads "10.0 ms", not "10.00 ms".
    if (ms >= 99.95)
        return juce::String (juce::roundToInt (ms)) + " ms";
    return juce::String (ms, ms < 9.995 ? 2 : 1) + " ms";
}

namespace
{
// The latency of the linear path at a quality, in whole milliseconds (the same at every rate).
juce::String latencyText (orveq::Quality quality)
{
    const auto ms = std::lround (1000.0 * orveq::linearSizes (quality, 48000.0).latency / 48000.0);
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + juce::String ((int) ms) + " ms";
}
} // namespace

juce::String qualityName (orveq::Quality quality)
{
    const char* const names[]{"Low", "Medium", "High"};
    return names[std::clamp ((int) quality, 0, 2)];
}

juce::String qualityText (orveq::Quality quality)
{
    return qualityName (quality) + latencyText (quality);
}

juce::String phaseText (orveq::Phase phase, orveq::Quality quality)
{
    switch (phase)
    {
        case orveq::Phase::classic:
            return "CLASSIC";
        case orveq::Phase::matched:
            return "MATCHED";
        case orveq::Phase::linear:
            break;
    }
    return "LINEAR" + latencyText (quality);
}
