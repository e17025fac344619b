#pragma once

#include "Band.h"

#include <array>
#include <complex>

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

// The magnitude in dB of sections at one frequency, floored at -180 dB.
double responseDb (const Sections& sections, double freq, double sampleRate);

// The frequency every design clamps to: at least 10 Hz, at most 0.45 of the sample rate.
double designFreq (double freq, double sampleRate);

// The listen (solo) band-pass around a band: its own Q for bell, notch and band-pass, Q 0.9 for every other shape.
Coeff listenFilter (const Band& band, double sampleRate);
Coeff listenFilter (const Band& band, const DesignTerms& terms);

} // namespace orveq
