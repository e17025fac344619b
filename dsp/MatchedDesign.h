#pragma once

#include "Band.h"
#include "Design.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orveq
{
// Sections whose magnitude follows a band's analog prototype (see Prototype.h) up to
// 20 kHz at 44.1 kHz and above, minimum phase. The prototype's squared magnitude is a ratio of
// polynomials in w^2; w^2 is replaced by a fixed rational function of u = 2 - 2 cos(w) that
// matches it to 0.086 % over 0 to 0.907 pi (20 kHz at 44.1 kHz), which makes it a ratio of
// polynomials in u, and so in z; each root in u gives one in z inside the unit circle. Every
// quadratic of the prototype gives three sections' worth of roots; pole and zero pairs close
// enough to cancel within a hundredth of a decibel are left out: a bell far below Nyquist keeps
// one section, one near it three.
struct MatchedSections
{
    std::array<Coeff, 24> coeffs{};
    int count = 0;
};

MatchedSections matchedDesign (const Band& band, double sampleRate);

// Matched bells fast enough for glides: the bell's prototype is (s^2 + s/Qn + 1) / (s^2 + s/Qd + 1),
// Qn = Q/A and Qd = Q*A, and each quadratic s^2 + s/Qx + 1 at w0 becomes three z-quadratics whose
// coefficients are smooth in log w0 and log Qx: the pair that follows the analog roots and the two
// the warp adds. Those are worked out once per rate on a grid and interpolated; a bell is the
// numerator's three over the denominator's, the added pairs left out where they cancel within a
// hundredth of a decibel, its gain matched at 0 Hz. Made once per rate and shared, read-only.
class MatchedBells
{
public:
    explicit MatchedBells (double sampleRate);
    double sampleRate() const { return rate; }
    // Up to three sections into `out`; returns how many.
    int design (double freq, double q, double gainDb, Coeff* out) const;
    // The same from the natural logarithms of the frequency and Q, as glides keep them.
    int designLogs (double logFreq, double logQ, double gainDb, Coeff* out) const;

private:
    // three {c1, c2} for z^2 + c1 z + c2, and two to spare so that vectors of four fill it
    using Quadratics = std::array<double, 8>;
    // The grid's point below and the fractions beyond it, or where the whole stencil lies where
    // the added pairs have not moved from where they start: then they cancel, and only the first
    // quadratic is needed.
    struct Place
    {
        int i, j;
        double x, y;
        bool quiet;
    };
    Place place (double logW0, double logQ) const;
    template <class Cell> Cell lookUp (const std::vector<Cell>& table, const Place&) const;

    double rate;
    bool wide = false; // AVX for the interpolation
    double logToAngle, logFreqTop;
    double logW0From, logQFrom;
    int w0Steps, qSteps;
    std::vector<Quadratics> grid;              // w0 major
    std::vector<std::array<double, 2>> firsts; // the first quadratic alone, close together
    std::vector<std::uint8_t> quiet;
};

// The table for a rate, made on first use and shared while anyone holds it. Takes a lock.
std::shared_ptr<const MatchedBells> matchedBellsAt (double sampleRate);
} // namespace orveq
