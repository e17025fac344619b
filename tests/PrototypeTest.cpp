/*
 * Checks the digital filters against the analog prototypes they come from, and the prototypes
 * against gains known in closed form. The bilinear transform bends the frequency axis, so a
 * digital response at one frequency is compared with the analog one at its warped counterpart.
 * Differences are taken between complex values, so a phase error fails as surely as a gain error.
 */
#include "dsp/Design.h"
#include "dsp/Prototype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace orveq;

// The classic designs are the bilinear images of the prototypes, prewarped at the band's
// frequency: the digital response at f is the analog one at f0 tan(pi f / fs) / tan(pi f0 / fs).
TEST (Prototype, TheClassicDesignIsItsBilinearImage)
{
    const double fs = 48000;
    for (int type = 0; type < numTypes; ++type)
        for (const int slope : slopes)
            for (const double f0 : {35.0, 1000.0, 15000.0})
                for (const double q : {0.4, 2.5})
                {
                    const Band band{.freq = f0, .gain = -7.5, .q = q, .type = (Type) type, .slope = slope};
                    // Types other than the cuts run at slope 12 alone. The slopes list has to
                    // contain 12, or they would be skipped without a failure.
                    if (! isCut (band.type) && slope != 12)
                        continue;
                    SCOPED_TRACE (testing::Message()
                                  << "type " << type << " slope " << slope << " f0 " << f0 << " q " << q);
                    const Sections digital = design (band, fs);
                    for (const double f : {20.0, 180.0, 990.0, 4000.0, 12000.0, 21000.0})
                    {
                        std::complex<double> h = 1.0;
                        // The sections run in series, so their complex responses multiply; entries
                        // from count onwards are not read.
                        for (int k = 0; k < digital.count; ++k)
                            h *= digital.coeffs[(size_t) k].response (f, fs);
                        // At f = f0 the tangents cancel and the result is f0 itself. With f0 =
                        // 1000 and f = 12000 the upper tangent is 1 and the lower about 0.0655,
                        // giving about 15257 Hz. Both frequencies must stay below fs / 2, where
                        // the tangent diverges.
                        const double warped =
                            f0 * std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * f0 / fs);
                        const auto analog = analogResponse (band, warped, fs);
                        // The tolerance is absolute up to a magnitude of 1 and relative above it,
                        // so boosts are not held to a tighter relative error.
                        EXPECT_NEAR (std::abs (h - analog), 0.0, 1e-9 * std::max (1.0, std::abs (analog)))
                            << "at " << f;
                        // and its power, worked out in real arithmetic, is the same response's
                        double power = 1.0;
                        const double squared = warped * warped;
                        // The power is a function of squared frequency and is multiplied into the
                        // output, hence the start at 1.
                        prototype (band, fs).power().multiply (&squared, &power, 1);
                        EXPECT_NEAR (power, std::norm (analog), 1e-9 * std::max (1.0, std::norm (analog)));
                    }
                }
}

// Closed forms: a bell and a shelf reach their gain, a notch its zero, a band-pass 0 dB.
TEST (Prototype, ClosedForms)
{
    const double fs = 48000;
    const auto db = [&] (Band b, double f) { return 20 * std::log10 (std::abs (analogResponse (b, f, fs))); };
    EXPECT_NEAR (db ({.freq = 800, .gain = 9, .q = 3, .type = Type::bell}, 800), 9, 1e-9);
    EXPECT_NEAR (db ({.freq = 800, .gain = -6, .q = 1, .type = Type::lowShelf}, 1), -6, 1e-3);
    // At its corner frequency a shelf has half its gain in dB: -6 gives -3.
    EXPECT_NEAR (db ({.freq = 800, .gain = -6, .q = 1, .type = Type::lowShelf}, 800), -3, 1e-9);
    EXPECT_NEAR (db ({.freq = 800, .gain = 4, .q = 1, .type = Type::highShelf}, 1e7), 4, 1e-3);
    // An exact zero makes the logarithm minus infinity, which also passes this comparison.
    EXPECT_LT (db ({.freq = 800, .q = 2, .type = Type::notch}, 800), -200);
    EXPECT_NEAR (db ({.freq = 800, .q = 2, .type = Type::bandPass}, 800), 0, 1e-9);
    // A tilt splits its gain around the centre: 8 dB becomes -4 far below and +4 far above.
    EXPECT_NEAR (db ({.freq = 800, .gain = 8, .q = 0.7, .type = Type::tiltShelf}, 1), -4, 1e-3);
    EXPECT_NEAR (db ({.freq = 800, .gain = 8, .q = 0.7, .type = Type::tiltShelf}, 1e7), 4, 1e-3);
    // This q gives the Butterworth response, at half power at the cutoff whatever the order: 10
    // log10 (1/2) = -3.0103 dB.
    EXPECT_NEAR (db ({.freq = 800, .q = std::numbers::sqrt2 / 2, .type = Type::lowCut, .slope = 48}, 800), -3.0103,
                 1e-4);
    EXPECT_NEAR (db ({.freq = 800, .gain = 9, .used = false}, 800), 0, 1e-12);
}

// The listen filter is the bilinear image of its prototype too.
TEST (Prototype, TheListenFilterIsTheBilinearImageOfItsBandPass)
{
    const double fs = 44100;
    for (const Band band :
         {Band{.freq = 90, .q = 0.2}, Band{.freq = 2500, .q = 6}, Band{.freq = 9000, .type = Type::lowShelf}})
        for (const double f : {30.0, 900.0, 2500.0, 18000.0})
        {
            const double warped =
                band.freq * std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * band.freq / fs);
            EXPECT_NEAR (
                std::abs (listenFilter (band, fs).response (f, fs) - listenPrototype (band, fs).response (warped)), 0.0,
                1e-9);
        }
}
