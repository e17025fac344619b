#pragma once

#include "Fft.h"

#include <vector>

namespace orveq
{
// Linear-phase FIR kernels from magnitudes. The caller writes the magnitude wanted at each of
// bins() frequencies, k * sampleRate / (2 * length) for k from 0 to length (0 Hz to Nyquist), and
// design() writes `length` taps whose response has that magnitude and a delay of length / 2
// samples: the first tap is 0 and the others are symmetric about the middle one. Made off the
// audio thread; design allocates nothing and takes no lock.
class LinearKernel
{
public:
    explicit LinearKernel (int length);

    int length() const { return taps; }
    int bins() const { return taps + 1; }
    float* magnitudes() { return wanted.data(); }

    void design (float* kernel);

private:
    int taps;
    RealFft fft;
    std::vector<float> wanted;
    FftBuffer<std::complex<float>> spectrum;
    FftBuffer<float> impulse;
    FftBuffer<float> window;
};
} // namespace orveq
