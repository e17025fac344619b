#pragma once

#include "Band.h"

#include <algorithm>

// How values move toward their goals: the per-sample one-pole schedules of levels, mixes and
// gains, and the control-rate glides of the bands' settings and of the dynamics. Audio thread.
namespace orveq
{
// Glides closer than this to their target land on it, so a settled band needs no further redesign.
inline constexpr double glideSnap = 1e-12;

// The per-sample one-pole glide of `value` toward `goal` over n samples, as applied sample by
// sample. Returns true when the value has settled and the whole schedule is one constant.
inline bool settledAt (double value, double goal, double smooth)
{
    return value + (goal - value) * smooth == value;
}

inline bool schedule (double* out, int n, double& value, double goal, double smooth)
{
    if (settledAt (value, goal, smooth))
    {
        std::fill (out, out + n, value);
        return true;
    }
    for (int k = 0; k < n; ++k)
    {
        out[k] = value;
        value += (goal - value) * smooth;
    }
    return false;
}

// One control-rate step of `value` toward `goal` by the share k; returns whether it still moves.
inline bool glideStep (double& value, double goal, double k)
{
    if (value == goal)
        return false;
    value += (goal - value) * k;
    if (std::abs (goal - value) < glideSnap)
    {
        value = goal;
        return false;
    }
    return true;
}

// One step of the bands' frequency, Q and gain toward their targets by the share k: frequency and
// Q geometrically, on their logarithms, which are kept beside the bands. Returns whether any
// still moves.
bool glideBands (bool wide, Band* current, const Band* target, double* logFreq, double* logQ,
                 const double* targetLogFreq, const double* targetLogQ, double k);
} // namespace orveq
