#include "BellFit.h"

#include "Prototype.h"
#include "Vectors.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace orveq
{
namespace
{
// c0 + c1 p + c2 p^2 in p = sin^2(w/2): the squared magnitude of b0 + b1 z^-1 + b2 z^-2 is
// (b0 + b1 + b2)^2 - 4 (b0 b1 + b1 b2 + 4 b0 b2) p + 16 b0 b2 p^2.
struct Square
{
    double c0, c1, c2;
    double at (double p) const { return c0 + (c1 + c2 * p) * p; }
};

// The minimum-phase quadratic with that square: b(1) = sqrt(c0) and b(-1) = sqrt(c0 + c1 + c2),
// both positive, give b1 and b0 + b2; b0 b2 = c2 / 16 then gives b0 as the larger root.
bool rootOf (const Square& s, double (&b)[3])
{
    const double atNyquist = s.c0 + s.c1 + s.c2;
    if (! (s.c0 > 0.0 && atNyquist > 0.0))
        return false;
    const double s0 = std::sqrt (s.c0), s1 = std::sqrt (atNyquist), w = (s0 + s1) / 2;
    const double d = w * w - s.c2 / 4;
    if (! (d >= 0.0))
        return false;
    b[0] = (w + std::sqrt (d)) / 2;
    b[1] = (s0 - s1) / 2;
    b[2] = s.c2 / (16 * b[0]);
    return true;
}

// m x = the last column, by elimination with partial pivoting.
bool solve (double (&m)[5][6], double (&x)[5])
{
    for (int c = 0; c < 5; ++c)
    {
        int p = c;
        for (int r = c + 1; r < 5; ++r)
            if (std::abs (m[r][c]) > std::abs (m[p][c]))
                p = r;
        if (! (std::abs (m[p][c]) > 0.0))
            return false;
        std::swap (m[c], m[p]);
        for (int r = c + 1; r < 5; ++r)
        {
            const double k = m[r][c] / m[c][c];
            for (int j = c; j < 6; ++j)
                m[r][j] -= k * m[c][j];
        }
    }
    for (int c = 4; c >= 0; --c)
    {
        double s = m[c][5];
        for (int j = c + 1; j < 5; ++j)
            s -= m[c][j] * x[j];
        x[c] = s / m[c][c];
    }
    return true;
}

// p = sin^2(w/2) and the prototype's squared magnitude at n frequencies from 20 Hz to 20 kHz, a
// constant ratio apart. The sines in vectors: they are most of the fit's cost.
template <int n> void grid (const Prototype::Power& power, double sampleRate, double (&p)[n], double (&t)[n])
{
    constexpr int padded = (n + widest - 1) / widest * widest;
    const double ratio = std::pow (1000.0, 1.0 / (n - 1));
    double squared[n], half[padded], sines[padded], cosines[padded];
    double f = 20.0;
    for (int i = 0; i < padded; ++i, f *= ratio)
    {
        half[i] = std::numbers::pi * f / sampleRate;
        if (i < n)
            squared[i] = f * f, t[i] = 1.0;
    }
#if defined(__x86_64__)
    sinCosEach (__builtin_cpu_supports ("avx"), half, sines, cosines, n);
#else
    sinCosEach (false, half, sines, cosines, n);
#endif
    for (int i = 0; i < n; ++i)
        p[i] = sines[i] * sines[i];
    power.multiply (squared, t, n);
}
} // namespace

bool fitBell (double freq, double q, double gainDb, double sampleRate, Coeff& out)
{
    if (sampleRate < 44100.0)
        return false;
    const Band band{.freq = freq, .gain = gainDb, .q = q, .type = Type::bell};
    const Prototype proto = prototype (band, sampleRate);
    const auto power = proto.power();
    constexpr int n = 40; // a multiple of four
    double p[n], t[n];
    grid (power, sampleRate, p, t);

    // From the prototype's poles mapped by z = e^(sT): the denominator's square, scaled to 1 at 0 Hz.
    const auto& d = proto.factors[0];
    const double w0 = 2 * std::numbers::pi * proto.f0 / sampleRate * std::sqrt (d.d0 / d.d2);
    const double zeta = d.d1 / (2 * std::sqrt (d.d2 * d.d0));
    const double decay = std::exp (-zeta * w0), turn = w0 * std::sqrt (std::abs (zeta * zeta - 1));
    const double a1 = -2 * decay * (zeta < 1 ? std::cos (turn) : std::cosh (turn)), a2 = decay * decay;
    const double dc = (1 + a1 + a2) * (1 + a1 + a2);
    Square num{}, den{1.0, -4 * (a1 + a1 * a2 + 4 * a2) / dc, 16 * a2 / dc};

    // Least squares of the relative error, linear in both squares once divided by the last
    // denominator (Sanathanan and Koerner); then the weights raised where the error is largest
    // (Lawson), toward the fit of least largest error.
    double weight[n];
    std::fill (weight, weight + n, 1.0);
    for (int pass = 0; pass < 10; ++pass)
    {
        // the normal equations, entry by entry: sums over the points that stay in registers
        double v[6][n];
        for (int i = 0; i < n; ++i)
        {
            const double s = 1 / (t[i] * den.at (p[i])), x = p[i];
            v[0][i] = s, v[1][i] = s * x, v[2][i] = s * x * x, v[3][i] = -t[i] * v[1][i], v[4][i] = -t[i] * v[2][i];
            v[5][i] = s * t[i];
        }
        double m[5][6];
        for (int a = 0; a < 5; ++a)
            for (int b = a; b < 6; ++b)
            {
                // four sums side by side, not one waiting on each addition
                double part[4]{};
                for (int i = 0; i < n; i += 4)
                    for (int k = 0; k < 4; ++k)
                        part[k] += weight[i + k] * v[a][i + k] * v[b][i + k];
                const double sum = (part[0] + part[1]) + (part[2] + part[3]);
                m[a][b] = sum;
                if (b < 5)
                    m[b][a] = sum;
            }
        double x[5];
        if (! solve (m, x))
            return false;
        num = {x[0], x[1], x[2]};
        den = {1.0, x[3], x[4]};
        if (pass >= 4)
        {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += weight[i] *= std::abs (num.at (p[i]) / (den.at (p[i]) * t[i]) - 1.0) + 1e-12;
            for (double& w : weight)
                w *= n / sum;
        }
    }

    double b[3], a[3];
    if (! rootOf (num, b) || ! rootOf (den, a))
        return false;
    const Coeff c{b[0] / a[0], b[1] / a[0], b[2] / a[0], a[1] / a[0], a[2] / a[0]};
    if (! (std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2))
        return false;

    // Checked between the fit's points too, a 48th of an octave apart: the squares' ratio is the
    // section's squared magnitude.
    constexpr int checks = 481;
    double cp[checks], ct[checks];
    grid (power, sampleRate, cp, ct);
    const double most = std::pow (10.0, fitWithinDb / 10), least = 1 / most;
    for (int i = 0; i < checks; ++i)
        if (const double r = num.at (cp[i]) / (den.at (cp[i]) * ct[i]); ! (r >= least && r <= most))
            return false;
    out = c;
    return true;
}

int steadyBell (const MatchedBells& tables, double freq, double q, double gainDb, Coeff* out)
{
    const int n = tables.design (freq, q, gainDb, out);
    return n > 1 && fitBell (freq, q, gainDb, tables.sampleRate(), out[0]) ? 1 : n;
}
} // namespace orveq
