#include "Engine.h"

#include "Pair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace orveq
{
namespace
{
// Both channels of a band share coefficients and run side by side in the two lanes of a Pair.

constexpr double silentLevel = 1e-6;
// Levels settle a few ulps below 1; closer than this the dry share is far below the audible floor.
constexpr double fullLevel = 1.0 - 1e-12;
// Glides closer than this to their target land on it, so a settled band needs no further redesign.
constexpr double glideSnap = 1e-12;

double linearGain (double db)
{
    return std::pow (10.0, std::clamp (std::isnan (db) ? 0.0 : db, -24.0, 24.0) / 20.0);
}

// Narrowing turns what lies beyond float's range into infinity. Finite input gets there only
// through extreme settings (a dozen resonant shelves at full gain pass 800 dB), and is held at
// the largest float instead. A NaN sample stays what it is.
Pair withinFloat (Pair v)
{
    return clampPair (v, (double) std::numeric_limits<float>::max());
}

// A state below the flush level becomes 0, and so does NaN or infinity, which non-finite input
// would otherwise leave in the recursion for good. Runs once per section and run of samples.
// Takes the vector by reference: an AVX vector passed by value would change the calling convention.
template <class V> [[gnu::always_inline]] inline void flush (V& z)
{
    using Bits = decltype (z > z);
    const V magnitude = (V) ((Bits) z & std::numeric_limits<long long>::max());
    z = (V) ((Bits) z & ((magnitude >= 1e-25) & (magnitude <= std::numeric_limits<double>::max())));
}

#if defined(__x86_64__)
// Four lanes where the machine has AVX: the two channels of two cascade sections or of two
// detectors, or four control values. They are passed only by reference or to functions that are
// always inlined, so the AVX calling convention never matters.
using Quad = double __attribute__ ((vector_size (32)));
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Non-positive or non-finite values would turn the logarithmic glides into NaN for good;
// they are taken at the design's own floors instead.
Band sanitised (Band b)
{
    if (! (b.freq > 0.0))
        b.freq = 10.0;
    b.freq = std::min (b.freq, 1e9); // far above any design's limit, and finite
    if (! (b.q > 0.0))
        b.q = 0.05;
    b.q = std::min (b.q, 1e9);
    if (! std::isfinite (b.gain))
        b.gain = 0.0;
    return b;
}

// The per-sample one-pole glide of `value` toward `goal` over n samples, as applied sample by
// sample. Returns true when the value has settled and the whole schedule is one constant.
bool settledAt (double value, double goal, double smooth)
{
    return value + (goal - value) * smooth == value;
}

bool schedule (double* out, int n, double& value, double goal, double smooth)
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

using Stretches = Engine::Stretches;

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

Queued queued (Stage& a, Stage* b, const Coeff* early = nullptr)
{
    return {&a.coeff(), Pair{a.z1, b != nullptr ? b->z1 : 0.0}, Pair{a.z2, b != nullptr ? b->z2 : 0.0}, &a, b, early};
}

// A vector V made of as many pairs as it holds, in order.
template <class V> [[gnu::always_inline]] inline V joined (const Pair* pairs)
{
    if constexpr (sizeof (V) == sizeof (Pair))
        return pairs[0];
    else
        return __builtin_shufflevector (pairs[0], pairs[1], 0, 1, 2, 3);
}

// The d-th pair of a vector V.
template <class V> [[gnu::always_inline]] inline Pair part (V v, int d)
{
    if constexpr (sizeof (V) == sizeof (Pair))
        return v;
    else
        return d == 0 ? __builtin_shufflevector (v, v, 0, 1) : __builtin_shufflevector (v, v, 2, 3);
}

// Drives a wavefront of G sections in series over n samples: step (t, edge) moves section j on
// to sample t - j, edge when some section has no sample there, so that G independent recursions
// are in flight instead of one. Across stretches, take (r, e) gives section r the coefficients of
// stretch e just before it reaches the stretch's first sample.
template <int G, bool across, class Take, class Step>
[[gnu::always_inline]] inline void wavefront (int n, const Stretches& stretches, Take&& take, Step&& step)
{
    int t = 0;
    if constexpr (across)
        for (int e = 1; e < stretches.count; ++e)
        {
            // stretches but the last are at least G samples long, so their starts are in order
            const int start = stretches.starts[e];
            for (; t < std::min (start, G - 1); ++t)
                step (t, true);
            for (; t < start; ++t)
                step (t, false);
            // section r reaches the stretch at step start + r
            const bool edge = start < G - 1 || start + G - 1 >= n;
#pragma GCC unroll 8
            for (int r = 0; r < G; ++r, ++t)
            {
                take (r, e);
                step (t, edge);
            }
        }
    for (; t < G - 1; ++t)
        step (t, true);
    for (; t < n; ++t)
        step (t, false);
    for (; t < n + G - 1; ++t)
        step (t, true);
}

// The coefficients section j of a queue has in stretch e.
template <bool across> const Coeff& coeffIn (const Queued& q, int e, const Stretches& stretches)
{
    return across && e + 1 < stretches.count ? q.early[e] : *q.c;
}

// Runs G sections in series over buf, each section's samples passing through buf on the way to
// the next. Coefficients and states are held in plain locals so that they stay in registers.
template <int G, bool across> void staggered (Pair* buf, int n, Queued* sections, const Stretches& stretches)
{
    double b0[G], b1[G], b2[G], a1[G], a2[G];
    Pair z1[G], z2[G];
    const auto take = [&] (int j, int e)
    {
        const Coeff& c = coeffIn<across> (sections[j], e, stretches);
        b0[j] = c.b0;
        b1[j] = c.b1;
        b2[j] = c.b2;
        a1[j] = c.a1;
        a2[j] = c.a2;
    };
#pragma GCC unroll 4
    for (int j = 0; j < G; ++j)
    {
        take (j, 0);
        z1[j] = sections[j].z1;
        z2[j] = sections[j].z2;
    }
    wavefront<G, across> (n, stretches, take,
                          [&] (int t, bool edge)
                          {
#pragma GCC unroll 4
                              for (int j = 0; j < G; ++j)
                              {
                                  const int k = t - j;
                                  if (! edge || (k >= 0 && k < n))
                                  {
                                      const Pair x = buf[k];
                                      const Pair y = b0[j] * x + z1[j];
                                      z1[j] = (b1[j] * x + z2[j]) - a1[j] * y;
                                      z2[j] = b2[j] * x - a2[j] * y;
                                      buf[k] = y;
                                  }
                              }
                          });
#pragma GCC unroll 4
    for (int j = 0; j < G; ++j)
    {
        sections[j].z1 = z1[j];
        sections[j].z2 = z2[j];
    }
}

template <int G> void staggered (Pair* buf, int n, Queued* sections, const Stretches& stretches)
{
    if (stretches.count == 1)
        staggered<G, false> (buf, n, sections, stretches);
    else
        staggered<G, true> (buf, n, sections, stretches);
}

#if defined(__x86_64__)
static_assert (Engine::grid >= 8, "stretches but a chunk's last are as long as the widest wavefront");

// The same for 2P sections, two to an AVX vector: vector p holds section p in its low half and
// section P + p in its high half. A section's output goes on to the next in registers: each
// step's input to vector p is what vector p - 1 gave at the step before, and vector 0 takes the
// next sample and the low half of the last vector's output. Nothing is fused, so every lane
// rounds as in staggered.

template <int P, bool across>
[[gnu::always_inline]] inline void staggeredWide (Pair* buf, int n, Queued* sections, const Stretches& stretches)
{
    constexpr int G = 2 * P;
    Quad b0[P], b1[P], b2[P], a1[P], a2[P], z1[P], z2[P], y[P]{}, index[P];
    // section j's channels are lanes first (j) and first (j) + 1 of vector j % P, whose index
    // holds j there
    const auto first = [] (int j) { return j < P ? 0 : 2; };
    const auto take = [&](int j, int e) __attribute__ ((always_inline))
    {
        const Coeff& c = coeffIn<across> (sections[j], e, stretches);
        for (int l = first (j); l < first (j) + 2; ++l)
        {
            b0[j % P][l] = c.b0;
            b1[j % P][l] = c.b1;
            b2[j % P][l] = c.b2;
            a1[j % P][l] = c.a1;
            a2[j % P][l] = c.a2;
        }
    };
#pragma GCC unroll 8
    for (int j = 0; j < G; ++j)
    {
        take (j, 0);
        for (int ch = 0; ch < 2; ++ch)
        {
            z1[j % P][first (j) + ch] = sections[j].z1[ch];
            z2[j % P][first (j) + ch] = sections[j].z2[ch];
            index[j % P][first (j) + ch] = j;
        }
    }
    const auto step = [&](int t, bool edge) __attribute__ ((always_inline))
    {
        const Pair entering[2]{t < n ? buf[t] : Pair{}, part (y[P - 1], 0)};
        Quad x[P];
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p)
            x[p] = p == 0 ? joined<Quad> (entering) : y[p - 1];
#pragma GCC unroll 4
        for (int p = 0; p < P; ++p)
        {
            y[p] = b0[p] * x[p] + z1[p];
            const Quad s1 = (b1[p] * x[p] + z2[p]) - a1[p] * y[p];
            const Quad s2 = b2[p] * x[p] - a2[p] * y[p];
            if (edge)
            {
                // a section before its first sample or past its last keeps its state; what it
                // gives reaches only the next section, which is then outside its samples too
                const Quad at = (double) t - index[p];
                const auto inside = (at >= 0.0) & (at < (double) n);
                z1[p] = inside ? s1 : z1[p];
                z2[p] = inside ? s2 : z2[p];
            }
            else
            {
                z1[p] = s1;
                z2[p] = s2;
            }
        }
        if (t >= G - 1)
            buf[t - G + 1] = part (y[P - 1], 1);
    };
    wavefront<G, across> (n, stretches, take, step);
#pragma GCC unroll 8
    for (int j = 0; j < G; ++j)
        for (int ch = 0; ch < 2; ++ch)
        {
            sections[j].z1[ch] = z1[j % P][first (j) + ch];
            sections[j].z2[ch] = z2[j % P][first (j) + ch];
        }
}

template <int P>
[[gnu::target ("avx")]] void staggeredWide (Pair* buf, int n, Queued* sections, const Stretches& stretches)
{
    if (stretches.count == 1)
        staggeredWide<P, false> (buf, n, sections, stretches);
    else
        staggeredWide<P, true> (buf, n, sections, stretches);
}
#endif

// Runs the sections in series over buf; `wide` where the machine has AVX.
using Run = void (*) (Pair*, int, Queued*, const Stretches&);
void runCascade (bool wide, Pair* buf, int n, Queued* sections, int count, const Stretches& stretches = {})
{
    int j = 0;
#if defined(__x86_64__)
    if (wide)
    {
        // an odd count leaves three sections to run as below, rather than one on its own
        const int paired = count % 2 == 0 ? count : std::max (0, count - 3);
        for (; j + 8 <= paired; j += 8)
            staggeredWide<4> (buf, n, sections + j, stretches);
        static constexpr Run byPairs[]{nullptr, staggeredWide<1>, staggeredWide<2>, staggeredWide<3>};
        if (j < paired)
            byPairs[(paired - j) / 2](buf, n, sections + j, stretches);
        j = paired;
    }
#else
    (void) wide;
#endif
    for (; j + 4 <= count; j += 4)
        staggered<4> (buf, n, sections + j, stretches);
    static constexpr Run bySections[]{nullptr, staggered<1>, staggered<2>, staggered<3>};
    if (j < count)
        bySections[count - j](buf, n, sections + j, stretches);
    for (int k = 0; k < count; ++k)
    {
        const Queued& q = sections[k];
        Pair z1 = q.z1, z2 = q.z2;
        flush (z1);
        flush (z2);
        q.a->z1 = z1[0];
        q.a->z2 = z2[0];
        if (q.b != nullptr)
        {
            q.b->z1 = z1[1];
            q.b->z2 = z2[1];
        }
    }
}

// The one signal of a stereo pair that a band placed on mid, side, left or right works on.
double placed (Pair v, Place place)
{
    return place == Place::left    ? v[0]
           : place == Place::right ? v[1]
           : place == Place::mid   ? (v[0] + v[1]) * 0.5
                                   : (v[0] - v[1]) * 0.5;
}

// Runs m sections of one band over n samples of y and mixes by the per-sample levels.
void applyBand (bool wide, Stage* st, int m, Place place, Pair* y, const double* lam, int n)
{
    const bool full = lam[0] >= fullLevel && lam[n - 1] >= fullLevel;
    Queued sections[4];
    Pair t[Engine::maxChunk];

    if (place == Place::stereo)
    {
        Pair* buf = full ? y : t;
        if (! full)
            std::copy (y, y + n, t);
        for (int s = 0; s < m; ++s)
            sections[s] = queued (st[s], &st[s + 4]);
        runCascade (wide, buf, n, sections, m);
        if (! full)
            for (int k = 0; k < n; ++k)
                y[k] += (t[k] - y[k]) * lam[k];
        return;
    }

    // one signal of the pair, carried in the first lane
    for (int k = 0; k < n; ++k)
        t[k] = Pair{placed (y[k], place), 0.0};
    Stage* half = st + ((place == Place::side || place == Place::right) ? 4 : 0);
    for (int s = 0; s < m; ++s)
    {
        sections[s] = queued (half[s], nullptr);
        sections[s].c = &st[s].coeff();
    }
    runCascade (wide, t, n, sections, m);

    const auto mix = [full] (double dry, double wet, double l) { return full ? wet : dry + (wet - dry) * l; };
    for (int k = 0; k < n; ++k)
    {
        const double L = y[k][0], R = y[k][1], filtered = t[k][0];
        const double M = (L + R) * 0.5, S = (L - R) * 0.5;
        switch (place)
        {
            case Place::left:
                y[k][0] = mix (L, filtered, lam[k]);
                break;
            case Place::right:
                y[k][1] = mix (R, filtered, lam[k]);
                break;
            case Place::mid:
            {
                const double m2 = mix (M, filtered, lam[k]);
                y[k] = Pair{m2 + S, m2 - S};
                break;
            }
            case Place::side:
            {
                const double s2 = mix (S, filtered, lam[k]);
                y[k] = Pair{M + s2, M - s2};
                break;
            }
            case Place::stereo:
                break;
        }
    }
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
        Pair f1[per], f2[per], r[per], m[per], env[per], c0[per], c1[per], c2[per], k[per], u[per], w[per];
        for (int d = 0; d < per; ++d)
        {
            const Detector& det = *group[j * per + d];
            // the second channel's filter waits while the band is on one signal
            const bool both = places[j * per + d] == Place::stereo;
            f1[d] = both ? det.z1 : Pair{det.z1[0], 0.0};
            f2[d] = both ? det.z2 : Pair{det.z2[0], 0.0};
            r[d] = det.rise;
            m[d] = det.mean;
            env[d] = det.envelope;
            c0[d] = Pair{} + det.b0;
            c1[d] = Pair{} - det.a1;
            c2[d] = Pair{} - det.a2;
            k[d] = Pair{} + det.meanK;
            u[d] = Pair{} + det.attack;
            w[d] = Pair{} + det.release;
        }
        z1[j] = joined<V> (f1);
        z2[j] = joined<V> (f2);
        rise[j] = joined<V> (r);
        mean[j] = joined<V> (m);
        e[j] = joined<V> (env);
        b0[j] = joined<V> (c0);
        nb0[j] = -b0[j];
        na1[j] = joined<V> (c1);
        na2[j] = joined<V> (c2);
        meanK[j] = joined<V> (k);
        up[j] = joined<V> (u);
        down[j] = joined<V> (w);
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

// Calls fn(start, end) for every run of samples whose level is above the silent floor.
template <class Fn> void forAudibleRuns (const double* lam, int from, int to, Fn&& fn)
{
    int k = from;
    while (k < to)
    {
        while (k < to && lam[k] <= silentLevel)
            ++k;
        const int start = k;
        while (k < to && lam[k] > silentLevel)
            ++k;
        if (k > start)
            fn (start, k);
    }
}

// The most values the vectors below take at a time: arrays given to them have room for a count
// rounded up to it.
constexpr int widest = 4;
using Lanes = double[numBands + widest];

// Calls body.template operator()<V>() with V two doubles wide, or four with AVX where the engine
// may use it. The body must be a lambda that is always inlined, so that its vectors are built for
// the width chosen. AVX without FMA: nothing fuses, so every width rounds as design() does.
#if defined(__x86_64__)
template <class Body> [[gnu::target ("avx")]] void inQuads (Body& body)
{
    body.template operator()<Quad>();
}
#endif

template <class Body> void inVectors (bool wide, Body&& body)
{
#if defined(__x86_64__)
    if (wide)
        return inQuads (body);
#else
    (void) wide;
#endif
    body.template operator()<Pair>();
}

template <class V> constexpr int lanes = (int) (sizeof (V) / sizeof (double));

template <class V> [[gnu::always_inline]] inline V load (const double* p)
{
    V v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

template <class V> [[gnu::always_inline]] inline void store (double* p, const V& v)
{
    __builtin_memcpy (p, &v, sizeof v);
}

// e^v of n values in place; every lane rounds alike whatever the width.
void expEach (bool wide, double* v, int n)
{
    inVectors (
        wide, [&]<class V>() __attribute__ ((always_inline)) {
            for (int k = 0; k < n; k += lanes<V>)
            {
                V x = load<V> (v + k);
                expLanes (x);
                store (v + k, x);
            }
        });
}

// The sines s and cosines c of n angles w.
void sinCosEach (bool wide, const double* w, double* s, double* c, int n)
{
    inVectors (
        wide, [&]<class V>() __attribute__ ((always_inline)) {
            for (int k = 0; k < n; k += lanes<V>)
            {
                V sine, cosine;
                sinCosLanes (load<V> (w + k), sine, cosine);
                store (s + k, sine);
                store (c + k, cosine);
            }
        });
}

// The lanes past n hold a defined value, so that vectors reaching past it work on numbers.
void padLanes (double* v, int n)
{
    std::fill (v + n, v + n + widest, 1.0);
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

// Whether any lane of a comparison's mask is set.
template <class Mask> [[gnu::always_inline]] inline bool anyLane (const Mask& mask)
{
#if defined(__x86_64__)
    // the lanes' sign bits in one instruction, where a loop would move them out one by one
    if constexpr (sizeof mask == sizeof (Quad))
        return __builtin_ia32_movmskpd256 ((Quad) mask) != 0;
    else
        return __builtin_ia32_movmskpd ((Pair) mask) != 0;
#else
    for (std::size_t l = 0; l < sizeof mask / sizeof mask[0]; ++l)
        if (mask[l] != 0)
            return true;
    return false;
#endif
}

// Bells, a lane each, designed from their frequency, Q and gain in dB as heard, clamped as design()
// clamps them. Their angles and its sines and cosines are worked out only when `turned`; else the
// sines and cosines are the ones given. Each bell's section goes to emit (bell, section, angle,
// sine, cosine) straight from the registers.
struct Bells
{
    Lanes freq, q, gain, sinW, cosW;
    int count = 0;
    bool turned = false;
};

template <class Emit> void designBells (bool wide, Bells& b, double sampleRate, Emit&& emit)
{
    if (b.count % widest != 0)
        for (double* v : {b.freq, b.q, b.gain, b.sinW, b.cosW})
            padLanes (v, b.count);
    const double toAngle = 2 * std::numbers::pi / sampleRate;
    inVectors (
        wide, [&]<class V>() __attribute__ ((always_inline)) {
            for (int k = 0; k < b.count; k += lanes<V>)
            {
                V w{}, sinW, cosW;
                if (b.turned)
                {
                    w = designFreq (load<V> (b.freq + k), sampleRate) * toAngle;
                    sinCosLanes (w, sinW, cosW);
                }
                else
                {
                    sinW = load<V> (b.sinW + k);
                    cosW = load<V> (b.cosW + k);
                }
                V A = gainExponent (load<V> (b.gain + k));
                expLanes (A);
                V out[5];
                bellSection (designQ (load<V> (b.q + k)), sinW, cosW, A, out);
#pragma GCC unroll 4
                for (int l = 0; l < lanes<V>; ++l)
                    if (k + l < b.count)
                        emit (k + l, Coeff{out[0][l], out[1][l], out[2][l], out[3][l], out[4][l]}, w[l], sinW[l],
                              cosW[l]);
            }
        });
}
} // namespace

Engine::Engine (bool allowWide)
{
#if defined(__x86_64__)
    wide = allowWide && __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
#else
    (void) allowWide;
#endif
    startAt (idleBands());
    glideK = 1.0 - std::exp (-grid / (0.025 * sampleRate));
    for (int i = 0; i < numBands; ++i)
        setRates (i);
}

// Current and target both at the given bands, with nothing to glide.
void Engine::startAt (const Bands& bands)
{
    for (int i = 0; i < numBands; ++i)
    {
        setCurrent (i, sanitised (bands[(size_t) i]));
        target[(size_t) i] = current[(size_t) i];
        targetLogFreq[i] = logFreq[i];
        targetLogQ[i] = logQ[i];
    }
    glidesSettled = true;
}

void Engine::setCurrent (int slot, const Band& band)
{
    current[(size_t) slot] = band;
    logFreq[slot] = std::log (band.freq);
    logQ[slot] = std::log (band.q);
}

void Engine::prepare (double fs, const Bands& bands, double outputDb, bool bypass)
{
    sampleRate = fs;
    startAt (bands);

    outGain = outGainTarget = linearGain (outputDb);
    wet = wetTarget = bypass ? 0.0 : 1.0;

    for (auto& band : stages)
        std::fill (std::begin (band), std::end (band), Stage{});
    soloStages[0] = soloStages[1] = Stage{};

    tick = 0;
    soloMix = 0.0;
    std::fill (std::begin (pending), std::end (pending), false);
    smooth = 1.0 - std::exp (-1.0 / (0.01 * fs));
    glideK = 1.0 - std::exp (-grid / (0.025 * fs));

    for (int i = 0; i < numBands; ++i)
        level[i] = current[(size_t) i].used && current[(size_t) i].on ? 1.0 : 0.0;

    std::fill (std::begin (designValid), std::end (designValid), false);
    std::fill (std::begin (angle), std::end (angle), Angle{});
    listenBand = -1;

    for (int i = 0; i < numBands; ++i)
    {
        dynThresh[i] = dynamics[(size_t) i].thresh;
        dynRange[i] = dynamics[(size_t) i].range;
        dynMix[i] = dynamics[(size_t) i].on ? 1.0 : 0.0;
        detectorLive[i] = false;
        dynOffset[i] = 0.0;
    }
    for (int i = 0; i < numBands; ++i)
        setRates (i);
    dynamicsQuiet = false;

    update();
    controlIdle = settled();
}

void Engine::setDynamics (const DynamicsSet& wanted)
{
    // NaN stands for the default and infinities are limited; times are kept where the envelope still moves.
    const auto within = [] (double v, double lo, double hi, double fallback)
    { return std::isnan (v) ? fallback : std::clamp (v, lo, hi); };
    const Dynamics defaults;
    for (int i = 0; i < numBands; ++i)
    {
        const Dynamics& w = wanted[(size_t) i];
        Dynamics& d = dynamics[(size_t) i];
        const double attack = d.attack, release = d.release;
        d.on = w.on;
        d.thresh = within (w.thresh, -200.0, 200.0, defaults.thresh);
        d.range = within (w.range, -200.0, 200.0, defaults.range);
        d.attack = within (w.attack, 1e-3, 1e7, defaults.attack);
        d.release = within (w.release, 1e-3, 1e7, defaults.release);
        // nothing to glide from while the band is not following its level
        if (! detectorLive[i])
        {
            dynThresh[i] = d.thresh;
            dynRange[i] = d.range;
        }
        if (d.attack != attack || d.release != release)
            setRates (i);
    }
    dynamicsQuiet = false;
    controlIdle = settled();
}

void Engine::setRates (int i)
{
    // a step of the squared level reaches 1 - 1/e of its change in the given time
    detectors[i].attack = 1.0 - std::exp (-1000.0 / (dynamics[(size_t) i].attack * sampleRate));
    detectors[i].release = 1.0 - std::exp (-1000.0 / (dynamics[(size_t) i].release * sampleRate));
}

void Engine::setTargets (const Bands& bands, double outputDb, bool bypass, int solo)
{
    soloBand = solo >= 0 && solo < numBands ? solo : -1;

    for (int i = 0; i < numBands; ++i)
    {
        const Band n = sanitised (bands[(size_t) i]);
        Band& c = current[(size_t) i];

        if (! n.used)
        {
            pending[i] = false;
            c.used = level[i] > 1e-4; // a removed band keeps its shape until it has faded out
        }
        else if (! c.used && level[i] < 1e-4)
        {
            // an idle, silent slot starts at its new settings without gliding from stale values
            setCurrent (i, n);
            for (auto& st : stages[i])
                st.z1 = st.z2 = 0.0;
            pending[i] = false;
        }
        else if (n.type == c.type && n.slope == c.slope && n.place == c.place)
        {
            pending[i] = false;
            c.used = true;
        }
        else
        {
            pending[i] = true;
        }

        Band& t = target[(size_t) i];
        if (n.freq != t.freq)
        {
            targetLogFreq[i] = std::log (n.freq);
            glidesSettled = false;
        }
        if (n.q != t.q)
        {
            targetLogQ[i] = std::log (n.q);
            glidesSettled = false;
        }
        if (n.gain != t.gain)
            glidesSettled = false;
        t = n;
    }

    outGainTarget = linearGain (outputDb);
    wetTarget = bypass ? 0.0 : 1.0;
    controlIdle = settled();
}

bool Engine::controlUpdate()
{
    bool gliding = false;
    int followed[numBands];
    int following = 0;
    if (! dynamicsQuiet)
    {
        for (int i = 0; i < numBands; ++i)
        {
            if (detectorLive[i])
            {
                const auto linear = [&] (double& value, double goal)
                {
                    if (value == goal)
                        return;
                    value += (goal - value) * glideK;
                    if (std::abs (goal - value) < glideSnap)
                        value = goal;
                    else
                        gliding = true;
                };
                linear (dynThresh[i], dynamics[(size_t) i].thresh);
                linear (dynRange[i], dynamics[(size_t) i].range);
                linear (dynMix[i], dynamics[(size_t) i].on ? 1.0 : 0.0);
            }
            if (followLevel (i))
                followed[following++] = i;
        }
        // with no detector left running, only dynamics switched on or still fading start one
        dynamicsQuiet = following == 0 &&
                        std::none_of (std::begin (dynMix), std::end (dynMix), [] (double m) { return m > 0.0; }) &&
                        std::none_of (dynamics.begin(), dynamics.end(), [] (const Dynamics& d) { return d.on; });
    }
    if (! glidesSettled)
    {
        glidesSettled = ! glideBands();
        gliding = gliding || ! glidesSettled;
    }

    // the live bands' levels in dB, their logarithms taken two at a time
    double powers[numBands + 1];
    for (int k = 0; k < following; ++k)
    {
        const Detector& d = detectors[followed[k]];
        powers[k] = std::max ({d.envelope[0], d.envelope[1], 1e-30});
    }
    powers[following] = 1.0;
    for (int k = 0; k < following; k += 2)
    {
        const Pair levels = logPair (Pair{powers[k], powers[k + 1]}) * (10.0 / std::numbers::ln10);
        for (int lane = 0; lane < 2 && k + lane < following; ++lane)
        {
            const int i = followed[k + lane];
            dynOffset[i] = hasGain (current[(size_t) i].type)
                               ? dynMix[i] * gainOffset (levels[lane] - dynThresh[i], dynRange[i])
                               : 0.0;
        }
    }
    update();
    // Every design is current now, as settled() would find it after a full check.
    return ! gliding && following == 0 && ! (soloBand >= 0 && pending[soloBand]);
}

bool Engine::glideBands()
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
                Band* const c = current.data() + k;
                const Band* const t = target.data() + k;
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

bool Engine::followLevel (int i)
{
    if (! detecting (i))
    {
        if (detectorLive[i])
        {
            detectorLive[i] = false;
            dynMix[i] = 0.0;
            dynOffset[i] = 0.0;
        }
        return false;
    }
    Detector& d = detectors[i];
    if (! detectorLive[i])
    {
        detectorLive[i] = true;
        detectorValid[i] = false;
        d.z1 = d.z2 = d.rise = d.mean = d.envelope = Pair{};
    }
    const Place place = current[(size_t) i].place;
    // a band leaving both channels for one stops counting the second
    if (place != Place::stereo && d.place == Place::stereo)
        d.rise[1] = d.mean[1] = d.envelope[1] = 0.0;
    d.place = place;
    return true;
}

void Engine::redesign (int i, const DesignTerms& terms)
{
    const Band heard = sounding (i);
    const Sections s = design (heard, terms);
    setSections (i, heard.gain, s.coeffs.data(), s.count);
}

inline void Engine::setSections (int i, double heardGain, const Coeff* coeffs, int count)
{
    for (int k = 0; k < count; ++k)
        stages[i][k].set (coeffs[k]);
    // stages beyond both the old and the new count are identity already
    for (int k = count; k < sectionCount[i]; ++k)
        stages[i][k].set ({});
    sectionCount[i] = count;
    designed[i] = current[(size_t) i];
    designed[i].gain = heardGain;
    designValid[i] = true;
}

void Engine::update()
{
    // Every band whose sections, detector or listen filter is out of date, each once. A band is
    // heard as it is now with its dynamic offset on its gain. Bells, the common shape, are designed
    // together in one pass. For the other bands, the sines and cosines of those whose frequency
    // moved and the gains of all are computed together; a dynamic band's gain moves far more often
    // than its frequency.
    const bool listen = listenStale();
    const int listenSlot = listen ? soloBand : -1;
    const double toAngle = 2 * std::numbers::pi / sampleRate;
    double heardGain[numBands];
    bool redesigns[numBands], stale[numBands];
    Bells bells;
    int bellSlots[numBands];
    int others[numBands];
    int otherCount = 0;
    int angles[numBands];
    Lanes w, sines, cosines, gains;
    int moved = 0;
    for (int i = 0; i < numBands; ++i)
    {
        heardGain[i] = soundingGain (i);
        redesigns[i] = needsDesign (i, heardGain[i]);
        stale[i] = detectorStale (i);
        const bool listening = i == listenSlot;
        if (! redesigns[i] && ! stale[i] && ! listening)
            continue;
        const Band& c = current[(size_t) i];
        if (redesigns[i] && ! stale[i] && ! listening && c.used && c.type == Type::bell)
        {
            const int b = bells.count++;
            bellSlots[b] = i;
            bells.freq[b] = c.freq;
            bells.q[b] = c.q;
            bells.gain[b] = heardGain[i];
            bells.turned = bells.turned || c.freq != angle[i].freq;
            continue;
        }
        w[moved] = designFreq (c.freq, sampleRate) * toAngle;
        if (c.freq != angle[i].freq)
            angles[moved++] = i;
        gains[otherCount] = gainExponent (heardGain[i]);
        others[otherCount++] = i;
    }
    if (bells.count == 0 && otherCount == 0)
        return;

    if (! bells.turned)
        for (int b = 0; b < bells.count; ++b)
        {
            bells.sinW[b] = angle[bellSlots[b]].sinW;
            bells.cosW[b] = angle[bellSlots[b]].cosW;
        }
    designBells (
        wide, bells, sampleRate,
        [&](int b, const Coeff& coeff, double angleW, double sinW, double cosW) __attribute__ ((always_inline)) {
            const int i = bellSlots[b];
            if (bells.turned)
                angle[i] = {current[(size_t) i].freq, angleW, sinW, cosW};
            setSections (i, heardGain[i], &coeff, 1);
        });
    if (otherCount == 0)
        return;

    padLanes (w, moved);
    padLanes (gains, otherCount);
    sinCosEach (wide, w, sines, cosines, moved);
    for (int k = 0; k < moved; ++k)
        angle[angles[k]] = {current[(size_t) angles[k]].freq, w[k], sines[k], cosines[k]};
    expEach (wide, gains, otherCount);

    for (int k = 0; k < otherCount; ++k)
    {
        const int i = others[k];
        const Band& c = current[(size_t) i];
        const DesignTerms terms{angle[i].sinW, angle[i].cosW, gains[k]};
        // the detector and the listen filter are the same band-pass
        const bool listening = i == listenSlot;
        const Coeff lf = stale[i] || listening ? listenFilter (c, terms) : Coeff{};
        if (stale[i])
        {
            Detector& d = detectors[i];
            d.b0 = lf.b0;
            d.a1 = lf.a1;
            d.a2 = lf.a2;
            d.meanK = 1.0 - std::exp (-angle[i].w / (4 * std::numbers::pi)); // two periods
            detectorDesigned[i] = c;
            detectorValid[i] = true;
        }
        if (listening)
        {
            soloStages[0].set (lf);
            listenBand = soloBand;
            listenDesigned = c;
        }
        if (redesigns[i])
            redesign (i, terms);
    }
}

void Engine::swapShape (int i)
{
    Band& c = current[(size_t) i];
    const Band& t = target[(size_t) i];
    c.type = t.type;
    c.slope = t.slope;
    c.place = t.place;
    c.used = true;
    for (auto& st : stages[i])
        st.z1 = st.z2 = 0.0;
    pending[i] = false;
    swapped = true;
    redesign (i, designTerms (sounding (i), sampleRate));
}

bool Engine::needsDesign (int i, double heardGain) const
{
    // a dynamic band's gain moves at almost every step, so it is compared first
    if (! designValid[i] || designed[i].gain != heardGain)
        return true;
    Band heard = current[(size_t) i];
    heard.gain = heardGain;
    return ! (designed[i] == heard);
}

double Engine::soundingGain (int i) const
{
    const Band& b = current[(size_t) i];
    return dynOffset[i] != 0.0 && hasGain (b.type) ? b.gain + dynOffset[i] : b.gain;
}

Band Engine::sounding (int i) const
{
    Band b = current[(size_t) i];
    b.gain = soundingGain (i);
    return b;
}

bool Engine::detecting (int i) const
{
    return current[(size_t) i].used && (dynamics[(size_t) i].on || dynMix[i] > 0.0);
}

bool Engine::detectorStale (int i) const
{
    const Band &c = current[(size_t) i], &d = detectorDesigned[i];
    return detectorLive[i] && (! detectorValid[i] || c.freq != d.freq || c.q != d.q || c.type != d.type);
}

bool Engine::detectorsSteady() const
{
    // Dynamics switched on keep a detector running; only a glide of frequency or Q retunes it.
    for (int i = 0; i < numBands; ++i)
        if (detectorLive[i] &&
            (! dynamics[(size_t) i].on || logFreq[i] != targetLogFreq[i] || logQ[i] != targetLogQ[i]))
            return false;
    return true;
}

bool Engine::listenStale() const
{
    return soloBand >= 0 && ! (listenBand == soloBand && listenDesigned == current[(size_t) soloBand]);
}

bool Engine::settled() const
{
    for (int i = 0; i < numBands; ++i)
        if (logFreq[i] != targetLogFreq[i] || logQ[i] != targetLogQ[i] ||
            current[(size_t) i].gain != target[(size_t) i].gain || needsDesign (i, soundingGain (i)) ||
            detectorLive[i] || detecting (i))
            return false;
    // A shape swap changes a band in the middle of a chunk. The band redesigns itself, but the
    // listen filter follows only at the next update, so a soloed band waiting to swap keeps the grid.
    return ! listenStale() && ! (soloBand >= 0 && pending[soloBand]);
}

bool Engine::passesThrough() const
{
    if (! controlIdle || soloBand >= 0 || ! settledAt (soloMix, 0.0, smooth) || soloMix > silentLevel ||
        outGain != 1.0 || outGainTarget != 1.0 || wet != 1.0 || wetTarget != 1.0)
        return false;
    for (int i = 0; i < numBands; ++i)
    {
        const double goal = target[(size_t) i].used && target[(size_t) i].on ? 1.0 : 0.0;
        if (pending[i] || ! settledAt (level[i], goal, smooth) || (sectionCount[i] > 0 && level[i] > silentLevel))
            return false;
    }
    return true;
}

void Engine::process (float* const* channels, int numChannels, int numSamples)
{
    const bool stereo = numChannels >= 2;
    swapped = false;
    // Every chunk would give back its input unchanged; only the update grid moves on.
    if (passesThrough())
        tick = (tick + numSamples) % grid;
    else
        for (int done = 0; done < numSamples;)
        {
            // The updates on the grid within a chunk are all made before its bands run. A shape
            // swap inside it, a listen filter that follows a moving band, or a band that changes
            // its number of sections at an update would notice, so then a chunk ends at the next
            // update. Sections change in number only at a block's first update, and an update at
            // a chunk's start precedes all its samples.
            const bool across =
                controlIdle || (tick == 0 && soloBand < 0 &&
                                std::none_of (std::begin (pending), std::end (pending), [] (bool p) { return p; }));
            const int length = std::min (across ? maxChunk : grid - tick, numSamples - done);
            processChunk (channels, stereo, done, length);
            tick = (tick + length) % grid;
            done += length;
        }

    bool retired = false;
    for (int i = 0; i < numBands; ++i)
        if (! target[(size_t) i].used && level[i] < 1e-4)
        {
            level[i] = 0.0;
            retired = std::exchange (current[(size_t) i].used, false) || retired;
        }
    // Settled stays settled through a block unless a band changed its shape or retired in it.
    if (! controlIdle || swapped || retired)
        controlIdle = settled();
}

// The detectors listen to the input before any band, four at a time.
void Engine::detect (const Pair* x, bool stereo, int n, const Stretches& ahead)
{
    Detector* group[numBands];
    Place places[numBands];
    int count = 0;
    for (int i = 0; i < numBands; ++i)
        if (detectorLive[i])
        {
            group[count] = &detectors[i];
            places[count++] = stereo ? detectors[i].place : Place::left;
        }
    if (count > 0)
    {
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
}

// A chunk of samples: first every control-rate update inside it, then each band over the whole
// chunk in turn, with the coefficients of each stretch between updates and the levels and mixes it
// would see sample by sample. Bands that are fully present on both channels alike are plain
// sections in series and run as one cascade.
void Engine::processChunk (float* const* channels, bool stereo, int offset, int n)
{
    float* const left = channels[0] + offset;
    float* const right = stereo ? channels[1] + offset : nullptr;

    Pair x[maxChunk], y[maxChunk];
    for (int k = 0; k < n; ++k)
    {
        const double a = left[k];
        x[k] = y[k] = Pair{a, stereo ? (double) right[k] : a};
    }

    // The updates on the grid inside the chunk, each followed by the detectors up to the next: the
    // coefficients of every stretch but the last are noted, the last stay in the stages.
    // Detectors that no update can start, stop or retune run over the whole chunk after its first
    // update, noting their envelopes for the later ones.
    Stretches stretches, ahead;
    Pair envelopes[numBands];
    bool detectedAhead = false;
    for (int pos = 0; pos < n;)
    {
        if ((tick + pos) % grid == 0 && ! controlIdle)
        {
            if (pos > 0)
            {
                for (int i = 0; i < numBands; ++i)
                    for (int s = 0; s < sectionCount[i]; ++s)
                        stretchCoeffs[i][s][stretches.count - 1] = stages[i][s].coeff();
                stretches.starts[stretches.count++] = pos;
                if (detectedAhead)
                    for (int i = 0; i < numBands; ++i)
                        if (detectorLive[i])
                            detectors[i].envelope = detectors[i].marks[stretches.count - 2];
            }
            controlIdle = controlUpdate();
            if (pos == 0 && tick == 0 && n > grid && ! controlIdle && detectorsSteady())
            {
                for (int at = grid; at < n; at += grid)
                    ahead.starts[ahead.count++] = at;
                detect (x, stereo, n, ahead);
                detectedAhead = true;
                for (int i = 0; i < numBands; ++i)
                    envelopes[i] = detectors[i].envelope;
            }
        }
        const int length = controlIdle ? n - pos : std::min (grid - (tick + pos) % grid, n - pos);
        // an idle control step follows no level
        if (! controlIdle && ! detectedAhead)
            detect (x + pos, stereo, length, {});
        pos += length;
    }
    if (detectedAhead)
        for (int i = 0; i < numBands; ++i)
            detectors[i].envelope = envelopes[i];

    Queued queue[numBands * 4];
    int count = 0;
    const auto runQueue = [&]
    {
        runCascade (wide, y, n, queue, count, stretches);
        count = 0;
    };

    for (int i = 0; i < numBands; ++i)
    {
        const bool goalOn = target[(size_t) i].used && target[(size_t) i].on;
        const double goal = goalOn ? 1.0 : 0.0;
        // mono input: every band works on the single channel with its first half
        const auto place = [&] { return stereo ? current[(size_t) i].place : Place::left; };

        // A settled level: the band is either skipped or, fully present, a plain cascade.
        if (! pending[i] && settledAt (level[i], goal, smooth))
        {
            const int m = sectionCount[i];
            if (m == 0 || level[i] <= silentLevel)
                continue;
            if (level[i] >= fullLevel && (! stereo || place() == Place::stereo))
            {
                for (int s = 0; s < m; ++s)
                    queue[count++] = queued (stages[i][s], stereo ? &stages[i][s + 4] : nullptr, stretchCoeffs[i][s]);
                continue;
            }
        }

        double lam[maxChunk];
        int swapAt = -1;
        if (! pending[i])
        {
            schedule (lam, n, level[i], goal, smooth);
        }
        else
        {
            bool pend = true;
            for (int k = 0; k < n; ++k)
            {
                lam[k] = level[i];
                if (pend && level[i] < 0.001)
                {
                    pend = false;
                    swapAt = k;
                }
                level[i] += ((goalOn && ! pend ? 1.0 : 0.0) - level[i]) * smooth;
            }
        }
        runQueue();

        const auto run = [&] (int from, int to)
        {
            const int m = sectionCount[i];
            if (m > 0)
                forAudibleRuns (lam, from, to,
                                [&] (int s, int e) { applyBand (wide, stages[i], m, place(), y + s, lam + s, e - s); });
        };
        if (swapAt >= 0)
        {
            run (0, swapAt + 1);
            swapShape (i);
            run (swapAt + 1, n);
        }
        else if (stretches.count == 1)
        {
            run (0, n);
        }
        else
        {
            // each stretch with its coefficients, and the stages left with the last ones
            Coeff last[4];
            for (int s = 0; s < sectionCount[i]; ++s)
                last[s] = stages[i][s].coeff();
            for (int e = 0; e < stretches.count; ++e)
            {
                for (int s = 0; s < sectionCount[i]; ++s)
                {
                    const Coeff& c = e + 1 < stretches.count ? stretchCoeffs[i][s][e] : last[s];
                    stages[i][s].set (c);
                }
                run (stretches.starts[e], e + 1 < stretches.count ? stretches.starts[e + 1] : n);
            }
        }
    }
    runQueue();

    // Settled mixes and gains are constants: no schedule is written for them.
    const double soloGoal = soloBand >= 0 ? 1.0 : 0.0;
    if (! settledAt (soloMix, soloGoal, smooth) || soloMix > silentLevel)
    {
        double mixes[maxChunk];
        schedule (mixes, n, soloMix, soloGoal, smooth);
        forAudibleRuns (mixes, 0, n,
                        [&] (int s, int e)
                        {
                            // the listen filter works on the unprocessed input
                            Pair t[maxChunk];
                            std::copy (x + s, x + e, t);
                            Queued listen = queued (soloStages[0], stereo ? &soloStages[1] : nullptr);
                            runCascade (wide, t, e - s, &listen, 1);
                            for (int k = s; k < e; ++k)
                                y[k] += (t[k - s] - y[k]) * mixes[k];
                        });
    }

    const auto emit = [&] (auto gainAt, auto wetAt)
    {
        for (int k = 0; k < n; ++k)
        {
            const Pair out = withinFloat (x[k] + (y[k] * gainAt (k) - x[k]) * wetAt (k));
            left[k] = (float) out[0];
            if (stereo)
                right[k] = (float) out[1];
        }
    };
    if (settledAt (outGain, outGainTarget, smooth) && settledAt (wet, wetTarget, smooth))
        emit ([g = outGain] (int) { return g; }, [w = wet] (int) { return w; });
    else
    {
        double gains[maxChunk], wets[maxChunk];
        schedule (gains, n, outGain, outGainTarget, smooth);
        schedule (wets, n, wet, wetTarget, smooth);
        emit ([&] (int k) { return gains[k]; }, [&] (int k) { return wets[k]; });
    }
}

} // namespace orveq
