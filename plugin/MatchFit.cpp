#include "MatchFit.h"

#include "dsp/BellFit.h"
#include "dsp/Design.h"
#include "dsp/MatchedDesign.h"
#include "dsp/Prototype.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlinear.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>

namespace orveq
{
ResponseGrid::ResponseGrid (const std::vector<double>& f, double rate, Phase phase)
    : freqs (f), squares (f.size()), cos1 (f.size()), cos2 (f.size()), sampleRate (rate),
      bells (phase == Phase::matched ? matchedBellsAt (rate) : nullptr)
{
    for (size_t i = 0; i < f.size(); ++i)
    {
        const double w = 2.0 * std::numbers::pi * f[i] / rate;
        squares[i] = f[i] * f[i];
        cos1[i] = std::cos (w);
        cos2[i] = std::cos (2.0 * w);
    }
}

namespace
{
// |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle, in real arithmetic
inline double squaredMagnitude (double c0, double c1, double c2, double cos1, double cos2)
{
    return c0 * c0 + c1 * c1 + c2 * c2 + 2.0 * (c0 * c1 + c1 * c2) * cos1 + 2.0 * c0 * c2 * cos2;
}

void sectionsDb (const Coeff* coeffs, int count, const ResponseGrid& grid, double* out)
{
    for (size_t i = 0; i < grid.freqs.size(); ++i)
    {
        double power = 1.0;
        for (int k = 0; k < count; ++k)
        {
            const Coeff& c = coeffs[k];
            power *= squaredMagnitude (c.b0, c.b1, c.b2, grid.cos1[i], grid.cos2[i]) /
                     squaredMagnitude (1.0, c.a1, c.a2, grid.cos1[i], grid.cos2[i]);
        }
        out[i] = 10.0 * std::log10 (std::max (power, 1e-18));
    }
}
} // namespace

void bandResponseDb (const Band& band, Phase phase, const ResponseGrid& grid, double* out)
{
    switch (phase)
    {
        case Phase::classic:
        {
            const Sections sections = design (band, grid.sampleRate);
            sectionsDb (sections.coeffs.data(), sections.count, grid, out);
            return;
        }
        case Phase::matched:
        {
            MatchedSections sections;
            if (band.type == Type::bell && grid.bells != nullptr)
                sections.count = steadyBell (*grid.bells, band.freq, band.q, band.gain, sections.coeffs.data());
            else
                sections = matchedDesign (band, grid.sampleRate);
            sectionsDb (sections.coeffs.data(), sections.count, grid, out);
            return;
        }
        case Phase::linear:
        {
            std::fill (out, out + grid.freqs.size(), 1.0);
            prototype (band, grid.sampleRate).power().multiply (grid.squares.data(), out, (int) grid.freqs.size());
            for (size_t i = 0; i < grid.freqs.size(); ++i)
                out[i] = 10.0 * std::log10 (std::max (out[i], 1e-18));
            return;
        }
    }
}

double offsetRms (const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min (a.size(), b.size());
    if (n == 0)
        return 0.0;
    double mean = 0.0;
    for (size_t i = 0; i < n; ++i)
        mean += a[i] - b[i];
    mean /= (double) n;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (a[i] - b[i] - mean) * (a[i] - b[i] - mean);
    return std::sqrt (sum / (double) n);
}

namespace
{
// A band's settings as unbounded variables: each setting = mid + half * tanh(u), in log
// frequency, log Q and dB (a cut has no gain), so that the solver cannot leave the ranges.
struct Bound
{
    double mid, half;
    double value (double u) const { return mid + half * std::tanh (u); }
    double variable (double v) const { return std::atanh (std::clamp ((v - mid) / half, -0.995, 0.995)); }
    static Bound of (double lo, double hi) { return {(lo + hi) / 2, (hi - lo) / 2}; }
};

struct Shape
{
    Type type;
    Bound freq, gain, q;
    size_t count() const { return hasGain (type) ? 3 : 2; }
    Band band (const double* u) const
    {
        Band b;
        b.type = type;
        b.freq = std::exp (freq.value (u[0]));
        b.q = std::exp (q.value (u[1]));
        b.gain = count() == 3 ? gain.value (u[2]) : 0.0;
        return b;
    }
    void variables (const Band& b, double* u) const
    {
        u[0] = freq.variable (std::log (b.freq));
        u[1] = q.variable (std::log (b.q));
        if (count() == 3)
            u[2] = gain.variable (b.gain);
    }
};

struct Fitter
{
    const FitProblem& problem;
    ResponseGrid grid;
    size_t n;
    std::vector<Shape> shapes;  // the bands being solved for
    std::vector<size_t> at;     // where each one's variables start
    std::vector<double> frozen; // the response of the bands held still
    mutable std::vector<double> scratch;

    explicit Fitter (const FitProblem& p)
        : problem (p), grid (p.freqs, p.sampleRate, p.phase), n (p.freqs.size()), frozen (n, 0.0), scratch (n)
    {
    }

    void response (const Shape& s, const double* u, double* out) const
    {
        bandResponseDb (s.band (u), problem.phase, grid, out);
    }

    // The level the bands leave free, which the output gain takes up, costs a tenth of what it
    // would as an error at every point: shelves at both ends can stand in for it, and without a
    // cost the fit would trade one for the other and move the output by many dB for nothing.
    double offsetWeight() const { return std::sqrt ((double) n); }

    // residual i: the bands' sum + offset - curve (the offset is the last variable); residual n:
    // the offset's cost
    static int residuals (const gsl_vector* x, void* data, gsl_vector* f)
    {
        const auto& self = *static_cast<const Fitter*> (data);
        const double offset = gsl_vector_get (x, x->size - 1);
        for (size_t i = 0; i < self.n; ++i)
            gsl_vector_set (f, i, self.frozen[i] + offset - self.problem.db[i]);
        gsl_vector_set (f, self.n, self.offsetWeight() * offset);
        for (size_t k = 0; k < self.shapes.size(); ++k)
        {
            self.response (self.shapes[k], gsl_vector_const_ptr (x, self.at[k]), self.scratch.data());
            for (size_t i = 0; i < self.n; ++i)
                *gsl_vector_ptr (f, i) += self.scratch[i];
        }
        return GSL_SUCCESS;
    }

    // forward differences, one band at a time: a band's variables move only its own response
    static int jacobian (const gsl_vector* x, void* data, gsl_matrix* J)
    {
        const auto& self = *static_cast<const Fitter*> (data);
        std::vector<double> base (self.n);
        for (size_t k = 0; k < self.shapes.size(); ++k)
        {
            double u[3];
            const size_t count = self.shapes[k].count();
            std::copy_n (gsl_vector_const_ptr (x, self.at[k]), count, u);
            self.response (self.shapes[k], u, base.data());
            for (size_t j = 0; j < count; ++j)
            {
                const double h = 1e-6 * std::max (1.0, std::abs (u[j]));
                const double was = u[j];
                u[j] += h;
                self.response (self.shapes[k], u, self.scratch.data());
                u[j] = was;
                for (size_t i = 0; i < self.n; ++i)
                    gsl_matrix_set (J, i, self.at[k] + j, (self.scratch[i] - base[i]) / h);
            }
        }
        for (size_t i = 0; i < self.n; ++i)
            gsl_matrix_set (J, i, J->size2 - 1, 1.0);
        for (size_t j = 0; j + 1 < J->size2; ++j)
            gsl_matrix_set (J, self.n, j, 0.0);
        gsl_matrix_set (J, self.n, J->size2 - 1, self.offsetWeight());
        return GSL_SUCCESS;
    }

    // Solves for `shapes` from the bands `start`; the frozen response stays. Returns the bands.
    std::vector<Band> solve (const std::vector<Band>& start, int iterations)
    {
        at.clear();
        size_t p = 0;
        for (const auto& shape : shapes)
            at.push_back (p), p += shape.count();
        ++p; // the offset
        gsl_vector* x = gsl_vector_alloc (p);
        for (size_t k = 0; k < shapes.size(); ++k)
            shapes[k].variables (start[k], gsl_vector_ptr (x, at[k]));
        gsl_vector_set (x, p - 1, 0.0);

        gsl_multifit_nlinear_fdf fdf{};
        fdf.f = residuals;
        fdf.df = jacobian;
        fdf.n = n + 1;
        fdf.p = p;
        fdf.params = this;
        auto parameters = gsl_multifit_nlinear_default_parameters();
        parameters.trs = gsl_multifit_nlinear_trs_lm;
        gsl_multifit_nlinear_workspace* w =
            gsl_multifit_nlinear_alloc (gsl_multifit_nlinear_trust, &parameters, n + 1, p);
        gsl_multifit_nlinear_init (x, &fdf, w);
        int info = 0;
        gsl_multifit_nlinear_driver ((size_t) iterations, 1e-7, 1e-9, 0.0, nullptr, nullptr, &info, w);
        const gsl_vector* position = gsl_multifit_nlinear_position (w);
        std::vector<Band> out;
        for (size_t k = 0; k < shapes.size(); ++k)
            out.push_back (shapes[k].band (gsl_vector_const_ptr (position, at[k])));
        gsl_multifit_nlinear_free (w);
        gsl_vector_free (x);
        return out;
    }
};

std::vector<double> sumOf (const FitProblem& p, const ResponseGrid& grid, const std::vector<Band>& bands)
{
    std::vector<double> sum (p.freqs.size(), 0.0), one (p.freqs.size());
    for (const auto& b : bands)
    {
        bandResponseDb (b, p.phase, grid, one.data());
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += one[i];
    }
    return sum;
}

// Bells over the areas of one sign that the error leaves, largest first, each as wide as its area.
std::vector<Band> bellsAtErrors (const FitProblem& p, const std::vector<double>& error)
{
    const size_t n = error.size();
    const double mean = std::accumulate (error.begin(), error.end(), 0.0) / (double) n;
    std::vector<std::pair<double, Band>> areas;
    for (size_t from = 0; from < n;)
    {
        size_t to = from, peak = from;
        double area = 0.0;
        const bool positive = error[from] > mean;
        for (; to < n && (error[to] > mean) == positive; ++to)
        {
            area += std::abs (error[to] - mean);
            if (std::abs (error[to] - mean) > std::abs (error[peak] - mean))
                peak = to;
        }
        const double octaves = std::max (0.1, std::log2 (p.freqs[to - 1] / p.freqs[from]));
        const double ratio = std::exp2 (octaves / 2.0); // half the area is about the bell's width
        Band b;
        b.freq = p.freqs[peak];
        b.gain = error[peak] - mean;
        b.q = std::sqrt (ratio) / (ratio - 1.0);
        areas.emplace_back (area, b);
        from = to;
    }
    std::stable_sort (areas.begin(), areas.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Band> out;
    for (const auto& [area, b] : areas)
        out.push_back (b);
    return out;
}

// A shelf at one end with the gain that end asks for, its corner an octave inside.
Band shelfAtEnd (const FitProblem& p, const std::vector<double>& error, bool low)
{
    const double mean = std::accumulate (error.begin(), error.end(), 0.0) / (double) error.size();
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < error.size(); ++i)
        if (low ? p.freqs[i] < p.freqs.front() * 1.5 : p.freqs[i] > p.freqs.back() / 1.5)
            sum += error[i] - mean, ++count;
    Band b;
    b.type = low ? Type::lowShelf : Type::highShelf;
    b.freq = low ? p.freqs.front() * 2.0 : p.freqs.back() / 2.0;
    b.gain = count > 0 ? sum / count : 0.0;
    b.q = 0.707;
    return b;
}
// A 12 dB/oct cut at one end where the curve falls there by more than 3 dB over the last half
// octave, its corner half an octave inside; else a band not in use.
Band cutAtEnd (const FitProblem& p, const std::vector<double>& error, bool low)
{
    const size_t n = error.size(), end = low ? 0 : n - 1;
    size_t inside = end;
    const auto halfOctaveIn = [&] { return std::abs (std::log2 (p.freqs[inside] / p.freqs[end])) >= 0.5; };
    while (! halfOctaveIn() && (low ? inside + 1 < n : inside > 0))
        inside = low ? inside + 1 : inside - 1;
    Band b;
    b.used = error[inside] - error[end] > 3.0;
    b.type = low ? Type::lowCut : Type::highCut;
    b.freq = p.freqs[inside];
    b.gain = 0.0;
    b.q = 0.707;
    b.slope = 12;
    return b;
}
} // namespace

std::vector<Band> fitBands (const FitProblem& p)
{
    static std::once_flag quiet;
    std::call_once (quiet, [] { gsl_set_error_handler_off(); });

    const auto n = (int) p.freqs.size();
    const int maxBands = std::min (p.maxBands, (n - 1) / 3);
    if (maxBands <= 0 || (int) p.db.size() != n)
        return {};
    const double logLow = std::log (std::max (20.0, p.low)), logHigh = std::log (std::min (20000.0, p.high));
    const double gain = std::max (0.1, p.maxGain);
    const auto shapeOf = [&] (Type t)
    {
        const bool bell = t == Type::bell;
        return Shape{t, Bound::of (logLow, logHigh), Bound::of (-gain, gain),
                     bell ? Bound::of (std::log (0.1), std::log (40.0)) : Bound::of (std::log (0.4), std::log (1.5))};
    };

    Fitter fitter (p);
    const auto refined = [&] (const std::vector<Band>& start, int iterations)
    {
        fitter.frozen.assign (p.db.size(), 0.0);
        fitter.shapes.clear();
        for (const auto& b : start)
            fitter.shapes.push_back (shapeOf (b.type));
        auto out = fitter.solve (start, iterations);
        const double before = offsetRms (p.db, sumOf (p, fitter.grid, start)),
                     after = offsetRms (p.db, sumOf (p, fitter.grid, out));
        return after < before ? std::pair{out, after} : std::pair{start, before};
    };

    // Bands added while any helps: each candidate fitted alone over what the others leave, the
    // best one joining, then all refined together.
    std::vector<Band> kept;
    double rms = offsetRms (p.db, std::vector<double> (p.db.size(), 0.0));
    while ((int) kept.size() < maxBands)
    {
        const auto sum = sumOf (p, fitter.grid, kept);
        std::vector<double> error (p.db.size());
        for (size_t i = 0; i < error.size(); ++i)
            error[i] = p.db[i] - sum[i];
        // the bell at the largest error and the shelves and cuts not yet placed; when none helps,
        // bells at the next few areas
        const auto bells = bellsAtErrors (p, error);
        std::vector<Band> candidates{bells.front()};
        const auto placed = [&] (Type t)
        { return std::any_of (kept.begin(), kept.end(), [t] (const Band& b) { return b.type == t; }); };
        for (const bool low : {true, false})
        {
            if (! placed (low ? Type::lowShelf : Type::highShelf))
                candidates.push_back (shelfAtEnd (p, error, low));
            if (const Band cut = cutAtEnd (p, error, low); cut.used && ! placed (cut.type))
                candidates.push_back (cut);
        }
        std::vector<Band> bands;
        double now = rms;
        for (size_t next = 1; next <= 4; ++next)
        {
            // each fitted alone over what the others leave, then all refined together
            for (const auto& c : candidates)
            {
                fitter.frozen = sum;
                fitter.shapes = {shapeOf (c.type)};
                std::vector<Band> with (kept);
                with.push_back (fitter.solve ({c}, 60).front());
                auto [joint, r] = refined (with, 25);
                if (r < now)
                    now = r, bands = std::move (joint);
            }
            if (rms - now >= 0.001 || next >= bells.size())
                break;
            candidates = {bells[next]};
        }
        if (rms - now < 0.001)
            break;
        kept = std::move (bands);
        rms = now;
    }

    // Then the band that adds least is taken out, the rest refined, while that costs less than
    // 0.1 dB RMS of error, counted as independent errors add (in quadrature), so that each band
    // kept takes at least that much away.
    while (! kept.empty())
    {
        // the two that seem weakest as they stand, each taken out and the rest refined
        std::vector<std::pair<double, size_t>> costs;
        for (size_t k = 0; k < kept.size(); ++k)
        {
            auto without = kept;
            without.erase (without.begin() + (std::ptrdiff_t) k);
            costs.emplace_back (offsetRms (p.db, sumOf (p, fitter.grid, without)), k);
        }
        std::sort (costs.begin(), costs.end());
        std::vector<Band> bands;
        double now = 1e300;
        for (size_t c = 0; c < std::min<size_t> (2, costs.size()); ++c)
        {
            auto without = kept;
            without.erase (without.begin() + (std::ptrdiff_t) costs[c].second);
            auto [refit, r] = refined (without, 50);
            if (r < now)
                now = r, bands = std::move (refit);
        }
        if (now * now - rms * rms >= 0.1 * 0.1)
            break;
        kept = std::move (bands);
        rms = now;
    }
    kept = refined (kept, 200).first;
    std::sort (kept.begin(), kept.end(), [] (const Band& a, const Band& b) { return a.freq < b.freq; });
    return kept;
}
} // namespace orveq
