#include "dsp/LinearKernel.h"
#include "dsp/LinearPath.h"
#include "dsp/Prototype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace orveq;

namespace
{
// The kernel's response at f: its delay taken out, what is left is real.
std::complex<double> responseAt (const std::vector<float>& kernel, double f, double fs)
{
    std::complex<double> sum = 0.0;
    // Time counts from the middle tap, so taps n before and after it turn in opposite directions
    // and their imaginary parts cancel when they are equal.
    for (size_t n = 0; n < kernel.size(); ++n)
        sum += (double) kernel[n] *
               std::polar (1.0, -2 * std::numbers::pi * f / fs * ((double) n - (double) kernel.size() / 2));
    return sum;
}

std::vector<float> kernelFor (const Band& band, int length, double fs)
{
    LinearKernel designer (length);
    // Bin k stands for k * fs / transformSize. The magnitudes must be in place before design()
    // reads them.
    for (int k = 0; k < designer.bins(); ++k)
        designer.magnitudes()[k] = (float) std::abs (analogResponse (band, k * fs / designer.transformSize(), fs));
    std::vector<float> kernel ((size_t) length);
    designer.design (kernel.data());
    return kernel;
}
} // namespace

TEST (LinearKernel, IsSymmetricAboutItsMiddleWithNoPhaseLeft)
{
    const double fs = 48000;
    const auto kernel = kernelFor ({.freq = 300, .gain = 10, .q = 0.8, .type = Type::bell}, 1024, fs);
    // With 1024 taps the middle is 512 and the pairs run from 511/513 to 1/1023. Tap 0 would pair
    // with tap 1024, which does not exist, so it has to be zero.
    EXPECT_EQ (kernel[0], 0.0f);
    for (size_t n = 1; n < 512; ++n)
        ASSERT_EQ (kernel[512 - n], kernel[512 + n]) << n;
    for (const double f : {50.0, 300.0, 7000.0})
        EXPECT_NEAR (responseAt (kernel, f, fs).imag(), 0.0, 1e-6) << f;
}

// Bells and shelves over 20 Hz to 20 kHz: the kernel follows the prototype within 0.1 dB where
// the length holds a band's ring, here 8192 taps at 48 kHz and bands from 400 Hz up.
TEST (LinearKernel, FollowsThePrototypeWithinATenthOfADecibel)
{
    const double fs = 48000;
    const int length = 8192;
    for (const Type type : {Type::bell, Type::lowShelf, Type::highShelf})
        for (const double f0 : {400.0, 1000.0, 10000.0})
            for (const double q : {0.5, 2.0, 8.0})
                for (const double gain : {-18.0, 12.0})
                {
                    // Shelves are checked at Q 0.5 and 2 only.
                    if (type != Type::bell && q > 2.0)
                        continue;
                    const Band band{.freq = f0, .gain = gain, .q = q, .type = type};
                    SCOPED_TRACE (testing::Message()
                                  << "type " << (int) type << " f0 " << f0 << " q " << q << " gain " << gain);
                    const auto kernel = kernelFor (band, length, fs);
                    double worst = 0;
                    // Steps of 5 percent give about 140 points, evenly spread on a logarithmic
                    // axis.
                    for (double f = 20; f <= 20000; f *= 1.05)
                        worst = std::max (worst, std::abs (20 * std::log10 (std::abs (responseAt (kernel, f, fs))) -
                                                           20 * std::log10 (std::abs (analogResponse (band, f, fs)))));
                    EXPECT_LT (worst, 0.1);
                }
}

// What measure() reports is the kernel's own magnitude, too short a kernel's shortfall included.
TEST (LinearKernel, MeasuresWhatTheKernelRealises)
{
    const double fs = 48000;
    LinearKernel designer (512); // far too short for a narrow bell at 100 Hz
    const Band band{.freq = 100, .gain = 12, .q = 4, .type = Type::bell};
    const auto kernel = kernelFor (band, 512, fs);
    designer.measure (kernel.data());
    for (int k = 1; k < designer.bins(); k += 37)
    {
        const double f = k * fs / designer.transformSize();
        EXPECT_NEAR (designer.magnitudes()[k], std::abs (responseAt (kernel, f, fs)), 1e-4) << f;
    }
    const int at100 = (int) std::lround (100 * designer.transformSize() / fs);
    EXPECT_LT (20 * std::log10 (designer.magnitudes()[at100]), 6.0); // far below the bell's 12 dB
}

// The frequencies the README gives for each quality: from there up, every bell (Q 0.3 to 8) and
// shelf (Q 0.5 to 2) at +-18 dB stays within 0.1 dB of its prototype, as the path's kernel length
// realises it.
TEST (LinearKernel, EachQualityHoldsBandsFromItsStatedFrequency)
{
    const double fs = 48000;
    const std::pair<Quality, double> qualities[]{{Quality::low, 890}, {Quality::medium, 445}, {Quality::high, 223}};
    for (const auto& [quality, from] : qualities)
    {
        LinearKernel designer (linearSizes (quality, fs).taps);
        std::vector<float> kernel ((size_t) designer.length());
        const double binHz = fs / designer.transformSize();
        for (const double f0 : {from, from * 1.5, 3000.0, 12000.0})
            for (const Type type : {Type::bell, Type::lowShelf, Type::highShelf})
                for (const double q : {0.3, 0.5, 1.0, 2.0, 4.0, 8.0})
                    for (const double gain : {-18.0, 18.0})
                    {
                        if (type != Type::bell && (q < 0.5 || q > 2.0))
                            continue;
                        const Band band{.freq = f0, .gain = gain, .q = q, .type = type};
                        for (int k = 0; k < designer.bins(); ++k)
                            designer.magnitudes()[k] = (float) std::abs (analogResponse (band, k * binHz, fs));
                        designer.design (kernel.data());
                        designer.measure (kernel.data());
                        double worst = 0;
                        for (int k = (int) std::ceil (20 / binHz); k * binHz <= 20000; ++k)
                            worst = std::max (
                                worst, std::abs (20 * std::log10 (designer.magnitudes()[k]) -
                                                 20 * std::log10 (std::abs (analogResponse (band, k * binHz, fs)))));
                        EXPECT_LT (worst, 0.1) << "quality " << (int) quality << " " << typeName (type) << " f0 " << f0
                                               << " q " << q << " gain " << gain;
                    }
    }
}
