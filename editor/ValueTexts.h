#pragma once

#include "dsp/LinearPath.h"
#include "dsp/Phase.h"

#include <juce_core/juce_core.h>

// The texts every read-out of the editor shows, so that they all agree.

// "48.0 Hz", "250 Hz", "2.50 kHz", "12.5 kHz".
juce::String freqText (double hz);
// The nearest note (A4 = 440 Hz) with its offset in whole cents: "A4", "A4 +20 ct", "B0 -49 ct";
// nothing for a frequency that is not a positive number.
juce::String noteText (double hz);
// The frequency with its note, as the display's readouts show it: "110 Hz · A2", "452 Hz · A4 +47 ct".
juce::String freqNoteText (double hz);
// "+3.00 dB", "0.00 dB", "-2.50 dB".
juce::String gainText (double db);
// The gain scale: "100 %", "-50 %", "0 %".
juce::String scaleText (double percent);
// The compensation auto gain applies, as the header shows it: "AUTO -2.4 dB", "AUTO 0.0 dB".
juce::String autoGainText (double db);
// "0.10 ms", "9.99 ms", "10.0 ms", "150 ms", "2000 ms": three significant digits, at least the units.
juce::String timeText (double ms);

// A linear quality's name: "Low", "Medium", "High".
juce::String qualityName (orveq::Quality);
// The same with the latency it brings: "Medium · 85 ms".
juce::String qualityText (orveq::Quality);
// The phase mode as the header shows it: "CLASSIC", "MATCHED", "LINEAR · 85 ms".
juce::String phaseText (orveq::Phase, orveq::Quality);
