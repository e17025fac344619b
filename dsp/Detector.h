#pragma once

#include "Band.h"
#include "Cascade.h"
#include "Pair.h"

namespace orveq
{
// A dynamic band's level detector, run on the audio thread: the listen band-pass around the band
// (b1 is 0 and b2 is -b0) on each channel, and the envelope of its output's power. A rise in power
// is followed with the attack time; in a fall the envelope lets go toward the power's mean over
// about two periods of the band's frequency with the release time. A tone's own ripple thus
// chooses neither.
struct Detector
{
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
    Pair z1{}, z2{}; // a lane per channel
    Pair rise{}, mean{}, envelope{};
    // The envelope where the updates inside a chunk read it, when the detector runs ahead of them.
    static constexpr int maxMarks = maxChunk / updateGrid - 1;
    Pair marks[maxMarks]{};
    double meanK = 1.0, attack = 0.0, release = 0.0; // per-sample shares of a change
    Place place = Place::stereo;                     // taken on the grid, so that it holds for a whole chunk
};

// Runs `count` detectors over n samples of the input x, each on its own place of it (a detector on
// one signal has it in the first lane and 0 in the second), side by side so that their recursions
// overlap; `wide` where the machine has AVX and FMA, which round differently. With `ahead`, each
// notes its envelope where the updates at its starts will read it.
void detect (bool wide, Detector* const* detectors, const Place* places, int count, const Pair* x, int n,
             const Stretches& ahead);
} // namespace orveq
