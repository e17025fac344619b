// The engine's cost per block while its input decays to silence over a minute. The input falls
// by 15.5 dB a second: below float's normal range near 49 s, through its subnormals, to exact
// zeros near 58 s, while the filters ring out. The engine runs without flush-to-zero here, so any
// arithmetic on denormal numbers would show as a slower last second than first.
#include "Collector.h"
#include "dsp/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr int blocksPerSecond = (int) rate / block;
constexpr int seconds = 60;
constexpr double dbPerSecond = -15.5;

// Every shape and placement, cuts at their steepest.
orveq::Bands bands()
{
    orveq::Bands b;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        auto& band = b[(size_t) i];
        band.type = static_cast<orveq::Type> (i % 8);
        band.freq = orveq::defaultFreq (i);
        band.gain = i % 2 ? 6.0 : -6.0;
        band.q = 0.5 + 0.25 * (i % 5);
        band.slope = 48;
        band.place = static_cast<orveq::Place> (i % 5);
    }
    return b;
}

struct Decay
{
    std::vector<float> left, right;

    Decay()
    {
        std::mt19937 rng (3);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        const auto n = (size_t) (seconds * rate);
        left.resize (n);
        right.resize (n);
        for (size_t i = 0; i < n; ++i)
        {
            const double level = std::pow (10.0, dbPerSecond * ((double) i / rate) / 20);
            left[i] = (float) (noise (rng) * level);
            right[i] = (float) (noise (rng) * level);
        }
    }

    // Runs the blocks of one second through the engine, as a host would.
    void play (orveq::Engine& engine, int second, std::vector<float>& l, std::vector<float>& r) const
    {
        const auto start = (size_t) second * (size_t) rate;
        std::copy_n (left.begin() + (long) start, (long) rate, l.begin());
        std::copy_n (right.begin() + (long) start, (long) rate, r.begin());
        const auto targets = bands();
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            float* io[]{l.data() + b * block, r.data() + b * block};
            engine.setTargets (targets, 0.0, false, -1);
            engine.process (io, 2, block);
        }
    }
};

const Decay& decay()
{
    static const Decay d;
    return d;
}

// The cost of one second of the decay, from the engine's state when that second begins.
void second (benchmark::State& state, int which)
{
    std::vector<float> l ((size_t) rate), r ((size_t) rate);
    orveq::Engine start;
    start.prepare (rate, bands(), 0.0, false);
    for (int s = 0; s < which; ++s)
        decay().play (start, s, l, r);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto engine = start;
        state.ResumeTiming();
        decay().play (engine, which, l, r);
        benchmark::DoNotOptimize (l.data());
    }
}

const std::pair<int, const char*> rows[]{
    {0, "first (full level)"}, {53, "54th (subnormal input)"}, {seconds - 1, "last (silence)"}};
} // namespace

int main (int argc, char** argv)
{
    for (const auto& [which, label] : rows)
        benchmark::RegisterBenchmark (("decay/second " + std::to_string (which + 1)).c_str(), second, which)
            ->Unit (benchmark::kNanosecond);

    benchmark::Initialize (&argc, argv);
    Collector collector (blocksPerSecond);
    benchmark::RunSpecifiedBenchmarks (&collector);

    auto& ns = collector.nsPerUnit;
    std::printf ("\n%-26s %12s\n", "second of the decay", "ns/block");
    for (const auto& [which, label] : rows)
        std::printf ("%-26s %12.0f\n", label, ns["decay/second " + std::to_string (which + 1)]);
    const auto first = ns["decay/second 1"], last = ns["decay/second " + std::to_string (seconds)];
    if (first > 0)
        std::printf ("last / first: %.2fx\n", last / first);
    return 0;
}
