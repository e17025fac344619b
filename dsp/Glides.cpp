#include "Glides.h"

#include "Vectors.h"

#include <cmath>

namespace orveq
{
namespace
{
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
} // namespace

bool glideBands (bool wide, Band* current, const Band* target, double* logFreq, double* logQ,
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
