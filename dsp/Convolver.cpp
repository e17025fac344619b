#include "Convolver.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace orveq
{
namespace
{
// sum += a * b, bin by bin, on interleaved real and imaginary parts.
void multiplyAdd (const std::complex<float>* a, const std::complex<float>* b, std::complex<float>* sum, int bins)
{
    const auto* x = reinterpret_cast<const float*> (a);
    const auto* y = reinterpret_cast<const float*> (b);
    auto* s = reinterpret_cast<float*> (sum);
    for (int j = 0; j < 2 * bins; j += 2)
    {
        s[j] += x[j] * y[j] - x[j + 1] * y[j + 1];
        s[j + 1] += x[j] * y[j + 1] + x[j + 1] * y[j];
    }
}
} // namespace

Convolver::Convolver (int partitionSize, int maxLength)
    : partition (partitionSize), bins (partitionSize + 1),
      partitions (std::max (1, (maxLength + partitionSize - 1) / partitionSize)), fft (2 * partitionSize),
      window ((size_t) (2 * partitionSize)), spectrum ((size_t) bins)
{
    for (int c = 0; c < 2; ++c)
    {
        history[c].assign ((size_t) (partitions * bins), {});
        pending[c].assign ((size_t) (2 * partition), 0.0f);
        output[c].assign ((size_t) partition, 0.0f);
    }
    for (auto& set : sets)
        for (auto& row : set.spectra)
            for (auto& pair : row)
                pair.assign ((size_t) (partitions * bins), {});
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
        std::copy (spectrum.data(), spectrum.data() + bins, set.spectra[out][in].data() + p * bins);
    }
}

void Convolver::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (history[c].begin(), history[c].end(), Bin{});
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
    std::fill (spectrum.data(), spectrum.data() + bins, Bin{});
    for (int in = 0; in < numChannels; ++in)
        for (int p = 0; p < set.count[out][in]; ++p)
        {
            const int slot = (head - p + partitions) % partitions;
            multiplyAdd (set.spectra[out][in].data() + p * bins, history[in].data() + slot * bins, spectrum.data(),
                         bins);
        }
    fft.inverse (spectrum.data(), window.data());
}

void Convolver::runPartition (int numChannels)
{
    for (int c = 0; c < numChannels; ++c)
    {
        std::copy (pending[c].begin(), pending[c].end(), window.data());
        fft.forward (window.data(), spectrum.data());
        std::copy (spectrum.data(), spectrum.data() + bins, history[c].data() + head * bins);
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
