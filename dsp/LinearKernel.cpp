#include "LinearKernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orveq
{
namespace
{
// A power of two, and at least twice the kernel: the impulse the grid gives back wraps around
// less before it is cut to the kernel.
int transformFor (int taps)
{
    int n = 2;
    while (n < 2 * taps)
        n *= 2;
    return n;
}
} // namespace

LinearKernel::LinearKernel (int length)
    : taps (length), fft (transformFor (length)), wanted ((size_t) fft.size() / 2 + 1),
      spectrum ((size_t) fft.size() / 2 + 1), impulse ((size_t) fft.size()), window ((size_t) length)
{
    // Flat over the middle 85 %, where the impulse carries its weight, with cosine tapers to the
    // ends, which cut it short: a bell's ring is kept whole as far as the length allows.
    for (int n = 1; n < taps; ++n)
    {
        const double x = std::abs ((double) (n - taps / 2)) / (taps / 2); // 0 at the middle, 1 at the ends
        window[(size_t) n] = x <= 0.85 ? 1.0f : (float) (0.5 + 0.5 * std::cos (std::numbers::pi * (x - 0.85) / 0.15));
    }
}

void LinearKernel::design (float* kernel)
{
    for (size_t k = 0; k < wanted.size(); ++k)
        spectrum[k] = {wanted[k], 0.0f};
    fft.inverse (spectrum.data(), impulse.data());
    // One half mirrored, so that the kernel is symmetric to the last bit.
    const float scale = 1.0f / (float) fft.size();
    const int middle = taps / 2;
    kernel[0] = 0.0f;
    for (int m = 0; m < middle; ++m)
        kernel[middle - m] = kernel[middle + m] = impulse[(size_t) m] * scale * window[(size_t) (middle + m)];
}

void LinearKernel::measure (const float* kernel)
{
    std::copy (kernel, kernel + taps, impulse.data());
    std::fill (impulse.data() + taps, impulse.data() + impulse.size(), 0.0f);
    fft.forward (impulse.data(), spectrum.data());
    for (size_t k = 0; k < wanted.size(); ++k)
        wanted[k] = std::abs (spectrum[k]);
}
} // namespace orveq
