// The matched designs against the analog prototypes, written here from their formulas.
#include "dsp/BellFit.h"
#include "dsp/MatchedDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

using namespace orveq;

namespace
{
using Complex = std::complex<double>;

double analogDb (const Band& b, double f)
{
    const Complex s{0.0, f / b.freq};
    const double A = std::pow (10.0, b.gain / 40), Q = b.q;
    const auto lowShelf = [&] (double a)
    {
        const double r = std::sqrt (a) / Q;
        return a * (s * s + r * s + a) / (a * s * s + r * s + 1.0);
    };
    const auto highShelf = [&] (double a)
    {
        const double r = std::sqrt (a) / Q;
        return a * (a * s * s + r * s + 1.0) / (s * s + r * s + a);
    };
    Complex h = 1.0;
    switch (b.type)
    {
        case Type::bell:
            h = (s * s + s * A / Q + 1.0) / (s * s + s / (A * Q) + 1.0);
            break;
        case Type::lowShelf:
            h = lowShelf (A);
            break;
        case Type::highShelf:
            h = highShelf (A);
            break;
        case Type::notch:
            h = (s * s + 1.0) / (s * s + s / Q + 1.0);
            break;
        case Type::bandPass:
            h = (s / Q) / (s * s + s / Q + 1.0);
            break;
        case Type::tiltShelf:
            h = lowShelf (1 / std::sqrt (A)) * highShelf (std::sqrt (A));
            break;
        case Type::lowCut:
        case Type::highCut:
        {
            // Butterworth: |H|^2 = 1 / (1 + W^2n), W the ratio for a high-pass inverted
            const double w = b.type == Type::lowCut ? b.freq / f : f / b.freq;
            const int n = b.slope / 6;
            return -10 * std::log10 (1 + std::pow (w, 2 * n));
        }
    }
    return 20 * std::log10 (std::abs (h));
}

double digitalDb (const MatchedSections& s, double f, double fs)
{
    double m = 1.0;
    for (int k = 0; k < s.count; ++k)
        m *= std::abs (s.coeffs[(size_t) k].response (f, fs));
    return 20 * std::log10 (m);
}

// The largest difference of sections from a band's prototype over 20 Hz to 20 kHz where the
// prototype is above `floorDb`; infinite for a design with a pole on or outside the unit circle.
double worstError (const MatchedSections& s, const Band& b, double fs, double floorDb = -1e9)
{
    for (int k = 0; k < s.count; ++k)
    {
        const Coeff& c = s.coeffs[(size_t) k];
        if (! (std::abs (c.a2) < 1 && std::abs (c.a1) < 1 + c.a2))
            return HUGE_VAL;
    }
    double worst = 0;
    for (double f = 20; f <= 20000; f *= std::pow (1000.0, 1.0 / 600))
    {
        const double want = analogDb (b, f);
        if (want > floorDb)
            worst = std::max (worst, std::abs (digitalDb (s, f, fs) - want));
    }
    return worst;
}

double worstError (const Band& b, double fs, double floorDb = -1e9)
{
    return worstError (matchedDesign (b, fs), b, fs, floorDb);
}
} // namespace

// Bells (Q 0.3 to 8, gain +-18 dB) and shelves (Q 0.5 to 2): within 0.1 dB up to f0 = 4 kHz and
// 0.5 dB up to 16 kHz, at 44.1 and 48 kHz.
TEST (MatchedDesign, BellsAndShelvesFollowTheirPrototypes)
{
    for (const double fs : {44100.0, 48000.0})
        for (const Type type : {Type::bell, Type::lowShelf, Type::highShelf})
            for (const double f0 : {20.0, 60.0, 250.0, 1000.0, 2500.0, 4000.0, 7000.0, 10000.0, 13000.0, 16000.0})
                for (const double q : {0.3, 0.5, 0.7, 1.0, 2.0, 4.0, 8.0})
                    for (const double gain : {-18.0, -9.0, -1.0, 3.0, 12.0, 18.0})
                    {
                        if (type != Type::bell && (q < 0.5 || q > 2.0))
                            continue;
                        const Band b{.freq = f0, .gain = gain, .q = q, .type = type};
                        EXPECT_LT (worstError (b, fs), f0 <= 4000 ? 0.1 : 0.5)
                            << typeName (type) << " fs " << fs << " f0 " << f0 << " q " << q << " gain " << gain;
                    }
}

// Cuts of every slope, notch, band-pass and tilt: within 0.5 dB wherever the prototype is above -24 dB.
TEST (MatchedDesign, CutsNotchBandPassAndTiltFollowTheirPrototypes)
{
    for (const double fs : {44100.0, 48000.0})
        for (const double f0 : {30.0, 300.0, 3000.0, 9000.0, 16000.0})
        {
            for (const int slope : slopes)
                for (const Type type : {Type::lowCut, Type::highCut})
                {
                    const Band b{.freq = f0, .q = std::numbers::sqrt2 / 2, .type = type, .slope = slope};
                    EXPECT_LT (worstError (b, fs, -24), 0.5)
                        << typeName (type) << " " << slope << " fs " << fs << " f0 " << f0;
                }
            for (const double q : {0.5, 2.0, 8.0})
                for (const Type type : {Type::notch, Type::bandPass})
                {
                    const Band b{.freq = f0, .q = q, .type = type};
                    EXPECT_LT (worstError (b, fs, -24), 0.5)
                        << typeName (type) << " q " << q << " fs " << fs << " f0 " << f0;
                }
            for (const double gain : {-12.0, 12.0})
            {
                const Band b{.freq = f0, .gain = gain, .q = 0.7, .type = Type::tiltShelf};
                EXPECT_LT (worstError (b, fs, -24), 0.5) << "tilt " << gain << " fs " << fs << " f0 " << f0;
            }
        }
}

// The bells interpolated from the tables meet the same bounds, between the grid's points too, at
// the rates where Nyquist is near and at one where it is far.
TEST (MatchedBells, FollowTheirPrototypesBetweenTheGridsPoints)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (const double fs : {44100.0, 48000.0, 96000.0})
    {
        const MatchedBells bells (fs);
        for (int n = 0; n < 3000; ++n)
        {
            const double f0 = 20 * std::pow (800.0, unit (random)), q = 0.3 * std::pow (8 / 0.3, unit (random));
            const double gain = -18 + 36 * unit (random);
            const Band b{.freq = f0, .gain = gain, .q = q};
            MatchedSections s;
            s.count = bells.design (f0, q, gain, s.coeffs.data());
            ASSERT_LT (worstError (s, b, fs), f0 <= 4000 ? 0.1 : 0.5)
                << "fs " << fs << " f0 " << f0 << " q " << q << " gain " << gain;
        }
    }
}

// Far below Nyquist a bell is one section; near it the pairs the warp adds come in.
TEST (MatchedBells, AddSectionsOnlyNearNyquist)
{
    const auto bells = matchedBellsAt (48000);
    EXPECT_EQ (matchedBellsAt (48000), bells); // shared
    Coeff out[3];
    EXPECT_EQ (bells->design (1000, 1, 12, out), 1);
    EXPECT_GT (bells->design (18000, 0.7, 12, out), 1);
}

// What a bell that stands still plays: within the same bounds as the tables, at random settings
// over the range, and where one fitted section stands for several, within the fit's own bound.
TEST (SteadyBells, FollowTheirPrototypesInOneSectionWhereItIsCloseEnough)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (const double fs : {44100.0, 48000.0, 96000.0})
    {
        const MatchedBells bells (fs);
        int fitted = 0;
        for (int n = 0; n < 1500; ++n)
        {
            const double f0 = 20 * std::pow (800.0, unit (random)), q = 0.3 * std::pow (8 / 0.3, unit (random));
            const double gain = -18 + 36 * unit (random);
            const Band b{.freq = f0, .gain = gain, .q = q};
            MatchedSections tables, steady;
            tables.count = bells.design (f0, q, gain, tables.coeffs.data());
            steady.count = steadyBell (bells, f0, q, gain, steady.coeffs.data());
            const double error = worstError (steady, b, fs);
            ASSERT_LT (error, f0 <= 4000 ? 0.1 : 0.5) << "fs " << fs << " f0 " << f0 << " q " << q << " gain " << gain;
            if (steady.count < tables.count)
            {
                ++fitted;
                ASSERT_EQ (steady.count, 1);
                ASSERT_LT (error, fitWithinDb * 1.01) << "fs " << fs << " f0 " << f0 << " q " << q << " gain " << gain;
            }
            else
                ASSERT_EQ (steady.coeffs, tables.coeffs);
        }
        EXPECT_GT (fitted, 100) << fs; // near Nyquist, most bells
    }
}

// The bells of an ordinary mix near Nyquist take one section; one too sharp for it keeps the
// tables' sections, and below 44.1 kHz the tables keep them all.
TEST (SteadyBells, FitWhereOneSectionServes)
{
    struct Case
    {
        double fs, f0, q, gain;
        bool one;
    };
    const Case cases[]{
        {48000, 8000, 1.2, -4, true},   {48000, 13800, 1.2, 4, true},  {44100, 9000, 1.0, 3, true},
        {48000, 16000, 8.0, 18, false}, {32000, 12000, 1.0, 6, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.f0 << " Hz, Q " << c.q << ", " << c.gain << " dB");
        const auto bells = matchedBellsAt (c.fs);
        Coeff out[3];
        ASSERT_GT (bells->design (c.f0, c.q, c.gain, out), 1);
        EXPECT_EQ (steadyBell (*bells, c.f0, c.q, c.gain, out) == 1, c.one);
    }
}
