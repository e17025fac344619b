#include "Convolver.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace orveq
{
namespace
{
// sum += a * b over n bins (a multiple of eight), on separate real and imaginary parts.
template <class V>
[[gnu::always_inline]] inline void multiplyAddIn (const float* aRe, const float* aIm, const float* bRe,
                                                  const float* bIm, float* sRe, float* sIm, int n)
{
    constexpr int lanes = sizeof (V) / sizeof (float);
    for (int j = 0; j < n; j += lanes)
    {
        V ar, ai, br, bi, sr, si;
        std::memcpy (&ar, aRe + j, sizeof (V));
        std::memcpy (&ai, aIm + j, sizeof (V));
        std::memcpy (&br, bRe + j, sizeof (V));
        std::memcpy (&bi, bIm + j, sizeof (V));
        std::memcpy (&sr, sRe + j, sizeof (V));
        std::memcpy (&si, sIm + j, sizeof (V));
        sr += ar * br - ai * bi;
        si += ar * bi + ai * br;
        std::memcpy (sRe + j, &sr, sizeof (V));
        std::memcpy (sIm + j, &si, sizeof (V));
    }
}

using Four = float __attribute__ ((vector_size (16)));
void multiplyAdd (const float* aRe, const float* aIm, const float* bRe, const float* bIm, float* sRe, float* sIm, int n)
{
    multiplyAddIn<Four> (aRe, aIm, bRe, bIm, sRe, sIm, n);
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Eight = float __attribute__ ((vector_size (32)));
[[gnu::target ("avx,fma")]] void multiplyAddWide (const float* aRe, const float* aIm, const float* bRe,
                                                  const float* bIm, float* sRe, float* sIm, int n)
{
    multiplyAddIn<Eight> (aRe, aIm, bRe, bIm, sRe, sIm, n);
}
#pragma GCC diagnostic pop
#endif
} // namespace

Convolver::Convolver (int partitionSize, int maxLength)
    : partition (partitionSize), bins (partitionSize + 1), stride ((partitionSize + 8) / 8 * 8),
      partitions (std::max (1, (maxLength + partitionSize - 1) / partitionSize)), fft (2 * partitionSize),
      window ((size_t) (2 * partitionSize)), spectrum ((size_t) bins), sumRe ((size_t) stride), sumIm ((size_t) stride)
{
#if defined(__x86_64__)
    wide = __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
#endif
    const auto size = (size_t) (partitions * stride);
    for (int c = 0; c < 2; ++c)
    {
        history[c] = {std::vector<float> (size), std::vector<float> (size)};
        pending[c].assign ((size_t) (2 * partition), 0.0f);
        output[c].assign ((size_t) partition, 0.0f);
    }
    for (auto& set : sets)
        for (auto& row : set.spectra)
            for (auto& pair : row)
                pair = {std::vector<float> (size), std::vector<float> (size)};
}

// The transform just made, into a slot of split spectra; the padding past the bins stays 0.
void Convolver::split (Spectra& into, int slot)
{
    for (int j = 0; j < bins; ++j)
    {
        into.re[(size_t) (slot * stride + j)] = spectrum[(size_t) j].real();
        into.im[(size_t) (slot * stride + j)] = spectrum[(size_t) j].imag();
    }
}

void Convolver::setKernel (int out, int in, const float* taps, int length)
{
    assert (length >= 0 && length <= maxLength());
    Set& set = sets[(size_t) (1 - active)];
    const int count = taps != nullptr ? (length + partition - 1) / partition : 0;
    set.count[out][in] = count;
    // The inverse transform's factor 2B is taken out here, once per kernel.
    const float scale = 1.0f / (float) (2 * partition);
    for (int p = 0; p < count; ++p)
    {
        const int from = p * partition, taken = std::min (partition, length - from);
        std::transform (taps + from, taps + from + taken, window.data(), [scale] (float t) { return t * scale; });
        std::fill (window.data() + taken, window.data() + 2 * partition, 0.0f);
        fft.forward (window.data(), spectrum.data());
        split (set.spectra[out][in], p);
    }
}

void Convolver::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (history[c].re.begin(), history[c].re.end(), 0.0f);
        std::fill (history[c].im.begin(), history[c].im.end(), 0.0f);
        std::fill (pending[c].begin(), pending[c].end(), 0.0f);
        std::fill (output[c].begin(), output[c].end(), 0.0f);
    }
    fill = head = 0;
    // nothing sounds yet that a new kernel could click against
    if (std::exchange (swapPending, false))
        active = 1 - active;
}

void Convolver::process (float* const* channels, int numChannels, int n)
{
    numChannels = std::min (numChannels, 2);
    for (int done = 0; done < n;)
    {
        const int m = std::min (partition - fill, n - done);
        for (int c = 0; c < numChannels; ++c)
        {
            float* io = channels[c] + done;
            std::copy (io, io + m, pending[c].data() + partition + fill);
            std::copy (output[c].data() + fill, output[c].data() + fill + m, io);
        }
        fill += m;
        done += m;
        if (fill == partition)
        {
            runPartition (numChannels);
            fill = 0;
        }
    }
}

void Convolver::accumulate (const Set& set, int out, int numChannels)
{
    std::fill (sumRe.begin(), sumRe.end(), 0.0f);
    std::fill (sumIm.begin(), sumIm.end(), 0.0f);
    for (int in = 0; in < numChannels; ++in)
        for (int p = 0; p < set.count[out][in]; ++p)
        {
            const auto k = (size_t) (p * stride), x = (size_t) (((head - p + partitions) % partitions) * stride);
            const Spectra &a = set.spectra[out][in], &b = history[in];
#if defined(__x86_64__)
            if (wide)
            {
                multiplyAddWide (&a.re[k], &a.im[k], &b.re[x], &b.im[x], sumRe.data(), sumIm.data(), stride);
                continue;
            }
#endif
            multiplyAdd (&a.re[k], &a.im[k], &b.re[x], &b.im[x], sumRe.data(), sumIm.data(), stride);
        }
    for (int j = 0; j < bins; ++j)
        spectrum[(size_t) j] = {sumRe[(size_t) j], sumIm[(size_t) j]};
    fft.inverse (spectrum.data(), window.data());
}

void Convolver::runPartition (int numChannels)
{
    for (int c = 0; c < numChannels; ++c)
    {
        std::copy (pending[c].begin(), pending[c].end(), window.data());
        fft.forward (window.data(), spectrum.data());
        split (history[c], head);
        std::copy (pending[c].begin() + partition, pending[c].end(), pending[c].begin());
    }
    for (int out = 0; out < numChannels; ++out)
    {
        // overlap-save: the second half of the window is the linear convolution
        accumulate (sets[(size_t) active], out, numChannels);
        std::copy (window.data() + partition, window.data() + 2 * partition, output[out].data());
        if (! swapPending)
            continue;
        accumulate (sets[(size_t) (1 - active)], out, numChannels);
        for (int i = 0; i < partition; ++i)
        {
            const float t = ((float) i + 0.5f) / (float) partition;
            output[out][(size_t) i] += (window[(size_t) (partition + i)] - output[out][(size_t) i]) * t;
        }
    }
    if (std::exchange (swapPending, false))
        active = 1 - active;
    head = (head + 1) % partitions;
}
} // namespace orveq
