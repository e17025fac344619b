#include "editor/ValueTexts.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct Case
{
    juce::String (*format) (double);
    double value;
    const char* text;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.value << " reads " << c.text;
}

class ValueTexts : public ::testing::TestWithParam<Case>
{
};

TEST_P (ValueTexts, Reads)
{
    EXPECT_EQ (GetParam().format (GetParam().value), juce::String::fromUTF8 (GetParam().text)) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P (Frequencies, ValueTexts,
                          ::testing::Values (Case{freqText, 48.0, "48.0 Hz"}, Case{freqText, 99.94, "99.9 Hz"},
                                             Case{freqText, 100.0, "100 Hz"}, Case{freqText, 250.0, "250 Hz"},
                                             Case{freqText, 437.5234, "437.523 Hz"}, Case{freqText, 999.0, "999 Hz"},
                                             Case{freqText, 1000.0, "1.00 kHz"}, Case{freqText, 2500.0, "2.50 kHz"},
                                             Case{freqText, 9999.0, "10.00 kHz"}, Case{freqText, 10000.0, "10.0 kHz"},
                                             Case{freqText, 12500.0, "12.5 kHz"}, Case{freqText, 999.99994, "1.00 kHz"},
                                             Case{freqText, 99.999997, "100 Hz"}, Case{freqText, 999.4, "999.4 Hz"}));

// Whole cents, signed, none at 0; the note changes where the cents pass 50 either way, and the
// octaves go on below C-1 and above the display's top.
INSTANTIATE_TEST_SUITE_P (Notes, ValueTexts,
                          ::testing::Values (Case{noteText, 440.0, "A4"}, Case{noteText, 445.0, "A4 +20 ct"},
                                             Case{noteText, 30.0, "B0 -49 ct"}, Case{noteText, 100.0, "G2 +35 ct"},
                                             Case{noteText, 1000.0, "B5 +21 ct"}, Case{noteText, 261.6256, "C4"},
                                             Case{noteText, 16.3516, "C0"}, Case{noteText, 10.0, "D#-1 +49 ct"},
                                             Case{noteText, 452.89, "A4 +50 ct"}, Case{noteText, 452.90, "A#4 -50 ct"},
                                             Case{noteText, 427.47, "G#4 +50 ct"}, Case{noteText, 427.48, "A4 -50 ct"},
                                             Case{noteText, 8.0, "C-1 -38 ct"}, Case{noteText, 5.0, "D#-2 +49 ct"},
                                             Case{noteText, 2.0, "C-3 -38 ct"}, Case{noteText, 20000.0, "D#10 +8 ct"},
                                             Case{noteText, 22000.0, "F10 -27 ct"}, Case{noteText, 0.0, ""},
                                             Case{noteText, -440.0, ""},
                                             Case{noteText, std::numeric_limits<double>::quiet_NaN(), ""},
                                             Case{noteText, std::numeric_limits<double>::infinity(), ""}));

// The display's readouts: the frequency as freqText gives it, the separator, the note.
INSTANTIATE_TEST_SUITE_P (FrequencyNotes, ValueTexts,
                          ::testing::Values (Case{freqNoteText, 110.0, "110 Hz \u00b7 A2"},
                                             Case{freqNoteText, 452.0, "452 Hz \u00b7 A4 +47 ct"},
                                             Case{freqNoteText, 20.0, "20.0 Hz \u00b7 D#0 +49 ct"},
                                             Case{freqNoteText, 999.99994, "1.00 kHz \u00b7 B5 +21 ct"}));

INSTANTIATE_TEST_SUITE_P (Gains, ValueTexts,
                          ::testing::Values (Case{gainText, 3.0, "+3.00 dB"}, Case{gainText, -2.5, "-2.50 dB"},
                                             Case{gainText, 0.003, "0.00 dB"}, Case{gainText, 0.004, "0.00 dB"},
                                             Case{gainText, 0.0, "0.00 dB"}, Case{gainText, -0.0, "0.00 dB"},
                                             Case{gainText, -0.003, "0.00 dB"}, Case{gainText, -0.006, "-0.01 dB"},
                                             Case{gainText, 0.006, "+0.01 dB"}, Case{gainText, 24.0, "+24.00 dB"}));
} // namespace

INSTANTIATE_TEST_SUITE_P (Times, ValueTexts,
                          ::testing::Values (Case{timeText, 0.1, "0.10 ms"}, Case{timeText, (double) 0.1f, "0.10 ms"},
                                             Case{timeText, 2.5, "2.50 ms"}, Case{timeText, 9.99, "9.99 ms"},
                                             Case{timeText, 9.996, "10.0 ms"}, Case{timeText, 10.0, "10.0 ms"},
                                             Case{timeText, 99.94, "99.9 ms"}, Case{timeText, 99.96, "100 ms"},
                                             Case{timeText, 150.0, "150 ms"}, Case{timeText, 2000.0, "2000 ms"}));

INSTANTIATE_TEST_SUITE_P (
    GainScale, ValueTexts,
    ::testing::Values (Case{scaleText, 100.0, "100 %"}, Case{scaleText, -50.0, "-50 %"}, Case{scaleText, 0.0, "0 %"},
                       Case{scaleText, 200.0, "200 %"}, Case{autoGainText, -2.4, "AUTO -2.4 dB"},
                       Case{autoGainText, 3.04, "AUTO +3.0 dB"}, Case{autoGainText, -0.04, "AUTO 0.0 dB"},
                       Case{autoGainText, 0.0, "AUTO 0.0 dB"}, Case{autoGainText, -24.0, "AUTO -24.0 dB"}));
