#include "Detector.h"

#include "Vectors.h"

namespace orveq
{
namespace
{
// A vector of one value of the detectors from `first` on, a Pair each from get (detector, index).
template <class V, class Get> [[gnu::always_inline]] inline V gather (Detector* const* group, int first, Get&& get)
{
    constexpr int per = (int) (sizeof (V) / sizeof (Pair));
    Pair pairs[per];
    for (int d = 0; d < per; ++d)
        pairs[d] = get (*group[first + d], first + d);
    return joined<V> (pairs);
}

// What gather takes of each detector: a filter state, whose second lane waits while the band is
// on one signal; an envelope's two lanes; a value for both lanes.
inline auto stateOf (const Place* places, Pair Detector::*field)
{
    return [places, field] (const Detector& det, int at) {
        return places[at] == Place::stereo ? det.*field : Pair{(det.*field)[0], 0.0};
    };
}
inline auto pairOf (Pair Detector::*field)
{
    return [field] (const Detector& det, int) { return det.*field; };
}
template <class Value> auto bothLanes (Value value)
{
    return [value] (const Detector& det, int) { return Pair{} + value (det); };
}

// Dynamic bands' detectors over n samples of their inputs, side by side so that their recursions
// overlap. A band on one signal has it in the first lane and 0 in the second. Each of the G
// vectors V holds the two channels of as many detectors as fit.
// mulAdd (a, b, c) is a * b + c, rounded once or twice as the caller's vectors allow.
template <class V, int G, class MulAdd>
[[gnu::always_inline]] inline void detectLanes (Detector* const* group, const Place* places, const Pair* const* inputs,
                                                int n, const Stretches& ahead, MulAdd mulAdd)
{
    constexpr int per = (int) (sizeof (V) / sizeof (Pair));
    // the filter's coefficients are kept negated where that saves a negation per sample
    V z1[G], z2[G], rise[G], mean[G], e[G], b0[G], nb0[G], na1[G], na2[G], meanK[G], up[G], down[G];
#pragma GCC unroll 4
    for (int j = 0; j < G; ++j)
    {
        z1[j] = gather<V> (group, j * per, stateOf (places, &Detector::z1));
        z2[j] = gather<V> (group, j * per, stateOf (places, &Detector::z2));
        rise[j] = gather<V> (group, j * per, pairOf (&Detector::rise));
        mean[j] = gather<V> (group, j * per, pairOf (&Detector::mean));
        e[j] = gather<V> (group, j * per, pairOf (&Detector::envelope));
        b0[j] = gather<V> (group, j * per, bothLanes ([] (const Detector& det) { return det.b0; }));
        nb0[j] = -b0[j];
        na1[j] = gather<V> (group, j * per, bothLanes ([] (const Detector& det) { return -det.a1; }));
        na2[j] = gather<V> (group, j * per, bothLanes ([] (const Detector& det) { return -det.a2; }));
        meanK[j] = gather<V> (group, j * per, bothLanes ([] (const Detector& det) { return det.meanK; }));
        up[j] = gather<V> (group, j * per, bothLanes ([] (const Detector& det) { return det.attack; }));
        down[j] = gather<V> (group, j * per, bothLanes ([] (const Detector& det) { return det.release; }));
    }
    int k = 0;
    for (int m = 1; m <= ahead.count; ++m)
    {
        const int end = m < ahead.count ? ahead.starts[m] : n;
        for (; k < end; ++k)
        {
#pragma GCC unroll 4
            for (int j = 0; j < G; ++j)
            {
                V x;
                if constexpr (per == 1)
                    x = inputs[j][k];
                else
                    x = __builtin_shufflevector (inputs[2 * j][k], inputs[2 * j + 1][k], 0, 1, 2, 3);
                const V y = mulAdd (b0[j], x, z1[j]);
                z1[j] = mulAdd (na1[j], y, z2[j]);
                z2[j] = mulAdd (na2[j], y, nb0[j] * x);
                const V power = y * y;
                rise[j] = mulAdd (power - rise[j], up[j], rise[j]);
                mean[j] = mulAdd (power - mean[j], meanK[j], mean[j]);
                const V fall = mulAdd (mean[j] - e[j], down[j], e[j]);
                e[j] = rise[j] > fall ? rise[j] : fall;
            }
        }
        if (m < ahead.count)
#pragma GCC unroll 4
            for (int j = 0; j < G; ++j)
            {
                V mark = e[j];
                flush (mark);
                for (int d = 0; d < per; ++d)
                    group[j * per + d]->marks[m - 1] = part (mark, d);
            }
    }
#pragma GCC unroll 4
    for (int j = 0; j < G; ++j)
    {
        for (V* v : {&z1[j], &z2[j], &rise[j], &mean[j], &e[j]})
            flush (*v);
        for (int d = 0; d < per; ++d)
        {
            Detector& det = *group[j * per + d];
            const Pair f1 = part (z1[j], d), f2 = part (z2[j], d);
            const bool both = places[j * per + d] == Place::stereo;
            det.z1 = both ? f1 : Pair{f1[0], det.z1[1]};
            det.z2 = both ? f2 : Pair{f2[0], det.z2[1]};
            det.rise = part (rise[j], d);
            det.mean = part (mean[j], d);
            det.envelope = part (e[j], d);
        }
    }
}

template <int G>
void detectGroup (Detector* const* group, const Place* places, const Pair* const* inputs, int n, const Stretches& ahead)
{
    detectLanes<Pair, G> (group, places, inputs, n, ahead, [] (Pair a, Pair b, Pair c) { return a * b + c; });
}

#if defined(__x86_64__)
// 2G detectors, with fused multiply-adds.
template <int G>
[[gnu::target ("avx,fma")]] void detectGroupWide (Detector* const* group, const Place* places,
                                                  const Pair* const* inputs, int n, const Stretches& ahead)
{
    detectLanes<Quad, G> (group, places, inputs, n, ahead,
                          [] (Quad a, Quad b, Quad c) [[gnu::always_inline]]
                          { return __builtin_ia32_vfmaddpd256 (a, b, c); });
}
#endif
} // namespace

void detect (bool wide, Detector* const* group, const Place* places, int count, const Pair* x, int n,
             const Stretches& ahead)
{
    if (count == 0)
        return;
    // each placement's signal, made once for every detector on it
    Pair signals[numPlaces][maxChunk];
    bool made[numPlaces]{};
    const Pair* inputs[numBands];
    for (int j = 0; j < count; ++j)
    {
        const auto p = static_cast<int> (places[j]);
        if (places[j] == Place::stereo)
            inputs[j] = x;
        else
        {
            if (! made[p])
                for (int k = 0; k < n; ++k)
                    signals[p][k] = Pair{placed (x[k], places[j]), 0.0};
            made[p] = true;
            inputs[j] = signals[p];
        }
    }
    int j = 0;
#if defined(__x86_64__)
    if (wide)
    {
        for (; j + 4 <= count; j += 4)
            detectGroupWide<2> (group + j, places + j, inputs + j, n, ahead);
        if (count - j >= 2)
        {
            detectGroupWide<1> (group + j, places + j, inputs + j, n, ahead);
            j += 2;
        }
    }
#else
    (void) wide;
#endif
    for (; j + 4 <= count; j += 4)
        detectGroup<4> (group + j, places + j, inputs + j, n, ahead);
    switch (count - j)
    {
        case 3:
            detectGroup<3> (group + j, places + j, inputs + j, n, ahead);
            break;
        case 2:
            detectGroup<2> (group + j, places + j, inputs + j, n, ahead);
            break;
        case 1:
            detectGroup<1> (group + j, places + j, inputs + j, n, ahead);
            break;
        default:
            break;
    }
}
} // namespace orveq
