#pragma once

#include "Fft.h"

#include <array>
#include <complex>
#include <vector>

namespace orveq
{
// Two channels through a 2x2 matrix of FIR kernels (each output the sum of both inputs through
// its pair's kernel; a pair without a kernel adds nothing), by uniformly partitioned overlap-save
// convolution: the output is the input's convolution delayed by exactly one partition. New
// kernels replace the old over the next partition, each output sample a crossfade of both, so a
// change never clicks. Built and sized off the audio thread; setKernels and process allocate
// nothing and take no lock.
class Convolver
{
public:
    // Kernels of up to maxLength taps; `partition` a power of two.
    Convolver (int partition, int maxLength);

    int latency() const { return partition; }
    int maxLength() const { return partitions * partition; }

    // The next kernels, a pair at a time: `taps` of `length`, or null for a pair that passes
    // nothing. Every pair is set before commit(), which has them taken at the next partition;
    // pairs set again before then replace the committed ones.
    void setKernel (int out, int in, const float* taps, int length);
    void commit() { swapPending = true; }
    // Committed kernels not taken yet: no pair may be set until they are.
    bool taking() const { return swapPending; }

    // Runs `n` samples of each channel in place. With one channel, only the first input and output
    // take part.
    void process (float* const* channels, int numChannels, int n);

    // Silence in the input history and the output; the kernels stay.
    void reset();

private:
    using Bin = std::complex<float>;
    // Spectra as separate real and imaginary parts, partition after partition, each `stride` long:
    // the multiply-adds run in plain vectors.
    struct Spectra
    {
        std::vector<float> re, im;
    };
    struct Set
    {
        Spectra spectra[2][2]; // per pair
        int count[2][2]{};     // partitions holding taps; 0 for a pair that passes nothing
    };

    void runPartition (int numChannels);
    void accumulate (const Set&, int out, int numChannels);

    void split (Spectra& into, int slot);

    const int partition, bins, stride, partitions;
    bool wide = false; // AVX and FMA
    RealFft fft;
    FftBuffer<float> window; // one partition's transform input and output
    FftBuffer<Bin> spectrum;
    Spectra history[2]; // input spectra, newest at `head`
    std::vector<float> sumRe, sumIm;
    std::vector<float> pending[2], output[2];
    std::array<Set, 2> sets;
    int active = 0, head = 0, fill = 0;
    bool swapPending = false;
};
} // namespace orveq
