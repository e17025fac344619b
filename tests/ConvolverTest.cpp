/*
 * Checks a partitioned convolver against a plain double-precision convolution sum. Kernels and
 * inputs are seeded noise; apply() hands over the kernels and commits them, run() streams the
 * input in host-sized blocks, and direct() gives the expected output with the latency added.
 * Further tests cover mono use, the crossfade between kernel sets, and the absence of allocations
 * and locks while running.
 */
#include "dsp/Convolver.h"

#include "RealtimeChecks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace orveq;

namespace
{
using Signal = std::vector<float>;
using Kernels = std::array<std::array<Signal, 2>, 2>; // [out][in]; empty: nothing passes

Signal noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    Signal s (n);
    for (auto& x : s)
        x = uniform (random);
    return s;
}

// What the convolver must give: each output the sum of both inputs through its kernel, delayed.
std::array<std::vector<double>, 2> direct (const std::array<Signal, 2>& in, const Kernels& k, int delay)
{
    std::array<std::vector<double>, 2> out;
    for (int o = 0; o < 2; ++o)
    {
        out[(size_t) o].assign (in[0].size(), 0.0);
        // The innermost loop starts at t + delay, so the unsigned index n - t - delay cannot wrap
        // below zero: with a delay of 64, tap 3 first contributes to output 67. An empty kernel
        // adds nothing.
        for (int i = 0; i < 2; ++i)
            for (size_t t = 0; t < k[(size_t) o][(size_t) i].size(); ++t)
                for (size_t n = t + (size_t) delay; n < in[0].size(); ++n)
                    out[(size_t) o][n] +=
                        (double) k[(size_t) o][(size_t) i][t] * in[(size_t) i][n - t - (size_t) delay];
    }
    return out;
}

void apply (Convolver& c, const Kernels& k, int length)
{
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
        {
            const Signal& taps = k[(size_t) o][(size_t) i];
            // A non-empty kernel must hold at least length taps, as only the pointer and that
            // length are passed. nullptr stands for no path from input i to output o.
            c.setKernel (o, i, taps.empty() ? nullptr : taps.data(), length);
        }
    c.commit();
}

// Runs both channels through in host blocks of `block` samples.
std::array<Signal, 2> run (Convolver& c, std::array<Signal, 2> io, int block, int numChannels = 2)
{
    for (size_t done = 0; done < io[0].size();)
    {
        // The last block is whatever remains: 3000 samples in blocks of 7 end with one of 4.
        const int n = (int) std::min ((size_t) block, io[0].size() - done);
        float* channels[]{io[0].data() + done, io[1].data() + done};
        c.process (channels, numChannels, n);
        done += (size_t) n;
    }
    return io;
}
} // namespace

TEST (Convolver, EqualsDirectConvolutionDelayedByOnePartition)
{
    struct Case
    {
        const char* what;
        int partition, length;
        bool cross; // kernels from each input to the other output as well
        int block;
    };
    // Lengths 63, 64 and 65 straddle a partition of 64, and the block sizes include ones that do
    // not divide the partition or that span many of them.
    const Case cases[]{
        {"one tap", 32, 1, false, 32},
        {"one partition less one", 64, 63, false, 7},
        {"one partition", 64, 64, false, 64},
        {"one partition and one", 64, 65, false, 100},
        {"many partitions, single samples", 32, 300, false, 1},
        {"a 2x2 matrix", 64, 200, true, 33},
        {"a 2x2 matrix, blocks longer than a partition", 16, 90, true, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Kernels k;
        k[0][0] = noise ((size_t) c.length, 1);
        k[1][1] = noise ((size_t) c.length, 2);
        if (c.cross)
        {
            k[0][1] = noise ((size_t) c.length, 3);
            k[1][0] = noise ((size_t) c.length, 4);
        }
        Convolver convolver (c.partition, c.length);
        apply (convolver, k, c.length);
        // The comparison starts at sample 0, so the kernels must count in full from there, with no
        // fade from an earlier state.
        convolver.reset();
        const std::array<Signal, 2> in{noise (3000, 5), noise (3000, 6)};
        const auto got = run (convolver, in, c.block);
        const auto want = direct (in, k, convolver.latency());
        for (int o = 0; o < 2; ++o)
            for (size_t n = 0; n < in[0].size(); ++n)
                ASSERT_NEAR (got[(size_t) o][n], want[(size_t) o][n], 2e-5 * std::sqrt ((double) c.length))
                    << "output " << o << " sample " << n;
    }
}

TEST (Convolver, OneChannelUsesTheFirstKernelOnly)
{
    Kernels k;
    k[0][0] = noise (100, 1);
    k[0][1] = noise (100, 2); // an input that is not there
    Convolver convolver (32, 100);
    apply (convolver, k, 100);
    convolver.reset();
    std::array<Signal, 2> in{noise (1000, 3), Signal (1000, 0.0f)};
    const auto got = run (convolver, in, 50, 1);
    const auto want = direct (in, {{{k[0][0], {}}, {}}}, 32);
    for (size_t n = 0; n < in[0].size(); ++n)
        ASSERT_NEAR (got[0][n], want[0][n], 2e-4) << n;
}

// A new kernel takes over within one partition, a linear crossfade from the old kernel's output to
// the new one's; from then on the output is the new one's.
TEST (Convolver, NewKernelsCrossfadeOverOnePartition)
{
    const int partition = 64, length = 256;
    Kernels a, b;
    a[0][0] = a[1][1] = noise (length, 1);
    b[0][0] = b[1][1] = noise (length, 2);
    const std::array<Signal, 2> in{noise (2048, 3), noise (2048, 4)};
    const auto viaA = direct (in, a, partition), viaB = direct (in, b, partition);

    Convolver convolver (partition, length);
    apply (convolver, a, length);
    convolver.reset();
    // 1000 samples with a, then b: b is taken at the partition that starts at 1024
    auto head = in;
    head[0].resize (1000);
    head[1].resize (1000);
    auto got = run (convolver, head, 100);
    // There is no reset here, which lets the old kernels' output carry on until the swap. Sample
    // 1000 lies inside the partition from 960 to 1023, so b has to wait for 1024.
    apply (convolver, b, length);
    std::array<Signal, 2> tail{Signal (in[0].begin() + 1000, in[0].end()), Signal (in[1].begin() + 1000, in[1].end())};
    const auto rest = run (convolver, tail, 100);
    got[0].insert (got[0].end(), rest[0].begin(), rest[0].end());

    const size_t swap = 1024; // the first output of the partition run with both
    for (size_t n = 0; n < in[0].size(); ++n)
    {
        if (n < swap)
            ASSERT_NEAR (got[0][n], viaA[0][n], 1e-4) << n;
        else if (n < swap + partition)
        {
            // The weight is taken at the middle of a sample, so it runs from 0.5 / 64 = 0.008 to
            // 63.5 / 64 = 0.992 and meets neither 0 nor 1.
            const double t = ((double) (n - swap) + 0.5) / partition;
            ASSERT_NEAR (got[0][n], viaA[0][n] + (viaB[0][n] - viaA[0][n]) * t, 1e-4) << n;
        }
        else
            ASSERT_NEAR (got[0][n], viaB[0][n], 1e-4) << n;
    }
}

TEST (Convolver, RunsAndTakesKernelsWithoutAllocatingOrLocking)
{
    const int length = 4096;
    Kernels k;
    k[0][0] = k[1][1] = noise (length, 1);
    Convolver convolver (256, length);
    std::array<Signal, 2> io{noise (512, 2), noise (512, 3)};
    float* channels[]{io[0].data(), io[1].data()};
    // Counting starts after the convolver and buffers exist, so it covers only kernel changes and
    // processing. A block of 512 spans two partitions of 256.
    realtime::startCounting();
    for (int i = 0; i < 20; ++i)
    {
        apply (convolver, k, length);
        convolver.process (channels, 2, 512);
    }
    // Stopped before the checks, so that their own allocations stay out of the count.
    const auto counts = realtime::stopCounting();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
}
