// Equalizer APO / AutoEQ / REW parametric text: the lines it reads and those it refuses, real files
// and their encodings, the values it brings into range, the round trip through what it writes, and
// the processor's import.
#include "JuceEnvironment.h"
#include "plugin/ApoText.h"
#include "plugin/Processor.h"

#include "dsp/Design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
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
        // REW's and spinorama's forms: a plus sign, its slots' spacing, units on the number
        {"Filter  1: ON  PK       Fc     449 Hz  Gain  +0.6 dB  Q 8.000", Type::bell, 449, 0.6, 8, true},
        {"Filter 7: ON PK Fc 7846Hz Gain -2.51dB Q 0.97", Type::bell, 7846, -2.51, 0.97, true},
        {"Filter: ON PEQ Fc 100 Hz Gain 1.0 dB Q 2", Type::bell, 100, 1, 2, true},
        {"Filter: ON Modal Fc 45 Hz Gain -8 dB Q 6.5", Type::bell, 45, -8, 6.5, true},
        // a bandwidth in octaves: the Q with the same -3 dB points, sqrt (2^N) / (2^N - 1)
        {"Filter 2: ON PEQ Fc 100 Hz Gain 1.0 dB BW Oct 1", Type::bell, 100, 1, std::sqrt (2.0), true},
        {"Filter 2: ON PK Fc 100 Hz Gain 1.0 dB BW Oct 2", Type::bell, 100, 1, 2.0 / 3.0, true},
        {"Filter: ON NO Fc 50 Hz BW Oct 1", Type::notch, 50, 0, std::sqrt (2.0), true},
        {"Filter: ON BP Fc 500 Hz bw oct 2", Type::bandPass, 500, 0, 2.0 / 3.0, true},
        // a shelf of 12 dB/oct is the cookbook's S = 1, Q 1/sqrt 2 at every gain
        {"Filter 1: ON LS 12dB Fc 300 Hz Gain 5 dB", Type::lowShelf, 300, 5, std::sqrt (0.5), true},
        {"Filter 1: ON HS 12dB Fc 3000 Hz Gain -9 dB", Type::highShelf, 3000, -9, std::sqrt (0.5), true},
        {"Filter 1: ON LSC 12 dB Fc 80 Hz Gain 7 dB", Type::lowShelf, 80, 7, std::sqrt (0.5), true},
        {"Filter 1: ON HSC 12 dB Fc 9000 Hz Gain 2 dB", Type::highShelf, 9000, 2, std::sqrt (0.5), true},
        {"Filter 1: ON HP Fc 30 Hz Q 0.5", Type::lowCut, 30, 0, 0.5, true},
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
        EXPECT_NEAR (b.q, c.q, 1e-12);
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
    const std::string noFilter = "no filter: the text holds no Filter line with a band to make";
    std::string thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen += "Filter " + std::to_string (i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    const Case cases[]{
        {"Filter 1: ON XX Fc 1000 Hz", "line 1: unknown filter type \"XX\""},
        {"# x\nFilter 1: ON PK Fc 1000 Hz Gain 1 dB", "line 2: PK needs Fc, Gain and Q"},
        {"Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1", "line 1: \"abc\" is not a number"},
        {"Filter 1: ON PK Fc nan Hz Gain 1 dB Q 1", "line 1: \"nan\" is not a number"},
        {"Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 3 dB Q 1", "line 1: Fc given twice"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1 BW 2",
         "line 1: a bandwidth is written BW Oct and a number of octaves"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1 BW Oct 2", "line 1: both Q and BW Oct given"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB BW Oct 0", "line 1: BW Oct 0 is not above 0"},
        {"Filter 1: ON PK Fc 100 Hz Gain 3 dB Q", "line 1: cannot read \"Q\": no value follows"},
        {"Filter 1: ON LS 6dB Fc 100 Hz Gain 3 dB Q 1", "line 1: both a slope and a width given"},
        {"Filter 1: ON LSC -6 dB Fc 100 Hz Gain 3 dB", "line 1: slope -6 dB is not above 0"},
        {"Filter 1: ON IIR Order 2 Coefficients 1 0 0 1 0 0", "line 1: IIR (raw coefficients) has no band shape"},
        {"Filter 1: PK Fc 100 Hz", "line 1: a filter starts with ON or OFF and its type"},
        {"Channel: C\nFilter 1: ON PK Fc 100 Hz Gain 3 dB Q 1", "line 1: Channel: \"C\" selects neither L nor R"},
        {"Preamp: -3 dB\nInclude: other.txt",
         "line 2: \"Include:\" reads another file, which an import does not follow"},
        {"Filter 1: ON PK Fc 1000 Hz Gain 1 dB Q 1\nCopy: L=R",
         "line 2: \"Copy:\" mixes channels, which no band can do"},
        {"Delay: 10 ms\nFilter 1: ON PK Fc 1000 Hz Gain 1 dB Q 1",
         "line 1: \"Delay:\" delays a channel, which no band can do"},
        {"Convolution: room.wav", "line 1: \"Convolution:\" convolves with an impulse response, which no band can do"},
        {"If: a == 1", "line 1: \"If:\" depends on a condition an import does not evaluate"},
        {"GraphicEQ: 20 -1; 1000 0; 20000 2",
         "line 1: GraphicEQ is not supported yet; only parametric filters are read"},
        {"Preamp: loud", "line 1: a preamp is a number of dB"},
        {"Channel: L\nPreamp: -5 dB\nFilter 1: ON PK Fc 100 Hz Gain 3 dB Q 1",
         "line 2: the preamps of L (-5 dB) and R (0 dB) differ; one output gain cannot play both"},
        // no filter at all, whatever else there is
        {"", noFilter},
        {"# only a comment\n\n", noFilter},
        {"hello there", noFilter},
        {"Preamp: -3 dB\nFilter 1: ON None\nFilter 2: OFF None", noFilter},
        {"Filter 1: ON AP Fc 1000 Hz Q 1", noFilter},
        {std::string (3000, '\0'), noFilter},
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

namespace
{
std::string fixture (const std::string& name)
{
    std::ifstream in (std::string (ORVEQ_APO_FILES) + "/" + name, std::ios::binary);
    EXPECT_TRUE (in.good()) << name;
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

bool printable (const std::string& s)
{
    return std::all_of (s.begin(), s.end(), [] (char c) { return c >= 0x20 && c < 0x7f; });
}
} // namespace

// Files as REW, spinorama, AutoEQ and Equalizer APO's own reference write them
// (tests/apo/SOURCES.tsv): each read to its bands, with a warning for each value brought into
// range, or refused at the line that cannot be honoured.
TEST (ApoText, RealFilesReadOrAreRefusedAtTheirLine)
{
    struct Expected
    {
        int line;
        Type type;
        double freq, gain, q;
    };
    struct Case
    {
        const char* file;
        std::string error;
        int bands;
        double outputDb;
        std::vector<Expected> some; // the band at each index given
        std::vector<std::string> warnings{};
    };
    const Case cases[]{
        // a header of metadata, then seven filters and thirteen unused slots
        {"rew531_filter_types.txt",
         "",
         7,
         0,
         {{10, Type::bell, 100, 3.4, 8.123},
          {11, Type::highCut, 400, 0, 0.7071},
          {12, Type::lowCut, 800, 0, 0.7071},
          {13, Type::lowShelf, 2000, 0, 0.7071},
          {14, Type::highShelf, 3000, 0, 0.7071},
          {16, Type::bell, 12000, 6, 1}}},
        // a free-text header and plus signs
        {"spinorama_adam_t5v_iir-autoeq.txt",
         "",
         9,
         -2.8,
         {{8, Type::bell, 33, 2.55, 0.5}, {9, Type::bell, 7846, -2.51, 0.97}, {16, Type::bell, 5956, -0.5, 3}}},
        // an older AutoEQ result, no preamp, with values past a band's range
        {"autoeq_1more_quad_driver_ParametricEQ.txt",
         "",
         10,
         0,
         {{1, Type::bell, 20, 4.3, 0.81}, {4, Type::bell, 8597, 24, 0.29}, {5, Type::bell, 16679, -24, 0.33}},
         {"line 1: Fc 14 Hz is below 20 Hz; using 20 Hz", "line 4: Gain 25.8 dB is above 24 dB; using 24 dB",
          "line 5: Gain -46.6 dB is below -24 dB; using -24 dB"}},
        {"rew519_adam_t5v_iir-flipflop.txt", "line 22: more than twelve filters", 0, 0, {}},
        {"apo_reference_example.txt",
         "line 1: \"Device:\" limits what follows to a device, which an import cannot know",
         0,
         0,
         {}},
        {"autoeq_akg_k701_GraphicEQ.txt",
         "line 1: GraphicEQ is not supported yet; only parametric filters are read",
         0,
         0,
         {}},
        {"mso_routing.txt", "line 2: \"Copy:\" mixes channels, which no band can do", 0, 0, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto reading = apotext::read (fixture (c.file));
        EXPECT_EQ (reading.error, c.error);
        EXPECT_EQ (reading.warnings, c.warnings);
        ASSERT_EQ (reading.settings.has_value(), c.error.empty());
        if (! reading.settings)
            continue;
        const auto& bands = reading.settings->bands;
        EXPECT_EQ (std::count_if (bands.begin(), bands.end(), [] (const Band& b) { return b.used; }), c.bands);
        EXPECT_DOUBLE_EQ (reading.settings->outputDb, c.outputDb);
        for (const auto& e : c.some)
        {
            const auto at =
                (size_t) (std::find (reading.lines.begin(), reading.lines.end(), e.line) - reading.lines.begin());
            ASSERT_LT (at, bands.size()) << "line " << e.line;
            EXPECT_EQ (bands[at].type, e.type) << e.line;
            EXPECT_DOUBLE_EQ (bands[at].freq, e.freq) << e.line;
            EXPECT_DOUBLE_EQ (bands[at].gain, e.gain) << e.line;
            EXPECT_DOUBLE_EQ (bands[at].q, e.q) << e.line;
        }
    }
}

// The same text in every encoding a user's editor saves reads as the same bands.
TEST (ApoText, EncodingsReadAlike)
{
    const auto plain = apotext::read (fixture ("utf8.txt"));
    ASSERT_TRUE (plain.settings.has_value()) << plain.error;
    EXPECT_EQ (plain.settings->bands[1].type, Type::lowShelf);
    for (const auto* file : {"utf8-bom.txt", "utf16le-bom.txt", "utf16be-bom.txt", "unicode-spaces.txt"})
    {
        SCOPED_TRACE (file);
        const auto reading = apotext::read (fixture (file));
        ASSERT_TRUE (reading.settings.has_value()) << reading.error;
        EXPECT_EQ (reading.settings->bands, plain.settings->bands);
        EXPECT_EQ (reading.settings->outputDb, plain.settings->outputDb);
        EXPECT_EQ (reading.lines, plain.lines);
    }
    // a UTF-16 file's characters past ASCII come out as their UTF-8 bytes, shown escaped
    const char utf16[] = "\xff\xfe"
                         "F\0i\0l\0t\0e\0r\0:\0 \0O\0N\0 \0\xe9\0X\0";
    EXPECT_EQ (apotext::read (std::string_view (utf16, sizeof utf16 - 1)).error,
               "line 1: unknown filter type \"\\xC3\\xA9X\"");
}

// Channel: places the filters after it; a correction per ear loads as Left and Right bands.
TEST (ApoText, ChannelsPlaceTheFiltersAfterThem)
{
    struct Case
    {
        const char* text;
        std::vector<orveq::Place> places;
        std::vector<std::string> warnings;
    };
    const char* pk = "Filter: ON PK Fc 1000 Hz Gain 2 dB Q 1\n";
    const auto with = [&] (std::string s)
    {
        std::string out;
        for (const char c : s)
            out += c == '*' ? std::string (pk) : std::string (1, c);
        return out;
    };
    const Case cases[]{
        {"*Channel: L\n*Channel: R\n*", {orveq::Place::stereo, orveq::Place::left, orveq::Place::right}, {}},
        {"Channel: L R\n*Channel: 1\n*Channel: 2\n*Channel: all\n*",
         {orveq::Place::stereo, orveq::Place::left, orveq::Place::right, orveq::Place::stereo},
         {}},
        {"Channel: 1 2\n*channel: r\n*", {orveq::Place::stereo, orveq::Place::right}, {}},
        {"Channel: 2 C\n*", {orveq::Place::right}, {"line 1: channel C is not in a stereo signal; ignored"}},
        {"Channel: L\nPreamp: -3 dB\n*Channel: R\nPreamp: -3 dB\n*", {orveq::Place::left, orveq::Place::right}, {}},
    };
    for (const auto& c : cases)
    {
        const auto text = with (c.text);
        SCOPED_TRACE (text);
        const auto reading = apotext::read (text);
        ASSERT_TRUE (reading.settings.has_value()) << reading.error;
        EXPECT_EQ (reading.warnings, c.warnings);
        for (size_t i = 0; i < c.places.size(); ++i)
            EXPECT_EQ (reading.settings->bands[i].place, c.places[i]) << i;
        EXPECT_FALSE (reading.settings->bands[c.places.size()].used);
    }
    EXPECT_DOUBLE_EQ (apotext::read (with (cases[4].text)).settings->outputDb, -3);
}

// Every value outside a band's range is brought into it, each with its own line, and the import
// goes on; skipped filters and lines say so too.
TEST (ApoText, ValuesOutOfRangeAreClampedWithAWarningEach)
{
    const auto reading = apotext::read ("Preamp: -20 dB\n"
                                        "Filter 1: ON PK Fc 12 Hz Gain 3 dB Q 0.09\n"
                                        "Filter 2: ON PK Fc 17 Hz Gain -30 dB Q 1\n"
                                        "Filter 3: ON HSC Fc 25000 Hz Gain 4 dB Q 90\n"
                                        "Filter 4: ON AP Fc 300 Hz Q 1\n"
                                        "Filter 5: ON LSC 18 dB Fc 100 Hz Gain 3 dB\n"
                                        "Filter 6: ON LS 6dB Fc 100 Hz Gain 3 dB\n"
                                        "Preamp: -15 dB\n"
                                        "Gain +4\n");
    ASSERT_TRUE (reading.settings.has_value()) << reading.error;
    const std::vector<std::string> expected{
        "line 2: Fc 12 Hz is below 20 Hz; using 20 Hz",
        "line 2: Q 0.09 is below 0.1; using 0.1",
        "line 3: Fc 17 Hz is below 20 Hz; using 20 Hz",
        "line 3: Gain -30 dB is below -24 dB; using -24 dB",
        "line 4: Fc 25000 Hz is above 20000 Hz; using 20000 Hz",
        "line 4: Q 90 is above 40; using 40",
        "line 5: AP (all-pass) changes no magnitude; skipped",
        "line 6: slope 18 dB is above 12 dB; using 12 dB",
        "line 9: \"Gain +4\" is not a filter or a preamp; skipped",
        "line 8: the preamp -35 dB is below -24 dB; using -24 dB",
    };
    EXPECT_EQ (reading.warnings, expected);
    const auto& b = reading.settings->bands;
    EXPECT_EQ (b[0].freq, 20);
    EXPECT_EQ (b[0].q, 0.1);
    EXPECT_EQ (b[1].gain, -24);
    EXPECT_EQ (b[2].freq, 20000);
    EXPECT_EQ (b[2].q, 40);
    EXPECT_DOUBLE_EQ (b[3].q, std::sqrt (0.5)); // the 18 dB slope as 12
    EXPECT_EQ (b[4].type, Type::lowShelf);
    EXPECT_FALSE (b[5].used);
    EXPECT_EQ (reading.settings->outputDb, -24);
    for (const auto& w : reading.warnings)
        EXPECT_TRUE (printable (w)) << w;
}

// A 6 dB/oct shelf is the first-order one, A (s + A) / (A s + 1) with s = j f / f0 and
// A = 10^(gain/40): the cookbook's S = 1/2, whose section's pole and zero cancel.
TEST (ApoText, ASixDbShelfIsTheFirstOrderShelf)
{
    for (const double gain : {-18.0, -6.0, 3.0, 12.0})
        for (const char* form : {"LS 6dB", "LSC 6 dB"})
        {
            const auto reading =
                apotext::read ("Filter: ON " + std::string (form) + " Fc 200 Hz Gain " + std::to_string (gain) + " dB");
            ASSERT_TRUE (reading.settings.has_value()) << reading.error;
            const auto& band = reading.settings->bands[0];
            const double a = std::pow (10.0, gain / 40);
            for (double f = 20; f < 2000; f *= 1.2)
            {
                const std::complex<double> s (0, f / 200);
                const double analog = 20 * std::log10 (std::abs (a * (s + a) / (a * s + 1.0)));
                EXPECT_NEAR (orveq::responseDb (orveq::design (band, 96000), f, 96000), analog, 0.01)
                    << form << " " << gain << " dB at " << f << " Hz";
            }
        }
}

// What it writes reads back as the same bands, bit for bit, on their channels, and writes the
// same text again.
TEST (ApoText, ExportReadsBackBitForBit)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const Type shapes[]{Type::bell,    Type::lowShelf, Type::highShelf, Type::lowCut,
                        Type::highCut, Type::notch,    Type::bandPass};
    const orveq::Place places[]{orveq::Place::stereo, orveq::Place::left, orveq::Place::right};
    for (int round = 0; round < 50; ++round)
    {
        orveq::Bands bands = orveq::idleBands();
        const auto count = (size_t) (1 + random() % orveq::numBands);
        for (size_t i = 0; i < count; ++i)
        {
            auto& b = bands[i];
            b.used = true;
            b.on = random() % 4 != 0;
            b.type = shapes[random() % std::size (shapes)];
            b.place = places[random() % std::size (places)];
            b.freq = 20 * std::pow (1000.0, unit (random));
            b.gain = orveq::hasGain (b.type) ? -24 + 48 * unit (random) : 0.0;
            b.q = 0.1 * std::pow (400.0, unit (random));
            if (round % 2 == 0) // as the parameters hold them
                b.freq = (float) b.freq, b.gain = (float) b.gain, b.q = (float) b.q;
        }
        const double outputDb = -24 + 36 * unit (random);
        const auto text = apotext::write (bands, {}, outputDb);
        const auto reading = apotext::read (text);
        ASSERT_TRUE (reading.settings.has_value()) << reading.error << "\n" << text;
        EXPECT_TRUE (reading.warnings.empty()) << text;
        EXPECT_EQ (reading.settings->bands, bands) << text;
        EXPECT_EQ (reading.settings->outputDb, outputDb) << text;
        EXPECT_EQ (apotext::write (reading.settings->bands, {}, reading.settings->outputDb), text);
    }
}

// Bytes that are no text at all neither crash nor reach a message unescaped: a terminal shows
// what it is told.
TEST (ApoText, HostileBytesGiveOnlyPrintableMessages)
{
    EXPECT_EQ (apotext::read ("Filter 1: ON \x1b[31mXX Fc 1").error, "line 1: unknown filter type \"\\x1B[31mXX\"");
    EXPECT_EQ (apotext::read ("Filter 1: ON PK Fc 1\x07 Hz Gain 1 dB Q 1").error, "line 1: \"1\\x07\" is not a number");
    EXPECT_EQ (apotext::read (std::string (apotext::maxBytes + 1, 'x')).error,
               "larger than 1024 KB, not a correction text");
    std::mt19937 random (3);
    const std::string seeds[]{"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\n",
                              "Channel: L\n",
                              "Preamp: +1 dB\n",
                              "\xff\xfe",
                              "\xfe\xff",
                              "\xef\xbb\xbf"};
    for (int round = 0; round < 2000; ++round)
    {
        std::string bytes = seeds[random() % std::size (seeds)];
        const auto length = random() % 300;
        for (size_t i = 0; i < length; ++i)
            bytes += random() % 3 == 0 ? seeds[random() % std::size (seeds)] : std::string (1, (char) (random() % 256));
        const auto reading = apotext::read (bytes);
        EXPECT_NE (reading.settings.has_value(), ! reading.error.empty());
        EXPECT_TRUE (printable (reading.error)) << reading.error;
        for (const auto& w : reading.warnings)
            ASSERT_TRUE (printable (w)) << w;
    }
}

// In Classic every design stops at 0.45 of the rate: a band above it is named, with Matched as
// the mode that plays it as written.
TEST (ApoText, ClassicNamesBandsAboveWhatTheRateAllows)
{
    const auto reading = apotext::read ("Filter 1: ON PK Fc 1000 Hz Gain 1 dB Q 1\n"
                                        "# a comment\n"
                                        "Filter 2: ON HSC Fc 19900 Hz Gain -3 dB Q 0.7\n");
    ASSERT_TRUE (reading.settings.has_value());
    EXPECT_EQ (
        apotext::classicWarnings (reading, 44100),
        std::vector<std::string>{"line 3: Fc 19900 Hz is above 0.45 of the sample rate of 44100 Hz; Classic plays "
                                 "it at 19845 Hz, Matched plays it as written"});
    EXPECT_TRUE (apotext::classicWarnings (reading, 48000).empty());

    EQProcessor p;
    p.prepareToPlay (44100, 512);
    std::vector<std::string> warnings;
    const std::string text = "Filter 1: ON PK Fc 20000 Hz Gain 1 dB Q 1\nFilter 2: ON PK Fc 9 Hz Gain 1 dB Q 1";
    EXPECT_EQ (p.importApo (text, &warnings), "");
    EXPECT_EQ (warnings, (std::vector<std::string>{"line 2: Fc 9 Hz is below 20 Hz; using 20 Hz",
                                                   "line 1: Fc 20000 Hz is above 0.45 of the sample rate of 44100 Hz; "
                                                   "Classic plays it at 19845 Hz, Matched plays it as written"}));
    p.params.phase().setValueNotifyingHost (p.params.phase().convertTo0to1 (1.0f)); // Matched
    EXPECT_EQ (p.importApo (text, &warnings), "");
    EXPECT_EQ (warnings, std::vector<std::string>{"line 2: Fc 9 Hz is below 20 Hz; using 20 Hz"});
    p.releaseResources();
}

// A refused text changes nothing: not the bands, the output, the preset or the history.
TEST (ApoText, RefusalsLeaveTheSettingAsItWas)
{
    std::string thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen += "Filter " + std::to_string (i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    const std::string texts[]{thirteen,
                              "",
                              "# comments only\n",
                              "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nInclude: more.txt",
                              "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\nGraphicEQ: 20 0; 20000 0",
                              "Channel: R\nPreamp: -2 dB\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1",
                              fixture ("rew519_adam_t5v_iir-flipflop.txt")};
    EQProcessor p;
    p.loadPreset (7);
    const auto before = p.settings();
    const float output = p.params.rawOutput();
    const bool canUndo = p.history.canUndo();
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substr (0, 60));
        std::vector<std::string> warnings;
        EXPECT_NE (p.importApo (text, &warnings), "");
        EXPECT_EQ (p.settings(), before);
        EXPECT_EQ (p.params.rawOutput(), output);
        EXPECT_EQ (p.preset.load(), 7);
        EXPECT_EQ (p.history.canUndo(), canUndo);
    }
}
