// The linear-phase path: its partitioned convolution of a stereo kernel pair by kernel length,
// partition and host block; the whole path with twelve bells by quality and block, steady and with
// every gain moving (kernels rebuilt one after the other); the heap a path takes by quality and
// rate.
#include "dsp/Convolver.h"
#include "dsp/Engine.h"
#include "dsp/LinearPath.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Noise made beforehand, so that the timing holds the path alone; a block at a time, in turn.
struct Source
{
    explicit Source (int block) : n (block), samples ((size_t) block * 64)
    {
        std::mt19937 random (1);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (auto& x : samples)
            x = uniform (random);
    }
    void fill (float* left, float* right)
    {
        const float* from = samples.data() + (size_t) (next++ % 64) * (size_t) n;
        std::copy (from, from + n, left);
        std::copy (from, from + n, right);
    }
    int n;
    long next = 0;
    std::vector<float> samples;
};

// args: kernel length, partition, host block
void convolution (benchmark::State& state)
{
    const int length = (int) state.range (0), partition = (int) state.range (1), block = (int) state.range (2);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> kernel ((size_t) length), left ((size_t) block), right ((size_t) block);
    for (auto& t : kernel)
        t = uniform (random) * 1e-3f;
    Source source (block);
    orveq::Convolver convolver (partition, length);
    for (int out = 0; out < 2; ++out)
        for (int in = 0; in < 2; ++in)
            convolver.setKernel (out, in, out == in ? kernel.data() : nullptr, length);
    convolver.commit();
    convolver.reset();
    float* channels[]{left.data(), right.data()};
    for (auto _ : state)
    {
        source.fill (left.data(), right.data());
        convolver.process (channels, 2, block);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// args: quality, host block, whether every band's gain moves before each block
void linearPath (benchmark::State& state)
{
    const auto quality = (orveq::Quality) state.range (0);
    const int block = (int) state.range (1);
    const bool moving = state.range (2) != 0;
    orveq::Bands bands;
    for (int i = 0; i < orveq::numBands; ++i)
        bands[(size_t) i] = {.freq = 40.0 * std::pow (400.0, i / 11.0), .gain = i % 2 ? -6.0 : 6.0, .q = 1.0};
    std::array<double, orveq::numBands> levels;
    levels.fill (1.0);
    orveq::LinearPath path (quality, rate);
    path.setTarget (bands, levels, true);
    path.reset();
    Source source (block);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    float* channels[]{left.data(), right.data()};
    long count = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            for (int i = 0; i < orveq::numBands; ++i)
                bands[(size_t) i].gain = 6.0 * std::sin (0.01 * (double) count + i);
            path.setTarget (bands, levels, true);
        }
        ++count;
        source.fill (left.data(), right.data());
        path.process (channels, nullptr, 2, block);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// args: quality, sample rate; the heap a stereo path takes, from the allocator's own count
void linearMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        const size_t before = mallinfo2().uordblks;
        orveq::LinearPath path ((orveq::Quality) state.range (0), (double) state.range (1));
        state.counters["MB"] = (double) (mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize (&path);
    }
}
} // namespace

// The engine around a medium-quality path: its control, level and mix work on top of the path's.
// args: block, whether every band's frequency, gain and Q move at every block (the kernels then
// rebuilt one after the other)
void engineLinear (benchmark::State& state)
{
    const int block = (int) state.range (0);
    constexpr int steps = 256;
    std::vector<orveq::Bands> targets ((size_t) steps);
    for (int step = 0; step < steps; ++step)
        for (int i = 0; i < orveq::numBands; ++i)
        {
            const double moving = state.range (1) != 0 ? 1.0 : 0.0;
            targets[(size_t) step][(size_t) i] = {
                .freq = 40.0 * std::pow (400.0, i / 11.0) * (1.0 + 0.5 * moving * std::sin (0.05 * step + i)),
                .gain = (i % 2 ? -6.0 : 6.0) * (1.0 - moving + moving * std::sin (0.07 * step + i)),
                .q = 1.0 + 0.5 * moving * std::cos (0.03 * step + i)};
        }
    orveq::LinearPath path (orveq::Quality::medium, rate);
    orveq::Engine engine;
    engine.setLinear (&path);
    engine.prepare (rate, targets[0], 0.0, false);
    Source source (block);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    float* channels[]{left.data(), right.data()};
    for (int i = 0; i < 200; ++i) // the kernels built and every level settled
    {
        source.fill (left.data(), right.data());
        engine.process (channels, 2, block);
    }
    size_t step = 0;
    for (auto _ : state)
    {
        source.fill (left.data(), right.data());
        engine.setTargets (targets[++step % steps], 0.0, false, -1);
        engine.process (channels, 2, block);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (convolution)
    ->ArgsProduct ({{8192}, {128, 256, 512, 1024}, {64, 512}})
    ->Args ({4096, 256, 512})
    ->Args ({16384, 512, 512})
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (linearPath)->ArgsProduct ({{0, 1, 2}, {64, 512}, {0, 1}})->Unit (benchmark::kMicrosecond);
BENCHMARK (engineLinear)->ArgsProduct ({{64, 512}, {0, 1}})->Unit (benchmark::kMicrosecond);
BENCHMARK (linearMemory)
    ->ArgsProduct ({{0, 1, 2}, {48000, 96000, 192000}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
