#include "Cascade.h"

#include "Vectors.h"

#include <algorithm>

namespace orveq
{
namespace
{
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
static_assert (updateGrid >= 8, "stretches but a chunk's last are as long as the widest wavefront");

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
} // namespace

using Run = void (*) (Pair*, int, Queued*, const Stretches&);
void runCascade (bool wide, Pair* buf, int n, Queued* sections, int count, const Stretches& stretches)
{
    int j = 0;
#if defined(__x86_64__)
    if (wide && count > 0)
    {
        // Two sections to a vector, an odd count with an identity section after it, and the
        // vectors in wavefronts as even in length as four at most allow: a short wavefront waits
        // on its own recursions, a longer one spills its registers.
        static constexpr int most = 4;
        static constexpr Run byPairs[]{nullptr, staggeredWide<1>, staggeredWide<2>, staggeredWide<3>, staggeredWide<4>};
        static const Coeff identity[Stretches::most]{};
        const int pairs = (count + 1) / 2, fronts = (pairs + most - 1) / most;
        for (int f = 0, done = 0; f < fronts; ++f)
        {
            const int p = (pairs - done + (fronts - f) - 1) / (fronts - f);
            Queued* group = sections + 2 * done;
            if (2 * (done + p) <= count)
                byPairs[p](buf, n, group, stretches);
            else
            {
                Queued tail[2 * most];
                std::copy (group, sections + count, tail);
                tail[2 * p - 1] = {identity, Pair{}, Pair{}, nullptr, nullptr, identity};
                byPairs[p](buf, n, tail, stretches);
                std::copy (tail, tail + 2 * p - 1, group);
            }
            done += p;
        }
        j = count;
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

// Runs m sections of one band over n samples of y and mixes by the per-sample levels.
void applyBand (bool wide, Stage* st, int m, Place place, Pair* y, const double* lam, int n)
{
    const bool full = lam[0] >= fullLevel && lam[n - 1] >= fullLevel;
    Queued sections[maxSections];
    Pair t[maxChunk];

    if (place == Place::stereo)
    {
        Pair* buf = full ? y : t;
        if (! full)
            std::copy (y, y + n, t);
        for (int s = 0; s < m; ++s)
            sections[s] = queued (st[s], &st[s + maxSections]);
        runCascade (wide, buf, n, sections, m);
        if (! full)
            for (int k = 0; k < n; ++k)
                y[k] += (t[k] - y[k]) * lam[k];
        return;
    }

    // one signal of the pair, carried in the first lane
    for (int k = 0; k < n; ++k)
        t[k] = Pair{placed (y[k], place), 0.0};
    Stage* half = st + ((place == Place::side || place == Place::right) ? maxSections : 0);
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
} // namespace orveq
