#include "dsp/Pair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace orveq;

TEST (Pair, ExpAgreesWithTheLibrary)
{
    // the engine takes it of log frequencies, log Qs and gains in dB / 40
    double worst = 0;
    for (int i = 0; i <= 400000; ++i)
    {
        const double x = -25.0 + 50.0 * i / 400000;
        Pair e{x, -x};
        expLanes (e);
        worst = std::max ({worst, std::abs (e[0] / std::exp (x) - 1), std::abs (e[1] / std::exp (-x) - 1)});
    }
    EXPECT_LT (worst, 1e-15);
}

TEST (Pair, LogAgreesWithTheLibrary)
{
    // the engine takes it of detector powers, floored at 1e-30
    double worst = 0;
    for (int i = 0; i <= 400000; ++i)
    {
        const double x = std::pow (10.0, -30.0 + 40.0 * i / 400000), y = 1.0 + 1e-6 * (i - 200000);
        const Pair l = logPair (Pair{x, y});
        worst = std::max ({worst, std::abs (l[0] - std::log (x)) / std::max (1.0, std::abs (std::log (x))),
                           std::abs (l[1] - std::log (y))});
    }
    EXPECT_LT (worst, 1e-15);
}

TEST (Pair, SinCosAgreesWithTheLibraryOverHalfATurn)
{
    double worst = 0;
    for (int i = 0; i <= 400000; ++i)
    {
        const double w = std::numbers::pi * i / 400000;
        Pair s, c;
        sinCosLanes (Pair{w, std::numbers::pi - w}, s, c);
        worst = std::max ({worst, std::abs (s[0] - std::sin (w)), std::abs (c[0] - std::cos (w)),
                           std::abs (s[1] - std::sin (std::numbers::pi - w)),
                           std::abs (c[1] - std::cos (std::numbers::pi - w))});
    }
    EXPECT_LT (worst, 1e-15);
}

TEST (Pair, ClampHoldsTheRangeAndLetsNaNThrough)
{
    constexpr double limit = 3.4028234663852886e+38;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> cases[]{{0.5, 0.5},       {-0.25, -0.25}, {1e300, limit},
                                            {-1e300, -limit}, {inf, limit},   {-inf, -limit},
                                            {limit, limit},   {-0.0, -0.0},   {nan, nan}};
    for (const auto& [in, expected] : cases)
        for (const Pair got : {clampPair (Pair{in, 1.0}, limit), detail::clampPortable (Pair{in, 1.0}, Pair{} + limit)})
        {
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (got[0])) << in;
            else
                EXPECT_EQ (got[0], expected) << in;
            EXPECT_EQ (got[1], 1.0);
        }
}
