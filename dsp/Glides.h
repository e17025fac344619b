#pragma once

#include "Band.h"
#include "Vectors.h"

#include <algorithm>
#include <cmath>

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

// A field of as many consecutive bands as V has lanes, a lane each: built in registers, as a
// vector load of values just stored one by one would wait for the stores.
template <class V> [[gnu::always_inline]] inline V fieldOf (const Band* bands, double Band::*field)
{
    if constexpr (lanes<V> == 2)
        return V{bands[0].*field, bands[1].*field};
    else
        return V{bands[0].*field, bands[1].*field, bands[2].*field, bands[3].*field};
}

template <class V> [[gnu::always_inline]] inline void setField (Band* bands, double Band::*field, const V& v)
{
    for (int l = 0; l < lanes<V>; ++l)
        bands[l].*field = v[l];
}

// One step of the bands' frequency, Q and gain toward their targets by the share k: frequency and
// Q geometrically, on their logarithms, which are kept beside the bands. Returns whether any
// still moves. Inline, as the control step calls it at every update.
inline bool glideBands (bool wide, Band* current, const Band* target, double* logFreq, double* logQ,
                        const double* targetLogFreq, const double* targetLogQ, double glideK)
{
    // Frequency, Q and gain in lanes, a band each. Frequency and Q glide geometrically, in the log
    // domain; a value within glideSnap of its goal takes it. Exponentials are taken only in
    // vectors where something still moves.
    bool gliding = false;
    inVectors (
        wide, [&]<class V>() __attribute__ ((always_inline)) {
            using Mask = decltype (V{} < V{});
            const auto near = [](const V& a, const V& b) __attribute__ ((always_inline))
            {
                return (a - b < glideSnap) & (b - a < glideSnap);
            };
            Mask moving{};
            for (int k = 0; k < numBands; k += lanes<V>)
            {
                Band* const c = current + k;
                const Band* const t = target + k;
                const V g = fieldOf<V> (c, &Band::gain), goal = fieldOf<V> (t, &Band::gain);
                const V step = g + (goal - g) * glideK;
                const Mask snap = near (goal, step);
                setField (c, &Band::gain, g == goal ? g : snap ? goal : step);
                moving |= ~snap;
                const auto geometric = [&](double* log, const double* goalLog, double Band::*field)
                    __attribute__ ((always_inline))
                {
                    const V l = load<V> (log + k), lGoal = load<V> (goalLog + k);
                    const V lStep = l + (lGoal - l) * glideK;
                    const Mask lSnap = near (lStep, lGoal);
                    store (log + k, lSnap ? lGoal : lStep);
                    const auto settledValue = [&]() __attribute__ ((always_inline))
                    {
                        return l == lGoal ? fieldOf<V> (c, field) : fieldOf<V> (t, field);
                    };
                    if (! anyLane (~lSnap))
                        setField (c, field, settledValue());
                    else
                    {
                        V e = lStep;
                        expLanes (e);
                        setField (c, field, anyLane (lSnap) ? (lSnap ? settledValue() : e) : e);
                        moving |= ~lSnap;
                    }
                };
                geometric (logFreq, targetLogFreq, &Band::freq);
                geometric (logQ, targetLogQ, &Band::q);
            }
            gliding = anyLane (moving);
        });
    return gliding;
}
} // namespace orveq
