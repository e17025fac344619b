// Equalizer APO / AutoEQ parametric text: the lines it reads and those it refuses, the round trip
// through what it writes, and the processor's import.
#include "JuceEnvironment.h"
#include "plugin/ApoText.h"
#include "plugin/Processor.h"

#include "dsp/Design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Band;
using orveq::Type;

// The first band a text's single filter line becomes.
Band bandOf (const std::string& line)
{
    const auto reading = apotext::read (line);
    EXPECT_TRUE (reading.settings.has_value()) << line << ": " << reading.error;
    return reading.settings ? reading.settings->bands[0] : Band{};
}
} // namespace

TEST (ApoText, FilterLinesBecomeBands)
{
    struct Case
    {
        const char* line;
        Type type;
        double freq, gain, q;
        bool on;
    };
    const Case cases[]{
        {"Filter 3: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70", Type::bell, 105, -3.1, 0.7, true},
        {"Filter: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70", Type::bell, 105, -3.1, 0.7, true},
        {"filter 1: on pk fc 2000 hz gain 4 db q 2", Type::bell, 2000, 4, 2, true},
        {"Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70", Type::lowShelf, 105, 6.5, 0.7, true},
        {"Filter 1: ON HSC Fc 8000 Hz Gain -2 dB Q 1.2", Type::highShelf, 8000, -2, 1.2, true},
        {"Filter 1: ON LS Fc 300 Hz Gain 5 dB", Type::lowShelf, 300, 5, 0.7071, true},
        {"Filter 1: ON HS Fc 3000 Hz Gain -5 dB", Type::highShelf, 3000, -5, 0.7071, true},
        {"Filter 1: ON HP Fc 30 Hz", Type::lowCut, 30, 0, 0.7071, true},
        {"Filter 1: ON LP Fc 15000 Hz", Type::highCut, 15000, 0, 0.7071, true},
        {"Filter 1: ON HPQ Fc 40 Hz Q 0.5", Type::lowCut, 40, 0, 0.5, true},
        {"Filter 1: ON LPQ Fc 12000 Hz Q 1.1", Type::highCut, 12000, 0, 1.1, true},
        {"Filter 1: ON NO Fc 60 Hz", Type::notch, 60, 0, 30, true},
        {"Filter 1: ON NO Fc 60 Hz Q 10", Type::notch, 60, 0, 10, true},
        {"Filter 1: ON BP Fc 1000 Hz", Type::bandPass, 1000, 0, 0.7071, true},
        {"Filter 1: ON BP Fc 1000 Hz Q 4", Type::bandPass, 1000, 0, 4, true},
        {"Filter 1: OFF PK Fc 500 Hz Gain 2 dB Q 1", Type::bell, 500, 2, 1, false},
        {"  Filter 1:  ON  PK  Fc 500  Gain 2  Q 1  \r", Type::bell, 500, 2, 1, true}, // units are optional
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const Band b = bandOf (c.line);
        EXPECT_TRUE (b.used);
        EXPECT_EQ (b.on, c.on);
        EXPECT_EQ (b.type, c.type);
        EXPECT_DOUBLE_EQ (b.freq, c.freq);
        EXPECT_DOUBLE_EQ (b.gain, c.gain);
        EXPECT_DOUBLE_EQ (b.q, c.q);
        EXPECT_EQ (b.slope, 12);
        EXPECT_EQ (b.place, orveq::Place::stereo);
    }
}

TEST (ApoText, AWholeFileWithPreampCommentsAndBlankLines)
{
    const auto reading = apotext::read ("# AutoEQ for some headphones\n"
                                        "Preamp: -6.2 dB\n"
                                        "\n"
                                        "Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70\r\n"
                                        "Filter 2: ON PK Fc 2000 Hz Gain -3.1 dB Q 2.00\n"
                                        "   # a comment after blanks\n"
                                        "Filter 3: ON HSC Fc 10000 Hz Gain -2.0 dB Q 0.70");
    ASSERT_TRUE (reading.settings.has_value()) << reading.error;
    EXPECT_DOUBLE_EQ (reading.settings->outputDb, -6.2);
    const auto& bands = reading.settings->bands;
    EXPECT_EQ (bands[0].type, Type::lowShelf);
    EXPECT_EQ (bands[1].type, Type::bell);
    EXPECT_EQ (bands[2].type, Type::highShelf);
    for (size_t i = 3; i < bands.size(); ++i)
        EXPECT_FALSE (bands[i].used) << i;
}

TEST (ApoText, RefusesWithTheLineAtFault)
{
    struct Case
    {
        std::string text, error;
    };
    std::string thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen += "Filter " + std::to_string (i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    const Case cases[]{
        {"Filter 1: ON XX Fc 1000 Hz", "line 1: unknown filter type \"XX\""},
        {"# x\nFilter 1: ON PK Fc 1000 Hz Gain 1 dB", "line 2: PK needs Fc, Gain and Q"},
        {"Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1", "line 1: \"abc\" is not a number"},
        {"Filter 1: ON PK Fc nan Hz Gain 1 dB Q 1", "line 1: \"nan\" is not a number"},
        {"Filter 1: ON PK Fc 10 Hz Gain 1 dB Q 1", "line 1: Fc 10 Hz is outside 20 to 20000 Hz"},
        {"Filter 1: ON PK Fc 100 Hz Gain 30 dB Q 1", "line 1: Gain 30 dB is outside -24 to 24 dB"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 90", "line 1: Q 90 is outside 0.1 to 40"},
        {"Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 3 dB Q 1", "line 1: Fc given twice"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1 BW 2", "line 1: cannot read \"BW\""},
        {"Filter 1: PK Fc 100 Hz", "line 1: a filter starts with ON or OFF and its type"},
        {"Channel: L\nFilter 1: ON PK Fc 100 Hz Gain 3 dB Q 1", "line 1: \"Channel:\" is not supported"},
        {"Preamp: -3 dB\nInclude: other.txt", "line 2: \"Include:\" is not supported"},
        {"Preamp: loud", "line 1: a preamp is a number of dB"},
        {"Preamp: -30 dB", "the preamp, -30 dB, is outside -24 to 12 dB"},
        {"hello there", "line 1: cannot read \"hello there\""},
        {thirteen, "line 13: more than twelve filters"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto reading = apotext::read (c.text);
        EXPECT_FALSE (reading.settings.has_value());
        EXPECT_EQ (reading.error, c.error);
    }
}

// Every shape the format expresses, written and read back, sounds the same within 0.05 dB.
TEST (ApoText, WhatItWritesReadsBackToTheSameResponse)
{
    std::mt19937 random (9);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const Type shapes[]{Type::bell,    Type::lowShelf, Type::highShelf, Type::lowCut,
                        Type::highCut, Type::notch,    Type::bandPass};
    for (int round = 0; round < 20; ++round)
    {
        orveq::Bands bands = orveq::idleBands();
        for (size_t i = 0; i < std::size (shapes) + 1; ++i)
        {
            auto& b = bands[i];
            b.used = true;
            b.on = i != std::size (shapes); // the last one off
            b.type = shapes[i % std::size (shapes)];
            b.freq = 20 * std::pow (1000.0, unit (random));
            b.gain = orveq::hasGain (b.type) ? -24 + 48 * unit (random) : 0.0;
            b.q = 0.1 * std::pow (400.0, unit (random));
        }
        const double outputDb = -24 + 36 * unit (random);
        const auto text = apotext::write (bands, {}, outputDb);
        const auto reading = apotext::read (text);
        ASSERT_TRUE (reading.settings.has_value()) << reading.error << "\n" << text;
        EXPECT_NEAR (reading.settings->outputDb, outputDb, 1e-4);
        for (size_t i = 0; i < bands.size(); ++i)
        {
            const auto& back = reading.settings->bands[i];
            ASSERT_EQ (back.used, bands[i].used) << i;
            if (! back.used)
                continue;
            EXPECT_EQ (back.on, bands[i].on) << i;
            EXPECT_EQ (back.type, bands[i].type) << i;
            for (double f = 20; f <= 20000; f *= 1.1)
                EXPECT_NEAR (orveq::responseDb (orveq::design (back, 48000), f, 48000),
                             orveq::responseDb (orveq::design (bands[i], 48000), f, 48000), 0.05)
                    << text << "band " << i << " at " << f << " Hz";
        }
    }
}

TEST (ApoText, WhatItCannotWriteIsNamedInAComment)
{
    orveq::Bands bands = orveq::idleBands();
    bands[0] = {.freq = 1000, .gain = 3, .q = 1};
    bands[1] = {.freq = 80, .q = 0.7, .type = Type::lowCut, .slope = 24};
    bands[2] = {.freq = 3000, .gain = 2, .q = 0.7, .type = Type::tiltShelf};
    bands[3] = {.freq = 500, .gain = 2, .q = 1, .place = orveq::Place::side};
    bands[4] = {.freq = 6000, .gain = -4, .q = 3};
    orveq::DynamicsSet dynamics{};
    dynamics[4].on = true;
    const auto text = apotext::write (bands, dynamics, 0);
    EXPECT_EQ (text, "Preamp: 0 dB\n"
                     "Filter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1\n"
                     "# Band 2 is not written: 24 dB/oct Low Cut\n"
                     "# Band 3 is not written: Tilt Shelf\n"
                     "# Band 4 is not written: placed on Side\n"
                     "# Band 5 is not written: dynamic\n");
    // and it reads back as the one band it holds
    const auto reading = apotext::read (text);
    ASSERT_TRUE (reading.settings.has_value());
    EXPECT_TRUE (reading.settings->bands[0].used);
    EXPECT_FALSE (reading.settings->bands[1].used);
}

// The processor applies a text whole, or not at all.
TEST (ApoText, TheProcessorImportsWholeOrNotAtAll)
{
    EQProcessor p;
    p.loadPreset (5);
    p.setDynamics (2, {.on = true});
    const auto before = p.settings();
    EXPECT_EQ (p.importApo ("Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain 2 dB Q 1\nFilter 2: ON XX Fc 5 Hz"),
               "line 3: unknown filter type \"XX\"");
    EXPECT_EQ (p.settings(), before);
    EXPECT_EQ (p.preset.load(), 5);

    EXPECT_EQ (p.importApo ("Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain 2 dB Q 1"), "");
    const auto after = p.settings();
    EXPECT_TRUE (after[0].used);
    EXPECT_NEAR (after[0].freq, 1000, 0.01);
    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_FALSE (after[i].used) << i;
    EXPECT_FALSE (p.dynamics()[2].on);
    EXPECT_NEAR (p.params.rawOutput(), -3.0f, 1e-4f);
    EXPECT_EQ (p.preset.load(), -1);
    EXPECT_EQ (apotext::read (p.exportApo()).settings->bands[0].type, Type::bell);
}
