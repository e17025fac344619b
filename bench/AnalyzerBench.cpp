// The analyzer's cost per timer tick at each resolution for a 1092 px plot (546 points), next to
// the bare transform of the same size.
#include "editor/Analyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int points = 546;
// At 48 kHz, 800 samples are 1/60 s of audio.
constexpr int tick = 800;

void compute (benchmark::State& state)
{
    Analyzer a;
    a.configure (static_cast<int> (state.range (0)), 48000.0);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> x (tick);
    for (auto& s : x)
        s = noise (rng);
    // The noise is fed once, before the loop, so the timing holds compute() alone.
    a.feed (x.data(), tick);
    for (auto _ : state)
    {
        a.compute (points, 0.8f);
        benchmark::DoNotOptimize (a.spectrum.data());
    }
    state.SetLabel (std::to_string (a.size) + " points");
}

void bareFft (benchmark::State& state)
{
    const int order = static_cast<int> (state.range (0));
    juce::dsp::FFT fft (order);
    // The transform works in place and needs twice as many floats as points: order 11 has 2048
    // points and takes 4096 floats.
    std::vector<float> data (2u << order);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto _ : state)
    {
        // The transform overwrites its input with magnitudes, so each pass needs new noise, made
        // with the clock stopped.
        state.PauseTiming();
        for (size_t i = 0; i < data.size() / 2; ++i)
            data[i] = noise (rng);
        state.ResumeTiming();
        // The flag asks for the non-negative frequencies only, as the rest mirror them for real
        // input.
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
    }
    state.SetLabel (std::to_string (1 << order) + " points");
}
} // namespace

BENCHMARK (compute)->DenseRange (11, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK (bareFft)->DenseRange (11, 14)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
