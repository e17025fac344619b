/*
 * Turns a band's settings into the coefficients of up to four sections and evaluates their
 * response. Every design works from the sine and cosine of the clamped frequency's angle and the
 * gain's amplitude term, which the overloads taking a rate compute first and the others receive
 * from the caller. The band's type then picks the formula, and each result is scaled to a0 = 1.
 * The functions keep no state, so equal arguments give equal coefficients.
 */
#include "Design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orveq
{
namespace
{
constexpr double pi = std::numbers::pi;

Coeff normalise (double b0, double b1, double b2, double a0, double a1, double a2)
{
    const double inv = 1.0 / a0;
    return {b0 * inv, b1 * inv, b2 * inv, a1 * inv, a2 * inv};
}

// Gain is A * A at 0 Hz and 1 at half the sample rate: 12 dB gives A = 1.995, so the lows rise by
// 3.98.
Coeff lowShelf (double A, double c, double alpha)
{
    const double s = 2.0 * std::sqrt (A) * alpha;
    return normalise (A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s),
                      (A + 1) + (A - 1) * c + s, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s);
}

Coeff highShelf (double A, double c, double alpha)
{
    const double s = 2.0 * std::sqrt (A) * alpha;
    return normalise (A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c),
                      A * ((A + 1) + (A - 1) * c - s), (A + 1) - (A - 1) * c + s, 2 * ((A - 1) - (A + 1) * c),
                      (A + 1) - (A - 1) * c - s);
}

void butterworth (Sections& out, bool highPass, int slope, double q, double c, double sinW)
{
    // 6 dB per octave for each order, rounded down and held at 8: slope 24 gives n = 4 and two
    // sections, slope 18 gives n = 3, a first-order section and one pair. Order 8 fills all four
    // coefficients.
    const int n = slope < 6 ? 1 : std::min (slope / 6, 8);
    int count = 0;

    // An odd order's single real pole goes first. It takes no Q, so a slope of 6 ignores the
    // band's Q.
    if (n % 2 == 1)
    {
        const double K = sinW / (1 + c); // tan (w / 2)
        const double a1 = (K - 1) / (K + 1);
        out.coeffs[0] =
            highPass ? Coeff{1 / (1 + K), -1 / (1 + K), 0, a1, 0} : Coeff{K / (1 + K), K / (1 + K), 0, a1, 0};
        ++count;
    }

    for (int k = 0; k < n / 2; ++k)
    {
        const double alpha = sinW / (2 * butterworthQ (n, k, q));
        const double b0 = highPass ? (1 + c) / 2 : (1 - c) / 2;
        const double b1 = highPass ? -(1 + c) : 1 - c;
        out.coeffs[(size_t) count++] = normalise (b0, b1, b0, 1 + alpha, -2 * c, 1 - alpha);
    }
    out.count = count;
}
} // namespace

std::complex<double> Coeff::response (double freq, double sampleRate) const
{
    const auto z1 = std::polar (1.0, -2.0 * pi * freq / sampleRate);
    const auto z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

DesignTerms designTerms (const Band& band, double fs)
{
    const double w = 2 * pi * designFreq (band.freq, fs) / fs;
    return {std::sin (w), std::cos (w), std::exp (gainExponent (band.gain))};
}

Sections design (const Band& band, double fs)
{
    return design (band, designTerms (band, fs));
}

Sections design (const Band& band, const DesignTerms& terms)
{
    Sections out;
    const auto type = static_cast<int> (band.type);
    // A count of 0 means a flat response. The range check keeps a type outside the enumeration
    // from reaching the switch.
    if (! band.used || type < 0 || type >= numTypes)
        return out;

    const double Q = designQ (band.q);
    const double c = terms.cosW, sinW = terms.sinW, A = terms.A;
    const auto alpha = [&] { return sinW / (2 * Q); }; // not needed by every shape

    switch (band.type)
    {
        case Type::bell:
        {
            double v[5];
            bellSection (Q, sinW, c, A, v);
            // bellSection writes its values in the order of Coeff's fields.
            out.coeffs[0] = {v[0], v[1], v[2], v[3], v[4]};
            out.count = 1;
            break;
        }
        case Type::lowShelf:
            out.coeffs[0] = lowShelf (A, c, alpha());
            out.count = 1;
            break;
        case Type::highShelf:
            out.coeffs[0] = highShelf (A, c, alpha());
            out.count = 1;
            break;
        case Type::notch:
            out.coeffs[0] = normalise (1, -2 * c, 1, 1 + alpha(), -2 * c, 1 - alpha());
            out.count = 1;
            break;
        case Type::bandPass:
            out.coeffs[0] = normalise (alpha(), 0, -alpha(), 1 + alpha(), -2 * c, 1 - alpha());
            out.count = 1;
            break;
        case Type::tiltShelf:
        {
            // half the gain each way: 10^(g/80) is the square root of 10^(g/40)
            const double half = std::sqrt (A);
            // A shelf's gain is the square of the term it is given, so the lows get 1 / A and the
            // highs A: a 12 dB tilt is -6 dB below and +6 dB above.
            out.coeffs[0] = lowShelf (1 / half, c, alpha());
            out.coeffs[1] = highShelf (half, c, alpha());
            out.count = 2;
            break;
        }
        case Type::lowCut:
        case Type::highCut:
            butterworth (out, band.type == Type::lowCut, band.slope, Q, c, sinW);
            break;
    }
    return out;
}

Coeff listenFilter (const Band& band, double fs)
{
    return listenFilter (band, designTerms (band, fs));
}

double listenTwiceQ (const Band& band)
{
    // Q is held to 0.3 to 50 here, a higher floor than the designs' 0.05, so the result stays
    // within 0.6 to 100.
    return hasQHandles (band.type) ? (band.q < 0.3 ? 0.6 : 2.0 * std::min (band.q, 50.0)) : 1.8;
}

Coeff listenFilter (const Band& band, const DesignTerms& terms)
{
    const double alpha = terms.sinW / listenTwiceQ (band);
    // The detectors rely on this form, b1 = 0 and b2 = -b0, and read only b0, a1 and a2.
    return {alpha / (1 + alpha), 0.0, -alpha / (1 + alpha), -2 * terms.cosW / (1 + alpha), (1 - alpha) / (1 + alpha)};
}

double responseDb (const Sections& sections, double freq, double sampleRate)
{
    double m = 1.0;
    for (int k = 0; k < sections.count; ++k)
        m *= std::abs (sections.coeffs[(size_t) k].response (freq, sampleRate));
    // The floor keeps the logarithm finite where a notch's centre brings the product to 0; with no
    // sections the result is 0 dB.
    return 20.0 * std::log10 (std::max (m, 1e-9));
}

} // namespace orveq
