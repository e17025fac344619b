// The cost of one band's design, classic (the bilinear image) and matched, by shape and frequency;
// for bells also from the matched tables and as a steady band plays them (one fitted section near
// Nyquist), and the tables' making per rate. And auto gain's compensation, worked out on the audio
// thread whenever the bands' targets change, for a few bands and for all twelve, on both channels
// and on placements of their own.
#include "dsp/AutoGain.h"
#include "dsp/BellFit.h"
#include "dsp/Design.h"
#include "dsp/MatchedDesign.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;

// Each entry shares its index with names, so the two arrays must stay in the same order and of the
// same length. Fields left out keep the defaults of Band.
const orveq::Band bands[]{
    {.freq = 1000, .gain = 6, .q = 1},
    {.freq = 10000, .gain = -6, .q = 2},
    {.freq = 300, .gain = 4, .q = 0.7, .type = orveq::Type::lowShelf},
    {.freq = 80, .q = 0.7, .type = orveq::Type::lowCut, .slope = 48},
};
const char* const names[]{"bell 1 kHz", "bell 10 kHz", "low shelf 300 Hz", "low cut 48 dB/oct 80 Hz"};

void classic (benchmark::State& state, const orveq::Band& band)
{
    orveq::Band b = band;
    for (auto _ : state)
    {
        b.gain += 1e-9; // a new design every time
        benchmark::DoNotOptimize (orveq::design (b, rate));
    }
}

void matched (benchmark::State& state, const orveq::Band& band)
{
    orveq::Band b = band;
    for (auto _ : state)
    {
        b.gain += 1e-9;
        benchmark::DoNotOptimize (orveq::matchedDesign (b, rate));
    }
}
// From the tables, or as a steady band plays it.
void matchedBell (benchmark::State& state, const orveq::Band& band, bool steady)
{
    const auto bells = orveq::matchedBellsAt (rate);
    orveq::Band b = band;
    orveq::Coeff out[3];
    for (auto _ : state)
    {
        b.gain += 1e-9;
        benchmark::DoNotOptimize (steady ? orveq::steadyBell (*bells, b.freq, b.q, b.gain, out)
                                         : bells->design (b.freq, b.q, b.gain, out));
    }
}

// `count` bands, every fourth on a placement of its own when `placed`.
void autoGain (benchmark::State& state, orveq::Phase phase, bool placed)
{
    orveq::AutoGain compensation (rate);
    auto curve = orveq::idleBands();
    const int count = (int) state.range (0);
    for (int i = 0; i < count; ++i)
    {
        curve[(size_t) i] = bands[(size_t) i % std::size (bands)];
        curve[(size_t) i].freq *= 1.0 + 0.1 * i;
        if (placed && i % 4 == 3)
            curve[(size_t) i].place = static_cast<orveq::Place> (1 + i / 4 % 4);
    }
    for (auto _ : state)
    {
        curve[0].gain += 1e-9; // a new target every time
        benchmark::DoNotOptimize (compensation.compensationDb (curve, phase, true));
    }
}

void tableMaking (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (orveq::MatchedBells ((double) state.range (0)));
}
} // namespace

int main (int argc, char** argv)
{
    for (size_t i = 0; i < std::size (bands); ++i)
    {
        benchmark::RegisterBenchmark ((std::string ("classic/") + names[i]).c_str(), classic, bands[i])
            ->Unit (benchmark::kNanosecond);
        benchmark::RegisterBenchmark ((std::string ("matched/") + names[i]).c_str(), matched, bands[i])
            ->Unit (benchmark::kNanosecond);
        if (bands[i].type == orveq::Type::bell)
            for (const bool steady : {false, true})
                benchmark::RegisterBenchmark (
                    (std::string (steady ? "matched steady/" : "matched table/") + names[i]).c_str(), matchedBell,
                    bands[i], steady)
                    ->Unit (benchmark::kNanosecond);
    }
    for (const auto phase : {orveq::Phase::classic, orveq::Phase::matched})
        for (const bool placed : {false, true})
            benchmark::RegisterBenchmark ((std::string ("auto gain/") +
                                           (phase == orveq::Phase::classic ? "classic" : "matched") +
                                           (placed ? " placed" : " both channels"))
                                              .c_str(),
                                          autoGain, phase, placed)
                ->Arg (4)
                ->Arg (12)
                ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("matched tables made", tableMaking)
        ->Arg (44100)
        ->Arg (48000)
        ->Arg (192000)
        ->Unit (benchmark::kMillisecond);
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
