#pragma once

#include "Fft.h"

#include <vector>

namespace orveq
{
// Linear-phase FIR kernels from real (zero-phase) responses, magnitudes as a rule. The caller
// writes the response wanted at each of bins() frequencies, k / transformSize() of the sample rate
// for k from 0 (0 Hz) to transformSize() / 2 (Nyquist), and design() writes `length` taps (an even
// number) whose response it is, with a delay of length / 2 samples: the first tap is 0 and the
// others are symmetric about the middle one. Made off the audio thread; design allocates nothing
// and takes no lock.
class LinearKernel
{
public:
    explicit LinearKernel (int length);

    int length() const { return taps; }
    int transformSize() const { return fft.size(); }
    int bins() const { return fft.size() / 2 + 1; }
    float* magnitudes() { return wanted.data(); }

    void design (float* kernel);
    // Writes into magnitudes() the magnitude a kernel from design() has at each bin: what it
    // realises of the response asked for.
    void measure (const float* kernel);

private:
    int taps;
    RealFft fft;
    std::vector<float> wanted;
    FftBuffer<std::complex<float>> spectrum;
    FftBuffer<float> impulse;
    FftBuffer<float> window;
};
} // namespace orveq
