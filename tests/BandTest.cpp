/*
 * Pins how a band record is built from raw parameter floats and what its lookup helpers answer.
 * One test feeds out-of-range and fractional values through bandFromRaw, the rest check names,
 * idle slot frequencies, slopes, equality and shape traits. Enum values double as table indices
 * here, so reordering an enum breaks several tests at once.
 */
#include "dsp/Band.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orveq;

TEST (Band, RawParameterValuesMapToARecord)
{
    struct Case
    {
        float type, slope, place, on;
        Type wantType;
        int wantSlope;
        Place wantPlace;
        bool wantOn;
    };
    // Fractions are cut off and the result is held to the table: type 9.7 ends at the last entry,
    // index 7, 3.99 gives index 3, and slope 5.9 gives index 5, which is 48. The on switch needs
    // more than 0.5, so 0.5 itself is off.
    const Case cases[]{
        {9.7f, 5.9f, 4.0f, 1.0f, Type::tiltShelf, 48, Place::right, true},
        {-0.4f, 2.0f, 0.0f, 0.5f, Type::bell, 18, Place::stereo, false},
        {3.99f, 0.0f, 2.9f, 0.51f, Type::lowCut, 6, Place::side, true},
        {5.0f, 3.0f, 7.0f, 0.0f, Type::notch, 24, Place::right, false},
        {-3.0f, -1.0f, -1.0f, -1.0f, Type::bell, 6, Place::stereo, false},
    };
    for (const auto& c : cases)
    {
        const Band b = bandFromRaw (440.5f, -3.25f, 2.5f, c.on, 1.0f, c.type, c.slope, c.place);
        EXPECT_EQ (b.type, c.wantType) << c.type;
        EXPECT_EQ (b.slope, c.wantSlope) << c.slope;
        EXPECT_EQ (b.place, c.wantPlace) << c.place;
        EXPECT_EQ (b.on, c.wantOn) << c.on;
        EXPECT_TRUE (b.used);
        // These inputs are exact in binary, so widening float to double loses nothing and exact
        // comparison holds.
        EXPECT_EQ (b.freq, 440.5);
        EXPECT_EQ (b.gain, -3.25);
        EXPECT_EQ (b.q, 2.5);
    }
    EXPECT_FALSE (bandFromRaw (1000, 0, 1, 1, 0.5f, 0, 1, 0).used);
}

TEST (Band, NamesComeFromTheTables)
{
    const char* types[]{"Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch", "Band Pass", "Tilt Shelf"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ (typeName (static_cast<Type> (i)), types[i]);
    const char* places[]{"Stereo", "Mid", "Side", "Left", "Right"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ (placeName (static_cast<Place> (i)), places[i]);
}

TEST (Band, DefaultSlotFrequenciesSpan30HzTo18kHz)
{
    // Slot i sits at 30 * 600^((i + 0.5) / 12), the middle of its twelfth of the logarithmic
    // range, so slot 0 is 30 * 1.3054 = 39.163 Hz.
    const double expected[]{39.163,  66.741,   113.737,  193.827,  330.315,  562.912,
                            959.297, 1634.804, 2785.983, 4747.784, 8091.026, 13788.474};
    const Bands idle = idleBands();
    for (int i = 0; i < numBands; ++i)
    {
        EXPECT_NEAR (defaultFreq (i), expected[i], 5e-4);
        EXPECT_EQ (idle[(size_t) i].freq, defaultFreq (i));
        EXPECT_FALSE (idle[(size_t) i].used);
        EXPECT_TRUE (idle[(size_t) i].on);
    }
    // consecutive slots are one equal ratio apart
    EXPECT_NEAR (defaultFreq (11) / defaultFreq (0), std::pow (600.0, 11.0 / 12.0), 1e-9);
    EXPECT_EQ (Band{}.freq, 1000.0);
}

TEST (Band, SlopeIndexFindsTableValuesOnly)
{
    EXPECT_EQ (slopeIndex (6), 0);
    EXPECT_EQ (slopeIndex (36), 4);
    EXPECT_EQ (slopeIndex (48), 5);
    EXPECT_EQ (slopeIndex (30), -1);
}

TEST (Band, EqualityComparesAllFields)
{
    Band a, b;
    EXPECT_EQ (a, b);
    b.place = Place::mid;
    EXPECT_NE (a, b);
    // Puts place back, so the next inequality rests on the on field alone.
    b = a;
    b.on = false;
    EXPECT_NE (a, b);
}

TEST (Band, ShapeTraits)
{
    struct Case
    {
        Type type;
        bool gain, cut, qHandles;
    };
    const Case cases[]{
        {Type::bell, true, false, true},       {Type::lowShelf, true, false, false},
        {Type::highShelf, true, false, false}, {Type::lowCut, false, true, false},
        {Type::highCut, false, true, false},   {Type::notch, false, false, true},
        {Type::bandPass, false, false, true},  {Type::tiltShelf, true, false, false},
    };
    // A new type without a row here fails to compile.
    static_assert (std::size (cases) == numTypes);
    for (const auto& c : cases)
    {
        EXPECT_EQ (hasGain (c.type), c.gain) << typeName (c.type);
        EXPECT_EQ (isCut (c.type), c.cut) << typeName (c.type);
        EXPECT_EQ (hasQHandles (c.type), c.qHandles) << typeName (c.type);
    }
}
