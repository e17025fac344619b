#pragma once

#include "Band.h"

#include <array>
#include <complex>

namespace orveq
{
// The analog filter a band's shape stands for, whose bilinear image the classic design is, with
// the frequency, Q and gain clamped as every design clamps them. Bell, shelves, notch and
// band-pass are the cookbook's prototypes, the tilt shelf a low shelf of half the gain cut and a
// high shelf of half the gain lifted, the cuts Butterworth with their last pair's Q scaled by the
// band's. A band not in use is 1.
//
// As a product of quadratics (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0) in s = j f / f0.
struct Prototype
{
    struct Factor
    {
        double n2, n1, n0, d2, d1, d0;
    };
    double f0 = 1000.0;
    int count = 0;
    std::array<Factor, 5> factors{};

    // |H|^2 in real arithmetic: each quadratic's square is one in (f / f0)^2.
    struct Power
    {
        double invF0Squared = 1e-6;
        int count = 0;
        std::array<Factor, 5> factors{}; // in x = (f / f0)^2: n2 x^2 + n1 x + n0 over the same in d
        // into[k] *= |H|^2 at the frequencies whose squares are squared[k], for k below n
        void multiply (const double* squared, double* into, int n) const
        {
            for (int i = 0; i < count; ++i)
            {
                const Factor& f = factors[(size_t) i];
                for (int k = 0; k < n; ++k)
                {
                    const double x = squared[k] * invF0Squared;
                    into[k] *= ((f.n2 * x + f.n1) * x + f.n0) / ((f.d2 * x + f.d1) * x + f.d0);
                }
            }
        }
    };

    std::complex<double> response (double freq) const;
    Power power() const;
};

Prototype prototype (const Band& band, double sampleRate);
// The analog band-pass the listen (solo) filter around a band is the bilinear image of.
Prototype listenPrototype (const Band& band, double sampleRate);

std::complex<double> analogResponse (const Band& band, double freq, double sampleRate);
} // namespace orveq
