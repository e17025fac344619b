#include "Prototype.h"

#include "Design.h"

#include <cmath>

namespace orveq
{
namespace
{
using Factor = Prototype::Factor;

Factor lowShelf (double A, double Q)
{
    const double k = std::sqrt (A) / Q;
    return {A, A * k, A * A, A, k, 1};
}

Factor highShelf (double A, double Q)
{
    const double k = std::sqrt (A) / Q;
    return {A * A, A * k, A, 1, k, A};
}

// The Butterworth pole pairs as the classic design places them, the last pair's Q scaled.
void butterworth (Prototype& p, bool highPass, int slope, double q)
{
    const int n = slope < 6 ? 1 : std::min (slope / 6, 8);
    if (n % 2 == 1)
        p.factors[(size_t) p.count++] = highPass ? Factor{0, 1, 0, 0, 1, 1} : Factor{0, 0, 1, 0, 1, 1};
    for (int k = 0; k < n / 2; ++k)
        p.factors[(size_t) p.count++] = {highPass ? 1.0 : 0.0,       0, highPass ? 0.0 : 1.0, 1,
                                         1 / butterworthQ (n, k, q), 1};
}
} // namespace

Prototype prototype (const Band& band, double sampleRate)
{
    Prototype p;
    p.f0 = designFreq (band.freq, sampleRate);
    const auto type = static_cast<int> (band.type);
    if (! band.used || type < 0 || type >= numTypes)
        return p;
    const double Q = designQ (band.q), A = std::exp (gainExponent (band.gain));
    const auto add = [&p] (Factor f) { p.factors[(size_t) p.count++] = f; };
    switch (band.type)
    {
        case Type::bell:
            add ({1, A / Q, 1, 1, 1 / (A * Q), 1});
            break;
        case Type::lowShelf:
            add (lowShelf (A, Q));
            break;
        case Type::highShelf:
            add (highShelf (A, Q));
            break;
        case Type::notch:
            add ({1, 0, 1, 1, 1 / Q, 1});
            break;
        case Type::bandPass:
            add ({0, 1 / Q, 0, 1, 1 / Q, 1});
            break;
        case Type::tiltShelf:
            add (lowShelf (1 / std::sqrt (A), Q));
            add (highShelf (std::sqrt (A), Q));
            break;
        case Type::lowCut:
        case Type::highCut:
            butterworth (p, band.type == Type::lowCut, band.slope, Q);
            break;
    }
    return p;
}

Prototype listenPrototype (const Band& band, double sampleRate)
{
    Prototype p;
    p.f0 = designFreq (band.freq, sampleRate);
    const double width = 2 / listenTwiceQ (band);
    p.factors[0] = {0, width, 0, 1, width, 1};
    p.count = 1;
    return p;
}

std::complex<double> Prototype::response (double freq) const
{
    const std::complex<double> s{0.0, freq / f0};
    std::complex<double> h = 1.0;
    for (int i = 0; i < count; ++i)
    {
        const Factor& f = factors[(size_t) i];
        h *= ((f.n2 * s + f.n1) * s + f.n0) / ((f.d2 * s + f.d1) * s + f.d0);
    }
    return h;
}

// |a s^2 + b s + c|^2 at s = j w is a^2 w^4 + (b^2 - 2ac) w^2 + c^2.
Prototype::Power Prototype::power() const
{
    Power p{1.0 / (f0 * f0), count, {}};
    for (int i = 0; i < count; ++i)
    {
        const Factor& f = factors[(size_t) i];
        p.factors[(size_t) i] = {f.n2 * f.n2, f.n1 * f.n1 - 2 * f.n0 * f.n2, f.n0 * f.n0,
                                 f.d2 * f.d2, f.d1 * f.d1 - 2 * f.d0 * f.d2, f.d0 * f.d0};
    }
    return p;
}

std::complex<double> analogResponse (const Band& band, double freq, double sampleRate)
{
    return prototype (band, sampleRate).response (freq);
}
} // namespace orveq
