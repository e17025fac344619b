#include "dsp/Presets.h"

#include <gtest/gtest.h>

#include <string>

using namespace orveq;

TEST (Presets, EveryPresetSharesTheSlotLayout)
{
    const char* groups[]{"Drums", "Bass", "Vocals", "Instruments", "Mix bus", "Creative"};
    const auto& table = presets();
    for (int i = 0; i < numPresets; ++i)
    {
        const Preset& p = table[(size_t) i];
        SCOPED_TRACE (p.name);
        EXPECT_STREQ (p.category, groups[i / 6]);
        const Type shapes[]{Type::lowCut, Type::lowShelf, Type::bell, Type::bell, Type::highShelf, Type::highCut};
        for (int s = 0; s < numBands; ++s)
        {
            const Band& b = p.bands[(size_t) s];
            EXPECT_TRUE (b.on);
            EXPECT_EQ (b.place, Place::stereo);
            EXPECT_EQ (b.slope, 12);
            if (s >= 6)
            {
                EXPECT_EQ (b, (Band{defaultFreq (s), 0, 0.707, true, false, Type::bell, 12, Place::stereo}));
                continue;
            }
            EXPECT_EQ (b.type, shapes[s]);
            EXPECT_EQ (b.q, s == 2 || s == 3 ? 1.0 : 0.707);
            // cuts are always in use; shelves and bells only when they boost or cut
            EXPECT_EQ (b.used, s == 0 || s == 5 || b.gain != 0) << "slot " << s;
        }
        EXPECT_EQ (p.bands[1].freq, 100.0);
        EXPECT_EQ (p.bands[4].freq, 10000.0);
        EXPECT_EQ (p.bands[0].gain, 0.0);
        EXPECT_EQ (p.bands[5].gain, 0.0);
    }
}

TEST (Presets, NumbersOfSelectedPresets)
{
    struct Case
    {
        int index;
        const char* name;
        double lowCut, lowShelf, bellA, bellAGain, bellB, bellBGain, highShelf, highCut, output;
    };
    const Case cases[]{
        {0, "Kick Weight", 25, 3, 300, -3, 3500, 2, -1, 19000, -2},
        {9, "Bass Presence", 30, 0, 250, -2, 1800, 3, 0, 16000, -2},
        {11, "Low End Cleanup", 45, -2, 180, -2, 1500, 1, 0, 18000, 0},
        {16, "Gentle Sibilance", 75, 0, 400, -1, 6500, -4, -1, 17000, 0},
        {23, "Pad Warmth", 40, 2, 350, 1, 4500, -2, -2, 14000, -2},
        {25, "Low Mid Space", 20, 0, 300, -1.5, 2500, 0.5, 0, 20000, 0},
        {28, "Sub Control", 30, -1, 150, -1, 2500, 0, 0, 20000, 0},
        {29, "Dark Balance", 20, 0.5, 500, 0, 3500, -1, -2, 16000, 0},
        {30, "Telephone", 450, -3, 1000, 3, 2500, 2, -6, 3500, -3},
        {34, "Air Texture", 2500, -12, 4000, 2, 8500, 3, 6, 19000, -5},
        {35, "Dub Shadow", 80, 3, 350, -2, 2500, -4, -8, 4200, -3},
    };
    for (const auto& c : cases)
    {
        const Preset& p = presets()[(size_t) c.index];
        SCOPED_TRACE (c.name);
        EXPECT_STREQ (p.name, c.name);
        EXPECT_EQ (p.bands[0].freq, c.lowCut);
        EXPECT_EQ (p.bands[1].gain, c.lowShelf);
        EXPECT_EQ (p.bands[2].freq, c.bellA);
        EXPECT_EQ (p.bands[2].gain, c.bellAGain);
        EXPECT_EQ (p.bands[3].freq, c.bellB);
        EXPECT_EQ (p.bands[3].gain, c.bellBGain);
        EXPECT_EQ (p.bands[4].gain, c.highShelf);
        EXPECT_EQ (p.bands[5].freq, c.highCut);
        EXPECT_EQ (p.output, c.output);
    }

    // "Bass Presence" uses only its cuts and two bells
    const auto& bp = presets()[9].bands;
    EXPECT_TRUE (bp[0].used && bp[2].used && bp[3].used && bp[5].used);
    EXPECT_FALSE (bp[1].used || bp[4].used);
}

TEST (Presets, NamesAreUniqueAndTheTableIsBuiltOnce)
{
    EXPECT_EQ (&presets(), &presets());
    for (int i = 0; i < numPresets; ++i)
        for (int j = i + 1; j < numPresets; ++j)
            EXPECT_NE (std::string (presets()[(size_t) i].name), presets()[(size_t) j].name);
}
