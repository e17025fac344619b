/*
 * Checks filter design by measuring the finished coefficients. Two helpers read a design back:
 * magnitudeDb() multiplies the section responses at one frequency, and sectionQ() recovers a
 * section's Q from its denominator. The tests use them to cover closed-form gains, cut slopes and
 * section counts, input limits, unused or invalid bands, the listen filter and the decibel
 * response.
 */
#include "dsp/Design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace orveq;

namespace
{
// Fields not named here keep Band's defaults, and the tests count on such a band being in use,
// since design() gives no sections for an unused one.
Band band (Type type, double freq, double gain = 0, double q = 0.707, int slope = 12)
{
    return {.freq = freq, .gain = gain, .q = q, .type = type, .slope = slope};
}

double magnitudeDb (const Sections& s, double freq, double fs)
{
    double m = 1;
    for (int k = 0; k < s.count; ++k)
        m *= std::abs (s.coeffs[(size_t) k].response (freq, fs));
    // The floor of 1e-300 keeps log10 away from zero at a perfect null, giving -6000 dB instead of
    // minus infinity. With no sections the product stays 1, which is 0 dB.
    return 20 * std::log10 (std::max (m, 1e-300));
}

// Q of a cookbook low- or high-pass section, recovered from its coefficients.
double sectionQ (const Coeff& c, double freq, double fs)
{
    // With a0 scaled to 1, the cookbook gives a2 = (1 - alpha) / (1 + alpha), solved here for
    // alpha; Q is then sin(w) / (2 * alpha). At a quarter of the sample rate sin(w) is 1, so a2 =
    // 0 reads as Q 0.5. A first-order section also has a2 = 0 but no Q, so callers must skip it.
    const double alpha = (1 - c.a2) / (1 + c.a2);
    return std::sin (2 * std::numbers::pi * freq / fs) / (2 * alpha);
}
} // namespace

TEST (Design, MagnitudesMatchClosedForms)
{
    struct Case
    {
        const char* what;
        Band band;
        double fs, at, wantDb, tolerance;
    };
    const double nyquist = 24000;
    // A row reads one design at one frequency where the answer is known. A tilt of 6 dB splits
    // into -3 below and +3 above its centre, and the low shelf reaches half its decibels, 4.5 of
    // 9, at its own frequency even with a Q of 2.
    const Case cases[]{
        {"bell gain at its centre", band (Type::bell, 1000, 7.5, 2), 48000, 1000, 7.5, 1e-9},
        {"deep narrow bell", band (Type::bell, 120, -24, 12), 44100, 120, -24, 1e-9},
        {"bell flat at DC", band (Type::bell, 1000, 12, 1), 48000, 0, 0, 1e-9},
        {"bell flat at Nyquist", band (Type::bell, 1000, 12, 1), 48000, nyquist, 0, 1e-9},
        {"low shelf at DC", band (Type::lowShelf, 200, 9, 0.707), 48000, 0, 9, 1e-9},
        {"low shelf at Nyquist", band (Type::lowShelf, 200, 9, 0.707), 48000, nyquist, 0, 1e-9},
        {"low shelf half gain at f", band (Type::lowShelf, 200, 9, 2.0), 48000, 200, 4.5, 1e-9},
        {"high shelf at DC", band (Type::highShelf, 5000, -6, 0.707), 48000, 0, 0, 1e-9},
        {"high shelf at Nyquist", band (Type::highShelf, 5000, -6, 0.707), 48000, nyquist, -6, 1e-9},
        {"tilt low end", band (Type::tiltShelf, 1000, 6, 0.707), 48000, 0, -3, 1e-9},
        {"tilt at f", band (Type::tiltShelf, 1000, 6, 0.707), 48000, 1000, 0, 1e-9},
        {"tilt high end", band (Type::tiltShelf, 1000, 6, 0.707), 48000, nyquist, 3, 1e-9},
        {"tilt near 20 Hz", band (Type::tiltShelf, 1000, 6, 0.707), 48000, 20, -3, 0.05},
        {"tilt near 10 kHz", band (Type::tiltShelf, 1000, 6, 0.707), 48000, 10000, 3, 0.05},
        {"tilt of 0 dB is flat", band (Type::tiltShelf, 1000, 0, 3), 48000, 300, 0, 1e-9},
        {"band-pass 0 dB at centre", band (Type::bandPass, 2500, 10, 4), 48000, 2500, 0, 1e-9},
        {"low cut -3 dB at cutoff", band (Type::lowCut, 100, 0, 0.7071067811865476, 12), 48000, 100, -3.0103, 1e-4},
        {"clamped gain +40 is +30", band (Type::bell, 1000, 40, 1), 48000, 1000, 30, 1e-9},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (magnitudeDb (design (c.band, c.fs), c.at, c.fs), c.wantDb, c.tolerance) << c.what;

    // a notch is silent at its centre; a low cut at DC
    EXPECT_LT (std::abs (design (band (Type::notch, 3000, 0, 5), 48000).coeffs[0].response (3000, 48000)), 1e-9);
    EXPECT_LT (std::abs (design (band (Type::lowCut, 80), 48000).coeffs[0].response (0, 48000)), 1e-12);
}

TEST (Design, ButterworthCutsAreThreeDbDownAtTheCutoffForEverySlope)
{
    const double q = 0.7071067811865476;
    for (Type type : {Type::lowCut, Type::highCut})
        for (int slope : slopes)
            for (double freq : {50.0, 1000.0, 12000.0})
            {
                const auto s = design (band (type, freq, 0, q, slope), 48000);
                EXPECT_NEAR (magnitudeDb (s, freq, 48000), -3.0103, 1e-3)
                    << typeName (type) << " " << slope << " at " << freq;
                // the slope shows an octave beyond the cutoff into the stop band
                const double far = type == Type::lowCut ? freq / 16 : std::min (freq * 16, 23999.0);
                // The far point is four octaves out, where the bound asks for three octaves' worth
                // of fall less 6 dB: slope 24 must be below -66 dB. High cuts are checked only
                // where that point stays under 20 kHz, so 1000 Hz is measured at 16000 and 12000
                // Hz is skipped.
                if (type == Type::lowCut || freq * 16 < 20000)
                {
                    EXPECT_LT (magnitudeDb (s, far, 48000), -3.0 * slope + 6) << typeName (type) << " " << slope;
                }
            }
}

TEST (Design, CutSectionCountsAndQs)
{
    struct Case
    {
        int slope, count;
        bool firstOrder;
        std::vector<double> qs; // multiples of the band Q on the last section
    };
    // The multiple on the last section is its Butterworth Q divided by 0.7071. Slope 24 has
    // 1.8478, and a band Q of 0.7071 brings that back to 1.3066, the plain fourth-order
    // Butterworth value; a larger band Q sharpens just that section.
    const Case cases[]{
        {6, 1, true, {}},
        {12, 1, false, {1.0}},
        {18, 2, true, {1.4142}},
        {24, 2, false, {0.5412, 1.8478}},
        {36, 3, false, {0.5176, 0.7071, 2.7321}},
        {48, 4, false, {0.5098, 0.6013, 0.9000, 3.6245}},
        {3, 1, true, {}},                                 // below 6: first order
        {60, 4, false, {0.5098, 0.6013, 0.9000, 3.6245}}, // above 48: order 8
    };
    const double fs = 48000, f = 1000, bandQ = 1.3;
    for (const auto& c : cases)
    {
        const auto s = design (band (Type::highCut, f, 0, bandQ, c.slope), fs);
        ASSERT_EQ (s.count, c.count) << c.slope;
        // Odd orders put their first-order section in slot 0, so the listed Qs start one slot
        // later.
        const int first = c.firstOrder ? 1 : 0;
        if (c.firstOrder)
        {
            EXPECT_EQ (s.coeffs[0].a2, 0.0);
        }
        for (size_t k = 0; k < c.qs.size(); ++k)
        {
            const bool last = k + 1 == c.qs.size();
            const double want = c.qs[k] * (last ? bandQ : 1.0);
            EXPECT_NEAR (sectionQ (s.coeffs[k + (size_t) first], f, fs), want, 2e-4 * want)
                << c.slope << " section " << k;
        }
        // Slots past count must equal a default Coeff, because InputsAreClamped compares whole
        // arrays.
        for (int k = s.count; k < 4; ++k)
            EXPECT_EQ (s.coeffs[(size_t) k], Coeff{});
    }

    // the sharpest pole pair is bounded at Q 10
    EXPECT_NEAR (sectionQ (design (band (Type::lowCut, f, 0, 20, 12), fs).coeffs[0], f, fs), 10.0, 1e-9);
    const auto s48 = design (band (Type::highCut, f, 0, 0.707, 48), fs);
    EXPECT_NEAR (sectionQ (s48.coeffs[3], f, fs), 2.5625, 1e-3);
    // slope 6 ignores Q
    EXPECT_EQ (design (band (Type::lowCut, f, 0, 0.3, 6), fs).coeffs[0],
               design (band (Type::lowCut, f, 0, 9, 6), fs).coeffs[0]);
}

TEST (Design, InputsAreClamped)
{
    const auto same = [] (const Band& a, const Band& b, double fs)
    {
        const auto x = design (a, fs), y = design (b, fs);
        return x.count == y.count && x.coeffs == y.coeffs;
    };
    EXPECT_TRUE (same (band (Type::bell, 5, 6, 1), band (Type::bell, 10, 6, 1), 48000));
    // The ceiling of 21600 Hz is 0.45 of the 48000 Hz rate and moves with the rate: the last check
    // repeats this pair at 96000, where the two must differ.
    EXPECT_TRUE (same (band (Type::bell, 30000, 6, 1), band (Type::bell, 21600, 6, 1), 48000));
    EXPECT_TRUE (same (band (Type::lowShelf, 300, 40, 1), band (Type::lowShelf, 300, 30, 1), 48000));
    EXPECT_TRUE (same (band (Type::highShelf, 300, -45, 1), band (Type::highShelf, 300, -30, 1), 48000));
    EXPECT_TRUE (same (band (Type::notch, 300, 0, 0.01), band (Type::notch, 300, 0, 0.05), 48000));
    EXPECT_TRUE (same (band (Type::bandPass, 300, 0, 80), band (Type::bandPass, 300, 0, 50), 48000));
    EXPECT_FALSE (same (band (Type::bell, 30000, 6, 1), band (Type::bell, 21600, 6, 1), 96000));
}

TEST (Design, UsedAndTypeDecideWhetherThereAreSections)
{
    Band b = band (Type::tiltShelf, 1000, 3);
    b.on = false;
    EXPECT_EQ (design (b, 48000).count, 2); // off bands are still designed
    b.used = false;
    const auto none = design (b, 48000);
    EXPECT_EQ (none.count, 0);
    for (const auto& c : none.coeffs)
        EXPECT_EQ (c, Coeff{});
    b.used = true;
    // Values outside the enum, 9 past the last index of 7 and -1 before the first, must yield no
    // sections.
    b.type = static_cast<Type> (9);
    EXPECT_EQ (design (b, 48000).count, 0);
    b.type = static_cast<Type> (-1);
    EXPECT_EQ (design (b, 48000).count, 0);
}

TEST (Design, ListenFilterIsAZeroDbBandPass)
{
    const double fs = 48000;
    // sectionQ() needs the frequency the coefficients were built for, so the band's own goes
    // through designFreq() first.
    const auto q = [fs] (const Band& b) { return sectionQ (listenFilter (b, fs), designFreq (b.freq, fs), fs); };
    // bell, notch and band-pass keep their Q (at least 0.3); every other shape listens at Q 0.9
    EXPECT_NEAR (q (band (Type::bell, 1000, 0, 4)), 4, 1e-9);
    EXPECT_NEAR (q (band (Type::notch, 1000, 0, 0.2)), 0.3, 1e-9);
    EXPECT_NEAR (q (band (Type::bandPass, 1000, 0, 70)), 50, 1e-9);
    EXPECT_NEAR (q (band (Type::lowShelf, 120, 0, 4)), 0.9, 1e-9);
    EXPECT_NEAR (q (band (Type::highCut, 8000, 0, 4, 48)), 0.9, 1e-9);
    EXPECT_NEAR (std::abs (listenFilter (band (Type::lowShelf, 120), fs).response (120, fs)), 1.0, 1e-12);
}

TEST (Design, ResponseDbIsTheSectionsMagnitudeFlooredAt180Below)
{
    const double fs = 48000;
    const Band bands[]{band (Type::bell, 1000, 9, 2), band (Type::lowCut, 80, 0, 0.707, 48),
                       band (Type::tiltShelf, 700, -6), band (Type::bandPass, 3000, 0, 5)};
    // The bands and frequencies here stay above -180 dB, below which the floor in responseDb()
    // would part from the much lower one in magnitudeDb().
    for (const auto& b : bands)
        for (const double f : {20.0, 80.0, 1000.0, 3000.0, 19000.0})
            EXPECT_NEAR (responseDb (design (b, fs), f, fs), magnitudeDb (design (b, fs), f, fs), 1e-9)
                << typeName (b.type) << " at " << f;
    EXPECT_NEAR (responseDb (design (band (Type::bell, 1000, 9, 2), fs), 1000, fs), 9.0, 1e-9);
    // A null lands on the floor exactly, while an empty design multiplies nothing and so reads 0
    // dB.
    EXPECT_EQ (responseDb (design (band (Type::notch, 1000, 0, 2), fs), 1000, fs), -180.0);
    EXPECT_EQ (responseDb (Sections{}, 1000, fs), 0.0);
}
