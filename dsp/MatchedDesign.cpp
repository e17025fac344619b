#include "MatchedDesign.h"

#include "Prototype.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace orveq
{
namespace
{
using Complex = std::complex<double>;

// |z| without hypot's care for overflow, which nothing here comes near and which costs.
double size (Complex z)
{
    return std::sqrt (std::norm (z));
}

// The principal square root from real ones: libm's guards against overflow cost a fifth of a
// design here.
Complex root (Complex z)
{
    const double r = size (z);
    if (r == 0.0)
        return 0.0;
    if (z.real() >= 0.0)
    {
        const double a = std::sqrt ((r + z.real()) / 2);
        return {a, z.imag() / (2 * a)};
    }
    const double b = std::sqrt ((r - z.real()) / 2);
    return {std::abs (z.imag()) / (2 * b), std::copysign (b, z.imag())};
}

// w^2 ~ u (1 + a1 u + a2 u^2) / (1 + b1 u + b2 u^2), u = 2 - 2 cos(w): the fit of least largest
// relative error over 0 to 0.907 pi (reweighted least squares), where it stays within 0.086 %.
constexpr double a1 = -0.292387706, a2 = 0.014271604, b1 = -0.373718609, b2 = 0.032546857;

// Roots of the monic cubic u^3 + p2 u^2 + p1 u + p0 by Durand and Kerner's iteration, from fixed
// starting points: the same roots in the same order every time.
std::array<Complex, 3> allRoots (Complex p2, Complex p1, Complex p0)
{
    std::array<Complex, 3> r{Complex{0.4, 0.9}, Complex{-0.65, 0.35}, Complex{1.3, -0.7}};
    const double scale = 1.0 + std::max ({size (p2), std::sqrt (size (p1)), std::cbrt (size (p0))});
    for (auto& x : r)
        x *= scale;
    for (int pass = 0; pass < 80; ++pass)
        for (int i = 0; i < 3; ++i)
        {
            Complex d = 1.0;
            for (int j = 0; j < 3; ++j)
                if (j != i)
                    d *= r[(size_t) i] - r[(size_t) j];
            const Complex x = r[(size_t) i];
            r[(size_t) i] -= (((x + p2) * x + p1) * x + p0) / d;
        }
    return r;
}

// The same roots, found fast: Newton's steps from `guess`, close to a root, then the quadratic
// left when that root is divided out. Where the steps do not land on a root, the slow way.
std::array<Complex, 3> cubicRoots (Complex p2, Complex p1, Complex p0, Complex guess)
{
    const auto f = [&] (Complex u) { return ((u + p2) * u + p1) * u + p0; };
    Complex u = guess;
    for (int step = 0; step < 4; ++step)
        u -= f (u) / ((3.0 * u + 2.0 * p2) * u + p1);
    const double m = size (u), terms = m * m * m + size (p2) * m * m + size (p1) * m + size (p0);
    if (! (size (f (u)) <= 1e-12 * terms))
        return allRoots (p2, p1, p0);
    // u^2 + c1 u + c0, its roots taken without cancellation
    const Complex c1 = p2 + u, c0 = p1 + u * c1;
    const Complex d = root (c1 * c1 - 4.0 * c0);
    const Complex q = -0.5 * (std::real (std::conj (c1) * d) >= 0.0 ? c1 + d : c1 - d);
    const Complex other = q != 0.0 ? c0 / q : 0.0;
    return {u, q, other};
}

struct Roots
{
    std::array<Complex, 48> z{};
    int count = 0;
    int onCircle = 0; // roots on the unit circle so far: each comes twice, taken once above, once below
    void add (Complex u)
    {
        // z^2 - (2 - u) z + 1 = 0: z and 1 / z; the one inside the circle
        const Complex h = 1.0 - u / 2.0, s = root (u * (u / 4.0 - 1.0));
        Complex r = std::norm (h + s) <= std::norm (h - s) ? h + s : h - s;
        if (std::abs (std::norm (r) - 1.0) < 2e-9)
            r = (onCircle++ % 2 == 0) == (r.imag() >= 0) ? r : std::conj (r);
        z[(size_t) count++] = r;
    }
};

// The roots in z of |a s^2 + b s + c|^2, s = j w / w0: a^2 X^2 + (b^2 - 2ac) X + c^2 in X = w^2 / w0^2.
// Each root X becomes (the cubic below) / (1 + b1 u + b2 u^2) in u: the divisor's roots go to the
// other side, where a factor of the same degree cancels them.
void addRoots (Roots& roots, Roots& other, double a, double b, double c, double w0)
{
    const double A = a * a, B = b * b - 2 * a * c, C = c * c;
    Complex xs[2];
    int n = 0;
    // a conjugate pair of X gives conjugate roots: the second pair's are the first's mirrored
    bool mirrored = false;
    if (A != 0.0)
    {
        const double disc = B * B - 4 * A * C;
        const Complex d = disc < 0.0 ? Complex (0.0, std::sqrt (-disc)) : Complex (std::sqrt (disc));
        xs[n++] = (-B + d) / (2 * A);
        xs[n++] = (-B - d) / (2 * A);
        mirrored = disc < 0.0;
    }
    else if (B != 0.0)
        xs[n++] = -C / B;
    const double d = std::sqrt (b1 * b1 - 4 * b2);
    for (int i = 0; i < n; ++i)
    {
        other.add ((-b1 + d) / (2 * b2));
        other.add ((-b1 - d) / (2 * b2));
        if (i == 1 && mirrored)
        {
            const int from = roots.count - 3;
            for (int k = 0; k < 3; ++k)
                roots.z[(size_t) roots.count++] = std::conj (roots.z[(size_t) (from + k)]);
            continue;
        }
        // u (1 + a1 u + a2 u^2) = t (1 + b1 u + b2 u^2), t = w^2 at the root
        const Complex t = xs[i] * w0 * w0;
        // a root near the one w^2 = t itself has: u = 2 - 2 cos sqrt(t)
        auto us = cubicRoots ((a1 - t * b2) / a2, (1.0 - t * b1) / a2, -t / a2, 2.0 - 2.0 * std::cos (std::sqrt (t)));
        // A root on the frequency axis (a notch's) is a null: placed exactly, not by the fit.
        if (t.imag() == 0.0 && t.real() > 0.0 && t.real() < std::numbers::pi * std::numbers::pi)
        {
            const Complex exact = 2.0 - 2.0 * std::cos (std::sqrt (t.real()));
            *std::min_element (us.begin(), us.end(),
                               [&] (Complex x, Complex y) { return std::norm (x - exact) < std::norm (y - exact); }) =
                exact;
        }
        for (const Complex u : us)
            roots.add (u);
    }
}

// Pole and zero pairs that cancel to within a hundredth of a decibel anywhere on the circle:
// |1 - z / e^jw| / |1 - p / e^jw| lies within 1 +- |z - p| / (1 - |p|).
void dropCancelling (Roots& zeros, Roots& poles)
{
    for (int p = 0; p < poles.count; ++p)
    {
        int best = -1;
        double gap = 1e300; // squared
        for (int k = 0; k < zeros.count; ++k)
            if (const double g = std::norm (zeros.z[(size_t) k] - poles.z[(size_t) p]); g < gap)
                gap = g, best = k;
        if (best < 0 || std::sqrt (gap) / (1.0 - size (poles.z[(size_t) p])) > 1.2e-3)
            continue;
        zeros.z[(size_t) best] = zeros.z[(size_t) --zeros.count];
        poles.z[(size_t) p] = poles.z[(size_t) --poles.count];
        --p;
    }
}

// Real second-order factors z^2 + c1 z + c2 (as {c1, c2}) from roots closed under conjugation.
int quadratics (Roots& roots, double (*out)[2])
{
    auto& z = roots.z;
    int n = roots.count, count = 0;
    // complex roots with their conjugates first, then the real ones two by two
    std::sort (z.begin(), z.begin() + n,
               [] (Complex x, Complex y) { return std::abs (x.imag()) > std::abs (y.imag()); });
    while (n > 0)
    {
        const Complex r = z[0];
        int partner = -1;
        double gap = 1e300;
        for (int j = 1; j < n; ++j)
        {
            const double d = std::norm (z[(size_t) j] - std::conj (r));
            if (d < gap)
                gap = d, partner = j;
        }
        if (partner < 0)
        {
            out[count][0] = -r.real(), out[count++][1] = 0.0;
            z[0] = z[(size_t) --n];
            continue;
        }
        const Complex s = z[(size_t) partner];
        out[count][0] = -(r + s).real();
        out[count++][1] = (r * s).real();
        z[(size_t) partner] = z[(size_t) --n];
        z[0] = z[(size_t) --n];
        std::sort (z.begin(), z.begin() + n,
                   [] (Complex x, Complex y) { return std::abs (x.imag()) > std::abs (y.imag()); });
    }
    return count;
}
} // namespace

MatchedSections matchedDesign (const Band& band, double sampleRate)
{
    MatchedSections out;
    const Prototype p = prototype (band, sampleRate);
    if (p.count == 0)
        return out;
    const double w0 = 2 * std::numbers::pi * p.f0 / sampleRate;
    Roots zeros, poles;
    for (int i = 0; i < p.count; ++i)
    {
        const auto& f = p.factors[(size_t) i];
        addRoots (zeros, poles, f.n2, f.n1, f.n0, w0);
        addRoots (poles, zeros, f.d2, f.d1, f.d0, w0);
    }
    dropCancelling (zeros, poles);
    double num[24][2], den[24][2];
    const int nz = quadratics (zeros, num), np = quadratics (poles, den);
    out.count = std::max (nz, np);
    for (int k = 0; k < out.count; ++k)
        out.coeffs[(size_t) k] = {1.0, k < nz ? num[k][0] : 0.0, k < nz ? num[k][1] : 0.0, k < np ? den[k][0] : 0.0,
                                  k < np ? den[k][1] : 0.0};

    // The gain where the prototype is loudest of 0 Hz, its own frequency and 0.45 of the rate.
    double at = 0.0, loudest = -1.0;
    for (const double f : {0.0, p.f0, 0.45 * sampleRate})
        if (const double m = size (p.response (f)); m > loudest)
            loudest = m, at = f;
    double heard = 1.0;
    for (int k = 0; k < out.count; ++k)
        heard *= size (out.coeffs[(size_t) k].response (at, sampleRate));
    const double g = loudest / heard;
    out.coeffs[0].b0 *= g, out.coeffs[0].b1 *= g, out.coeffs[0].b2 *= g;
    return out;
}
} // namespace orveq
