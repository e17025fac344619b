#include "MatchedDesign.h"

#include "Prototype.h"
#include "Vectors.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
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

// z^2 + c1 z + c2, or z + c1 with c2 = 0, or 1 when neither.
struct Poly
{
    double c1 = 0.0, c2 = 0.0;
};

// The roots in z of |a s^2 + b s + c|^2, s = j w / w0: a^2 X^2 + (b^2 - 2ac) X + c^2 in X = w^2 / w0^2.
// Each root X gives three: the one that follows the analog root, and two that the warp adds, which
// go to `warp`. Each X also becomes (the cubic below) / (1 + b1 u + b2 u^2) in u: the divisor's
// roots go to the other side, where a factor of the same degree cancels them. Returns the factor
// the followers make.
Poly addRoots (Roots& warp, Roots& other, double a, double b, double c, double w0)
{
    const double A = a * a, B = b * b - 2 * a * c, C = c * c;
    Complex xs[2];
    int n = 0;
    // a conjugate pair of X gives conjugate roots: the second's are the first's mirrored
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
    Roots followers;
    for (int i = 0; i < n; ++i)
    {
        other.add ((-b1 + d) / (2 * b2));
        other.add ((-b1 - d) / (2 * b2));
        if (i == 1 && mirrored)
        {
            followers.z[followers.count++] = std::conj (followers.z[0]);
            for (int k = warp.count - 2, end = warp.count; k < end; ++k)
                warp.z[(size_t) warp.count++] = std::conj (warp.z[(size_t) k]);
            continue;
        }
        // u (1 + a1 u + a2 u^2) = t (1 + b1 u + b2 u^2), t = w^2 at the root
        const Complex t = xs[i] * w0 * w0;
        // a root near the one w^2 = t itself has: u = 2 - 2 cos sqrt(t)
        const Complex near = 2.0 - 2.0 * std::cos (std::sqrt (t));
        auto us = cubicRoots ((a1 - t * b2) / a2, (1.0 - t * b1) / a2, -t / a2, near);
        auto follower = std::min_element (
            us.begin(), us.end(), [&] (Complex x, Complex y) { return std::norm (x - near) < std::norm (y - near); });
        // A root on the frequency axis (a notch's) is a null: placed exactly, not by the fit.
        if (t.imag() == 0.0 && t.real() > 0.0 && t.real() < std::numbers::pi * std::numbers::pi)
            *follower = 2.0 - 2.0 * std::cos (std::sqrt (t.real()));
        for (auto u = us.begin(); u != us.end(); ++u)
            if (u == follower)
                followers.add (*u);
            else
                warp.add (*u);
    }
    const auto& f = followers.z;
    if (followers.count == 2)
        return {-(f[0] + f[1]).real(), (f[0] * f[1]).real()};
    return followers.count == 1 ? Poly{-f[0].real(), 0.0} : Poly{};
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
// The root inside the unit circle of z^2 - (2 - u) z + 1.
Complex inside (Complex u)
{
    const Complex h = 1.0 - u / 2.0, s = root (u * (u / 4.0 - 1.0));
    return std::norm (h + s) <= std::norm (h - s) ? h + s : h - s;
}

// The cubic's roots for t in the order of `previous`, each the nearest to its predecessor: roots
// followed from small t keep their roles (the one that follows sqrt(t), then the two the warp
// adds), which never meet for any t a bell brings. Newton's steps from the predecessors, or where
// they do not settle on three roots, all the roots matched to them.
std::array<Complex, 3> following (Complex t, const std::array<Complex, 3>& previous)
{
    const Complex p2 = (a1 - t * b2) / a2, p1 = (1.0 - t * b1) / a2, p0 = -t / a2;
    const auto f = [&] (Complex u) { return ((u + p2) * u + p1) * u + p0; };
    std::array<Complex, 3> ordered = previous;
    bool settled = true;
    for (auto& u : ordered)
    {
        for (int step = 0; step < 8; ++step)
            u -= f (u) / ((3.0 * u + 2.0 * p2) * u + p1);
        const double m = size (u);
        settled = settled && size (f (u)) <= 1e-11 * (m * m * m + size (p2) * m * m + size (p1) * m + size (p0));
    }
    const double closest =
        std::min ({size (ordered[0] - ordered[1]), size (ordered[0] - ordered[2]), size (ordered[1] - ordered[2])});
    if (settled && closest > 1e-6 * (1.0 + size (ordered[0]) + size (ordered[1]) + size (ordered[2])))
        return ordered;
    auto found = allRoots (p2, p1, p0);
    for (size_t k = 0; k < 3; ++k)
    {
        const auto nearest = std::min_element (found.begin() + (long) k, found.end(),
                                               [&] (Complex x, Complex y)
                                               { return std::norm (x - previous[k]) < std::norm (y - previous[k]); });
        std::iter_swap (found.begin() + (long) k, nearest);
        ordered[k] = found[k];
    }
    return ordered;
}

// The roles' roots as t nears 0: u = 0, and the roots of 1 + a1 u + a2 u^2.
std::array<Complex, 3> rolesAtZero()
{
    const double d = std::sqrt (a1 * a1 - 4 * a2);
    return {0.0, (-a1 - d) / (2 * a2), (-a1 + d) / (2 * a2)};
}

// The grid's steps in log w0 and log Q: a sixteenth and an eighth of an octave.
constexpr double w0Step = std::numbers::ln2 / 16, qStep = std::numbers::ln2 / 8;

// Whether z^2 + n1 z + n2 over z^2 + d1 z + d2 cancels as matchedDesign's pole and zero pairs do:
// each zero within 1.2e-3 (1 - |p|) of its pole. In real arithmetic: this runs at every glide step.
bool cancels (double n1, double n2, double d1, double d2)
{
    // a quadratic's roots as {re, im} twice: a conjugate pair or two real ones
    const auto roots = [] (double c1, double c2)
    {
        const double disc = c1 * c1 - 4 * c2, half = 0.5 * std::sqrt (std::abs (disc));
        return disc < 0 ? std::array<double, 4>{-0.5 * c1, half, -0.5 * c1, -half}
                        : std::array<double, 4>{-0.5 * c1 + half, 0.0, -0.5 * c1 - half, 0.0};
    };
    const auto z = roots (n1, n2), p = roots (d1, d2);
    const auto apart = [&] (int a, int b)
    { return (z[a] - p[b]) * (z[a] - p[b]) + (z[a + 1] - p[b + 1]) * (z[a + 1] - p[b + 1]); };
    const double r = std::sqrt (std::max (p[0] * p[0] + p[1] * p[1], p[2] * p[2] + p[3] * p[3]));
    const double gap = std::min (std::max (apart (0, 0), apart (2, 2)), std::max (apart (0, 2), apart (2, 0)));
    const double allowed = 1.2e-3 * (1.0 - r);
    return r < 1.0 && gap <= allowed * allowed;
}

// Catmull-Rom weights for a point `x` of the way from the second of four samples to the third.
std::array<double, 4> weights (double x)
{
    const double x2 = x * x, x3 = x2 * x;
    return {0.5 * (-x3 + 2 * x2 - x), 0.5 * (3 * x3 - 5 * x2 + 2), 0.5 * (-3 * x3 + 4 * x2 + x), 0.5 * (x3 - x2)};
}
} // namespace

MatchedBells::MatchedBells (double sampleRate) : rate (sampleRate)
{
#if defined(__x86_64__)
    wide = __builtin_cpu_supports ("avx");
#endif
    // Every w0 and Q a bell's factors take, with two steps to spare either side for the interpolation.
    const double amplitude = std::exp (gainExponent (30.0));
    logToAngle = std::log (2 * std::numbers::pi / rate);
    logFreqTop = std::log (designFreq (1e12, rate));
    logW0From = std::log (2 * std::numbers::pi * designFreq (0.0, rate) / rate) - 2 * w0Step;
    const double logW0To = std::log (2 * std::numbers::pi * designFreq (1e12, rate) / rate) + 2 * w0Step;
    logQFrom = std::log (designQ (0.0) / amplitude) - 2 * qStep;
    const double logQTo = std::log (designQ (1e12) * amplitude) + 2 * qStep;
    w0Steps = (int) std::ceil ((logW0To - logW0From) / w0Step) + 1;
    qSteps = (int) std::ceil ((logQTo - logQFrom) / qStep) + 1;
    grid.resize ((size_t) (w0Steps * qSteps));
    quiet.resize (grid.size());

    // Each Q's row from the lowest w0 up, the roots followed from where their roles are known.
    for (int j = 0; j < qSteps; ++j)
    {
        const double qx = std::exp (logQFrom + j * qStep);
        const double B = 1 / (qx * qx) - 2, disc = B * B - 4; // X^2 + B X + 1, X = (w / w0)^2 at the roots
        // a conjugate pair of X, or two negative ones (the second as the first's reciprocal)
        const Complex x1 = disc < 0 ? Complex (-B, std::sqrt (-disc)) / 2.0 : Complex ((-B - std::sqrt (disc)) / 2);
        const Complex x2 = disc < 0 ? std::conj (x1) : 1.0 / x1;
        auto first = rolesAtZero(), second = first;
        std::array<Complex, 3> start;
        for (size_t k = 0; k < 3; ++k)
            start[k] = inside (first[k]);
        for (int i = 0; i < w0Steps; ++i)
        {
            const double w0 = std::exp (logW0From + i * w0Step);
            first = following (x1 * (w0 * w0), first);
            second = disc < 0 ? std::array<Complex, 3>{std::conj (first[0]), std::conj (first[1]), std::conj (first[2])}
                              : following (x2 * (w0 * w0), second);
            auto& q = grid[(size_t) (i * qSteps + j)];
            bool still = true;
            for (size_t k = 0; k < 3; ++k)
            {
                const Complex z1 = inside (first[k]), z2 = inside (second[k]);
                q[2 * k] = -(z1 + z2).real();
                q[2 * k + 1] = (z1 * z2).real();
                // a third of the room to cancel each, so that a numerator's and a denominator's
                // cancel with room for the interpolation's overshoot
                const double room = 0.35 * 1.2e-3 * (1.0 - size (start[k]));
                still = still && (k == 0 || (size (z1 - start[k]) <= room && size (z2 - start[k]) <= room));
            }
            quiet[(size_t) (i * qSteps + j)] = still;
        }
    }
    firsts.resize (grid.size());
    for (size_t c = 0; c < grid.size(); ++c)
        firsts[c] = {grid[c][0], grid[c][1]};
    // quiet where every point the interpolation reads is
    std::vector<std::uint8_t> still = quiet;
    for (int i = 0; i < w0Steps; ++i)
        for (int j = 0; j < qSteps; ++j)
        {
            bool all = i >= 1 && j >= 1 && i + 2 < w0Steps && j + 2 < qSteps;
            for (int a = -1; all && a <= 2; ++a)
                for (int b = -1; all && b <= 2; ++b)
                    all = still[(size_t) ((i + a) * qSteps + j + b)] != 0;
            quiet[(size_t) (i * qSteps + j)] = all;
        }
}

MatchedBells::Place MatchedBells::place (double logW0, double logQ) const
{
    const double x = std::clamp ((logW0 - logW0From) / w0Step, 1.0, w0Steps - 2.0 - 1e-9);
    const double y = std::clamp ((logQ - logQFrom) / qStep, 1.0, qSteps - 2.0 - 1e-9);
    const int i = (int) x, j = (int) y;
    return {i, j, x - i, y - j, quiet[(size_t) (i * qSteps + j)] != 0};
}

template <class Cell> Cell MatchedBells::lookUp (const std::vector<Cell>& table, const Place& at) const
{
    const auto wx = weights (at.x), wy = weights (at.y);
    Cell out{};
    // Four coefficients to a vector where they fill it: without FMA it rounds as two would.
    inVectors (
        wide && out.size() % 4 == 0, [&]<class V>() __attribute__ ((always_inline)) {
            constexpr int n = (int) (sizeof (Cell) / sizeof (V));
            if constexpr (n > 0)
            {
                V sum[n]{};
                for (int a = 0; a < 4; ++a)
                {
                    const Cell* row = &table[(size_t) ((at.i - 1 + a) * qSteps + at.j - 1)];
                    V across[n]{};
                    for (size_t b = 0; b < 4; ++b)
                        for (int v = 0; v < n; ++v)
                            across[v] += wy[b] * load<V> (row[b].data() + v * lanes<V>);
                    for (int v = 0; v < n; ++v)
                        sum[v] += wx[(size_t) a] * across[v];
                }
                for (int v = 0; v < n; ++v)
                    store (out.data() + v * lanes<V>, sum[v]);
            }
        });
    return out;
}

int MatchedBells::design (double freq, double q, double gainDb, Coeff* out) const
{
    return designLogs (std::log (freq), std::log (q), gainDb, out);
}

int MatchedBells::designLogs (double logFreq, double logQIn, double gainDb, Coeff* out) const
{
    // the clamps of designFreq and designQ on the logarithms
    const double logW0 = std::clamp (logFreq, std::log (10.0), logFreqTop) + logToAngle;
    const double logQ = std::clamp (logQIn, std::log (0.05), std::log (50.0)), logA = gainExponent (gainDb);
    const Place zeros = place (logW0, logQ - logA), poles = place (logW0, logQ + logA);
    const bool single = zeros.quiet && poles.quiet;
    Quadratics num{}, den{};
    if (single)
    {
        const auto n = lookUp (firsts, zeros), d = lookUp (firsts, poles);
        num[0] = n[0], num[1] = n[1], den[0] = d[0], den[1] = d[1];
    }
    else
        num = lookUp (grid, zeros), den = lookUp (grid, poles);
    // the added pairs kept up to the last that does not cancel
    int count = 1;
    for (int k = 2; k >= 1 && count == 1 && ! single; --k)
        if (! cancels (num[(size_t) (2 * k)], num[(size_t) (2 * k + 1)], den[(size_t) (2 * k)],
                       den[(size_t) (2 * k + 1)]))
            count = k + 1;
    double gain = 1.0;
    for (int k = 0; k < count; ++k)
    {
        const auto n1 = num[(size_t) (2 * k)], n2 = num[(size_t) (2 * k + 1)];
        const auto d1 = den[(size_t) (2 * k)], d2 = den[(size_t) (2 * k + 1)];
        out[k] = {1.0, n1, n2, d1, d2};
        gain *= (1.0 + d1 + d2) / (1.0 + n1 + n2);
    }
    out[0].b0 *= gain, out[0].b1 *= gain, out[0].b2 *= gain;
    return count;
}

std::shared_ptr<const MatchedBells> matchedBellsAt (double sampleRate)
{
    static std::mutex lock;
    static std::map<double, std::weak_ptr<const MatchedBells>> made;
    const std::scoped_lock hold (lock);
    auto& entry = made[sampleRate];
    auto table = entry.lock();
    if (table == nullptr)
        entry = table = std::make_shared<const MatchedBells> (sampleRate);
    return table;
}

MatchedSections matchedDesign (const Band& band, double sampleRate)
{
    MatchedSections out;
    const Prototype p = prototype (band, sampleRate);
    if (p.count == 0)
        return out;
    const double w0 = 2 * std::numbers::pi * p.f0 / sampleRate;
    // The followers of each quadratic make a section of their own, in the prototype's order, so
    // that a glide moves each a little from one design to the next and its state stays its own:
    // they carry the band's resonances. The warp's roots, far inside the circle, make the rest.
    Roots zeros, poles;
    Poly followZeros[5], followPoles[5];
    for (int i = 0; i < p.count; ++i)
    {
        const auto& f = p.factors[(size_t) i];
        followZeros[i] = addRoots (zeros, poles, f.n2, f.n1, f.n0, w0);
        followPoles[i] = addRoots (poles, zeros, f.d2, f.d1, f.d0, w0);
    }
    for (int i = 0; i < p.count; ++i)
    {
        const Poly &n = followZeros[i], &d = followPoles[i];
        if (! cancels (n.c1, n.c2, d.c1, d.c2))
            out.coeffs[(size_t) out.count++] = {1.0, n.c1, n.c2, d.c1, d.c2};
    }
    dropCancelling (zeros, poles);
    double num[24][2], den[24][2];
    const int nz = quadratics (zeros, num), np = quadratics (poles, den);
    // each pair of poles over the zeros nearest it: a section close to flat, whose place in the
    // cascade then matters little
    bool taken[24]{};
    for (int k = 0; k < std::max (nz, np); ++k)
    {
        const auto apart = [&] (int c) { return std::abs (num[c][0] - den[k][0]) + std::abs (num[c][1] - den[k][1]); };
        int j = -1;
        for (int c = 0; c < nz; ++c)
            if (! taken[c] && (j < 0 || (k < np && apart (c) < apart (j))))
                j = c;
        if (j >= 0)
            taken[j] = true;
        out.coeffs[(size_t) out.count++] = {1.0, j >= 0 ? num[j][0] : 0.0, j >= 0 ? num[j][1] : 0.0,
                                            k < np ? den[k][0] : 0.0, k < np ? den[k][1] : 0.0};
    }

    // Each section at unit gain where the shape passes (a band-pass at its centre), so that no
    // signal between sections grows with the cascade's length or sinks toward the floor, whatever
    // the design before it; the first then takes the prototype's gain where it is loudest of
    // 0 Hz, its own frequency and 0.45 of the rate.
    const double unitAt = band.type == Type::lowCut ? 0.45 * sampleRate : band.type == Type::bandPass ? p.f0 : 0.0;
    for (int k = 0; k < out.count; ++k)
    {
        auto& c = out.coeffs[(size_t) k];
        if (const double m = size (c.response (unitAt, sampleRate)); m > 1e-30)
            c.b0 /= m, c.b1 /= m, c.b2 /= m;
    }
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
