#pragma once

#include "Band.h"
#include "Pair.h"

#include <algorithm>
#include <limits>

// What the engine does in vectors of either width: four lanes where the machine has AVX, else a
// Pair's two. Loads and stores, masks, pairs joined and split, element-wise exp, sine and cosine,
// and the flush of filter states. Audio thread: inline, no allocation.
namespace orveq
{
#if defined(__x86_64__)
// Four lanes where the machine has AVX: the two channels of two cascade sections or of two
// detectors, or four control values. They are passed only by reference or to functions that are
// always inlined, so the AVX calling convention never matters.
using Quad = double __attribute__ ((vector_size (32)));
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// A state below the flush level becomes 0, and so does NaN or infinity, which non-finite input
// would otherwise leave in the recursion for good. Runs once per section and run of samples.
// Takes the vector by reference: an AVX vector passed by value would change the calling convention.
template <class V> [[gnu::always_inline]] inline void flush (V& z)
{
    using Bits = decltype (z > z);
    const V magnitude = (V) ((Bits) z & std::numeric_limits<long long>::max());
    z = (V) ((Bits) z & ((magnitude >= 1e-25) & (magnitude <= std::numeric_limits<double>::max())));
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
inline void expEach (bool wide, double* v, int n)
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
inline void sinCosEach (bool wide, const double* w, double* s, double* c, int n)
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
inline void padLanes (double* v, int n)
{
    std::fill (v + n, v + n + widest, 1.0);
}

// Whether any lane of a comparison's mask is set. After inQuads: GCC knows the AVX builtins only
// once a function is built for AVX.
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
} // namespace orveq
