#include "Prototype.h"

#include "Design.h"

#include <cmath>
#include <numbers>

namespace orveq
{
namespace
{
using Complex = std::complex<double>;

// (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0)
Complex quadratic (Complex s, double n2, double n1, double n0, double d2, double d1, double d0)
{
    return ((n2 * s + n1) * s + n0) / ((d2 * s + d1) * s + d0);
}

Complex lowShelf (Complex s, double A, double Q)
{
    const double k = std::sqrt (A) / Q;
    return A * quadratic (s, 1, k, A, A, k, 1);
}

Complex highShelf (Complex s, double A, double Q)
{
    const double k = std::sqrt (A) / Q;
    return A * quadratic (s, A, k, 1, 1, k, A);
}

// The Butterworth pole pairs as the classic design places them, the last pair's Q scaled.
Complex butterworth (Complex s, bool highPass, int slope, double q)
{
    const int n = slope < 6 ? 1 : std::min (slope / 6, 8);
    Complex h = 1.0;
    if (n % 2 == 1)
        h *= highPass ? s / (s + 1.0) : 1.0 / (s + 1.0);
    for (int k = 0; k < n / 2; ++k)
    {
        const double theta = n % 2 == 0 ? (2 * k + 1) * std::numbers::pi / (2 * n) : (k + 1) * std::numbers::pi / n;
        double qk = 1.0 / (2.0 * std::cos (theta));
        if (k == n / 2 - 1)
            qk = std::min (10.0, qk * q / 0.7071067811865476);
        h *= quadratic (s, highPass ? 1 : 0, 0, highPass ? 0 : 1, 1, 1 / qk, 1);
    }
    return h;
}
} // namespace

Complex analogResponse (const Band& band, double freq, double sampleRate)
{
    const auto type = static_cast<int> (band.type);
    if (! band.used || type < 0 || type >= numTypes)
        return 1.0;
    const Complex s{0.0, freq / designFreq (band.freq, sampleRate)};
    const double Q = designQ (band.q), A = std::exp (gainExponent (band.gain));
    switch (band.type)
    {
        case Type::bell:
            return quadratic (s, 1, A / Q, 1, 1, 1 / (A * Q), 1);
        case Type::lowShelf:
            return lowShelf (s, A, Q);
        case Type::highShelf:
            return highShelf (s, A, Q);
        case Type::notch:
            return quadratic (s, 1, 0, 1, 1, 1 / Q, 1);
        case Type::bandPass:
            return quadratic (s, 0, 1 / Q, 0, 1, 1 / Q, 1);
        case Type::tiltShelf:
            return lowShelf (s, 1 / std::sqrt (A), Q) * highShelf (s, std::sqrt (A), Q);
        case Type::lowCut:
        case Type::highCut:
            return butterworth (s, band.type == Type::lowCut, band.slope, Q);
    }
    return 1.0;
}
} // namespace orveq
