#pragma once

#include "Band.h"
#include "Phase.h"

#include <array>

namespace orveq
{
// The gain that keeps the loudness of pink noise through the bands as it was without them: the
// bands' power response as the phase mode realises it (the classic sections, or the prototypes
// the matched sections and the linear kernels follow), weighted by the K-weighting of loudness
// meters and averaged over a logarithmic grid, where pink noise has equal power. A function of the
// bands alone, so that it is the same in every run; the dynamics are left out. On two channels
// the noise is taken as uncorrelated in each, with equal power, through the bands' placements.
// Allocates nothing and takes no lock: the audio thread calls it when the bands change.
class AutoGain
{
public:
    // 1/48 octave from 20 Hz to 20 kHz (or to 0.475 of a lower rate): a Q 40 bell spans two points.
    static constexpr int points = 480;
    // The compensation is held within this many dB either way.
    static constexpr double limitDb = 24.0;

    explicit AutoGain (double sampleRate = 48000.0) { prepare (sampleRate); }
    void prepare (double sampleRate);

    // The compensation in dB for the bands (their gains as heard), `stereo` false where one
    // channel runs and every band acts on it.
    double compensationDb (const Bands& bands, Phase phase, bool stereo);

    // The pink, K-weighted power ratio of the bands, 1 for none; the compensation is its inverse.
    double powerRatio (const Bands& bands, Phase phase, bool stereo);

private:
    double rate = 0.0;
    std::array<double, points> squared{}; // each point's frequency squared
    std::array<double, points> warped{};  // and its bilinear image's, tan (pi f / rate) squared
    std::array<double, points> weight{};  // its weight, of `total`
    double total = 1.0;
    // The bands' 2x2 matrix of magnitudes from left and right to left and right at each point, and
    // one band's magnitude (its power first).
    std::array<std::array<double, points>, 4> matrix{};
    std::array<double, points> gain{};
};
} // namespace orveq
