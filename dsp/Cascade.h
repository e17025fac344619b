#pragma once

#include "Band.h"
#include "Design.h"
#include "Pair.h"

// Filter sections in series over a chunk of samples: the two channels of a band side by side in a
// Pair's lanes, several sections in flight at once, and where the coefficients change inside the
// chunk, each stretch with its own. Audio thread; nothing here allocates.
namespace orveq
{
// Levels at or below this are silent: the band or mix is skipped there.
inline constexpr double silentLevel = 1e-6;
// Levels settle a few ulps below 1; closer than this the dry share is far below the audible floor.
inline constexpr double fullLevel = 1.0 - 1e-12;

inline constexpr int updateGrid = 16;  // samples per control-rate update
inline constexpr int maxChunk = 128;   // samples processed in one pass
inline constexpr int maxSections = 12; // a band's most: a matched 48 dB/oct cut

// One transposed direct form II section: its coefficients with its state.
struct Stage : Coeff
{
    double z1 = 0.0, z2 = 0.0;

    // Takes new coefficients and keeps the state.
    void set (const Coeff& c) { static_cast<Coeff&> (*this) = c; }

    const Coeff& coeff() const { return *this; }
};

// Where a chunk's coefficients change: stretch e begins at sample starts[e]. The updates on the
// grid fall inside a chunk.
struct Stretches
{
    static constexpr int most = maxChunk / updateGrid + 1;
    int count = 1;
    int starts[most]{};
};

// A section queued for a plain cascade: its coefficients, and the stages its state belongs to (b is
// null for mono). Across stretches it takes early[e] in every stretch but the last, its own
// coefficients in the last. Nothing in it is initialised by default, so that a chunk's queue costs
// nothing until it is filled.
struct Queued
{
    const Coeff* c;
    Pair z1, z2;
    Stage* a;
    Stage* b;
    const Coeff* early;
};

inline Queued queued (Stage& a, Stage* b, const Coeff* early = nullptr)
{
    return {&a.coeff(), Pair{a.z1, b != nullptr ? b->z1 : 0.0}, Pair{a.z2, b != nullptr ? b->z2 : 0.0}, &a, b, early};
}

// Runs the sections in series over buf; `wide` where the machine has AVX. Leaves the states in
// their stages, flushed.
void runCascade (bool wide, Pair* buf, int n, Queued* sections, int count, const Stretches& stretches = {});

// The one signal of a stereo pair that a band placed on mid, side, left or right works on.
inline double placed (Pair v, Place place)
{
    return place == Place::left    ? v[0]
           : place == Place::right ? v[1]
           : place == Place::mid   ? (v[0] + v[1]) * 0.5
                                   : (v[0] - v[1]) * 0.5;
}

// Runs m sections of one band over n samples of y and mixes by the per-sample levels; st holds
// the first channel's stages, then maxSections of the second's.
void applyBand (bool wide, Stage* st, int m, Place place, Pair* y, const double* lam, int n);
} // namespace orveq
