#pragma once

#include <cstddef>
#include <numbers>

// Two doubles processed together: the two channels of a band, or the control values of two bands;
// and series for exp, log, sine and cosine, the first and last for vectors of any width.
namespace orveq
{

using Pair = double __attribute__ ((vector_size (16)));

namespace detail
{
using PairBits = long long __attribute__ ((vector_size (16)));

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to the nearest integer.
inline constexpr double roundShift = 6755399441055744.0;

// Estrin's scheme, coefficients lowest first: the dependency chain grows with the log of the degree.
// Vectors are passed by reference throughout: an AVX vector passed by value would change the
// calling convention of a function compiled without AVX.
template <std::size_t N, class V>
[[gnu::always_inline]] inline void polynomial (const double (&c)[N], const V& x, V& out)
{
    V level[N];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i)
        level[i] = V{} + c[i];
    V power = x;
#pragma GCC unroll 4
    for (std::size_t n = N; n > 1; n = (n + 1) / 2)
    {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < n / 2; ++i)
            level[i] = level[2 * i] + level[2 * i + 1] * power;
        if (n % 2 == 1)
            level[n / 2] = level[n - 1];
        power = power * power;
    }
    out = level[0];
}

// Taylor coefficients of e^r, and of sin r / r and cos r in r^2.
inline constexpr double expSeries[]{
    1.0,        1.0,         0.5,          1.0 / 6,       1.0 / 24,       1.0 / 120,       1.0 / 720,
    1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800};
// 2 atanh(s) / (2 s) = (1/2) ln((1 + s) / (1 - s)) / s in s^2.
inline constexpr double atanhSeries[]{1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9, 1.0 / 11,
                                      1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21};
inline constexpr double sinSeries[]{1.0,          -1.0 / 6,        1.0 / 120,        -1.0 / 5040,
                                    1.0 / 362880, -1.0 / 39916800, 1.0 / 6227020800, -1.0 / 1307674368000};
inline constexpr double cosSeries[]{1.0,
                                    -0.5,
                                    1.0 / 24,
                                    -1.0 / 720,
                                    1.0 / 40320,
                                    -1.0 / 3628800,
                                    1.0 / 479001600,
                                    -1.0 / 87178291200,
                                    1.0 / 20922789888000};
} // namespace detail

namespace detail
{
// Each comparison is false for a NaN lane and then selects v, so NaN passes through.
inline Pair clampPortable (Pair v, Pair hi)
{
    const Pair below = hi < v ? hi : v;
    return -hi > below ? -hi : below;
}
} // namespace detail

// v limited to [-limit, limit], lane by lane; a NaN lane stays NaN.
inline Pair clampPair (Pair v, double limit)
{
    const Pair hi = Pair{} + limit;
#if defined(__SSE2__)
    // minpd and maxpd return their second operand when either is NaN, as the portable form does;
    // GCC does not find them in the portable form.
    return __builtin_ia32_maxpd (-hi, __builtin_ia32_minpd (hi, v));
#else
    return detail::clampPortable (v, hi);
#endif
}

// e^x for |x| < 700, to within a few ulps, in place; lane by lane in a vector of any width.
template <class V> [[gnu::always_inline]] inline void expLanes (V& x)
{
    using namespace detail;
    using Bits = decltype (x > x);
    // x = n ln 2 + r with |r| <= ln 2 / 2; e^x = 2^n e^r
    const V t = x * std::numbers::log2e + roundShift;
    const V n = t - roundShift;
    const V r = (x - n * 6.93147180369123816490e-01) - n * 1.90821492927058770002e-10;
    const Bits twoToN = ((Bits) t - (Bits) (V{} + roundShift) + 1023) << 52;
    polynomial (expSeries, r, x);
    x *= (V) twoToN;
}

// The natural logarithm of a positive, finite, normal x, to within a few ulps.
// n samples of one or two channels as pairs; without a second channel both lanes hold the first.
inline void toPairs (const float* left, const float* right, Pair* out, int n)
{
    for (int k = 0; k < n; ++k)
    {
        const double a = left[k];
        out[k] = Pair{a, right != nullptr ? (double) right[k] : a};
    }
}

inline Pair logPair (Pair x)
{
    using namespace detail;
    // x = 2^n m with sqrt(1/2) <= m < sqrt(2); ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172
    const PairBits bits = (PairBits) x;
    const PairBits shift = (PairBits) (Pair{roundShift, roundShift});
    Pair n = (Pair) (shift + ((bits >> 52) & 0x7ff) - 1023) - roundShift;
    Pair m = (Pair) ((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    const auto big = m > std::numbers::sqrt2;
    m = big ? m * 0.5 : m;
    n = big ? n + 1.0 : n;
    const Pair s = (m - 1.0) / (m + 1.0);
    Pair series;
    polynomial (atanhSeries, s * s, series);
    return n * 6.93147180369123816490e-01 + (n * 1.90821492927058770002e-10 + 2.0 * s * series);
}

// sin w and cos w for 0 <= w <= pi, to within a few ulps; lane by lane in a vector of any width.
template <class V> [[gnu::always_inline]] inline void sinCosLanes (const V& w, V& sine, V& cosine)
{
    using namespace detail;
    // w = q pi/2 + r with |r| <= pi/4 and q = 0, 1 or 2
    const V q = (w * (2 / std::numbers::pi) + roundShift) - roundShift;
    const V r = (w - q * 1.57079632673412561417e+00) - q * 6.07710050650619224932e-11;
    const V r2 = r * r;
    V s, c;
    polynomial (sinSeries, r2, s);
    polynomial (cosSeries, r2, c);
    s *= r;
    const V one = V{} + 1.0, two = V{} + 2.0;
    sine = q == one ? c : q == two ? -s : s;
    cosine = q == one ? -s : q == two ? -c : c;
}

} // namespace orveq
