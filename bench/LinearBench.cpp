// The linear-phase path's parts: partitioned convolution of a stereo kernel pair by kernel length,
// partition and host block, and the design of one kernel from twelve bells.
#include "dsp/Convolver.h"
#include "dsp/LinearKernel.h"
#include "dsp/Prototype.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// args: kernel length, partition, host block
void convolution (benchmark::State& state)
{
    const int length = (int) state.range (0), partition = (int) state.range (1), block = (int) state.range (2);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> kernel ((size_t) length), left ((size_t) block), right ((size_t) block);
    for (auto& t : kernel)
        t = uniform (random) * 1e-3f;
    orveq::Convolver convolver (partition, length);
    convolver.setKernels ({{{kernel.data(), nullptr}, {nullptr, kernel.data()}}}, length);
    convolver.reset();
    float* channels[]{left.data(), right.data()};
    for (auto _ : state)
    {
        for (int i = 0; i < block; ++i)
            left[(size_t) i] = right[(size_t) i] = uniform (random);
        convolver.process (channels, 2, block);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// args: kernel length
void kernelDesign (benchmark::State& state)
{
    const int length = (int) state.range (0);
    orveq::LinearKernel designer (length);
    std::vector<float> kernel ((size_t) length);
    orveq::Bands bands;
    for (int i = 0; i < orveq::numBands; ++i)
        bands[(size_t) i] = {.freq = 40.0 * std::pow (400.0, i / 11.0), .gain = i % 2 ? -6.0 : 6.0, .q = 1.0};
    for (auto _ : state)
    {
        for (int k = 0; k < designer.bins(); ++k)
        {
            double m = 1.0;
            for (const auto& b : bands)
                m *= std::abs (orveq::analogResponse (b, k * rate / (2 * length), rate));
            designer.magnitudes()[k] = (float) m;
        }
        designer.design (kernel.data());
        benchmark::DoNotOptimize (kernel.data());
    }
}
} // namespace

BENCHMARK (convolution)
    ->ArgsProduct ({{8192}, {128, 256, 512, 1024}, {64, 512}})
    ->Args ({4096, 256, 512})
    ->Args ({16384, 512, 512})
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (kernelDesign)->Arg (4096)->Arg (8192)->Arg (16384)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
