#pragma once

#include "Band.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace orveq
{

// One normalised second-order section (a0 = 1); first-order sections leave b2 and a2 at 0.
struct Coeff
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    std::complex<double> response (double freq, double sampleRate) const;

    bool operator== (const Coeff&) const = default;
};

// Up to four sections; entries at and beyond `count` are identity.
struct Sections
{
    std::array<Coeff, 4> coeffs{};
    std::int32_t count = 0;
};

// The transcendental part of a design: the sine and cosine of the clamped frequency's angle and
// 10^(gain/40) of the clamped gain. Callers that design many bands at once may compute them
// their own way; design (band, rate) takes them from the standard functions.
struct DesignTerms
{
    double sinW = 0.0, cosW = 1.0, A = 1.0;
};

DesignTerms designTerms (const Band& band, double sampleRate);

Sections design (const Band& band, double sampleRate);
Sections design (const Band& band, const DesignTerms& terms);

// A bell's section {b0, b1, b2, a1, a2} from its clamped Q and its design terms: the cookbook peak
// scaled by 2QA, so that one division normalises it. Lane by lane for vectors of doubles, so that
// bells designed together come out as one at a time. Vectors go by reference: an AVX vector passed
// by value would change the calling convention.
template <class V>
[[gnu::always_inline]] inline void bellSection (const V& Q, const V& sinW, const V& cosW, const V& A, V (&out)[5])
{
    const V qa = 2.0 * Q * A, sa = sinW * A * A;
    const V inv = 1.0 / (qa + sinW);
    const V a1 = -2.0 * cosW * qa * inv;
    out[0] = (qa + sa) * inv;
    out[1] = a1;
    out[2] = (qa - sa) * inv;
    out[3] = a1;
    out[4] = (qa - sinW) * inv;
}

// The magnitude in dB of sections at one frequency, floored at -180 dB.
double responseDb (const Sections& sections, double freq, double sampleRate);

// The clamps below also take vectors of doubles, lane by lane. They are always inlined, so that an
// AVX vector never crosses a call and its calling convention never matters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// v limited to [lo, hi].
template <class T> [[gnu::always_inline]] inline T clampLanes (const T& v, double lo, double hi)
{
    return v < lo ? T{} + lo : hi < v ? T{} + hi : v;
}

// The frequency every design clamps to: at least 10 Hz, at most 0.45 of the sample rate.
template <class T> [[gnu::always_inline]] inline T designFreq (const T& freq, double sampleRate)
{
    return clampLanes (freq, 10.0, 0.45 * sampleRate);
}

// The Q every design but the listen filter's clamps to.
template <class T> [[gnu::always_inline]] inline T designQ (const T& q)
{
    return clampLanes (q, 0.05, 50.0);
}

// The exponent of a gain's amplitude term A = 10^(dB / 40), the gain limited to +-30 dB.
template <class T> [[gnu::always_inline]] inline T gainExponent (const T& db)
{
    return clampLanes (db, -30.0, 30.0) * (std::numbers::ln10 / 40);
}
#pragma GCC diagnostic pop

// The Q of pole pair k of a Butterworth cut of order n (the pairs' Q rising with k), the last
// pair's scaled by the band's Q and held at 10.
inline double butterworthQ (int n, int k, double q)
{
    const double theta = n % 2 == 0 ? (2 * k + 1) * std::numbers::pi / (2 * n) : (k + 1) * std::numbers::pi / n;
    const double qk = 1.0 / (2.0 * std::cos (theta));
    return k == n / 2 - 1 ? std::min (10.0, qk * q / 0.7071067811865476) : qk;
}

// The listen (solo) band-pass around a band: its own Q for bell, notch and band-pass, Q 0.9 for
// every other shape; twice that Q.
double listenTwiceQ (const Band& band);

Coeff listenFilter (const Band& band, double sampleRate);
Coeff listenFilter (const Band& band, const DesignTerms& terms);

} // namespace orveq
