// The match: a 12-band fit's time per phase mode, learning's cost per sample, and the accuracy
// tables (hidden EQs recovered, AutoEQ's curves against its own filters, two real recordings).
#include "tests/MatchAccuracy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace
{
// The curve of hidden EQ 1 (six bells, two shelves) learned from pink noise, fitted with twelve
// bands free.
orveq::MatchSession hiddenEqSession()
{
    const double fs = matchaccuracy::fs;
    const auto noise = matchsignals::pinkNoise (1, (int) (12 * fs));
    const auto reference = matchsignals::rendered (noise, matchaccuracy::hiddenEq (1), fs);
    orveq::MatchSession s;
    const float* ref[]{reference.data()};
    const float* cur[]{noise.data()};
    s.add (orveq::MatchSession::Which::reference, ref, 1, (int) reference.size(), fs);
    s.add (orveq::MatchSession::Which::current, cur, 1, (int) noise.size(), fs);
    return s;
}

void fit (benchmark::State& state)
{
    const auto session = hiddenEqSession();
    const auto phase = static_cast<orveq::Phase> (state.range (0));
    int bands = 0;
    for (auto _ : state)
    {
        const auto result = session.fit (orveq::idleBands(), phase, matchaccuracy::fs, {});
        bands = (int) std::count_if (std::get<orveq::Bands> (result).begin(), std::get<orveq::Bands> (result).end(),
                                     [] (const orveq::Band& b) { return b.used; });
        benchmark::DoNotOptimize (result);
    }
    state.SetLabel (std::string (phase == orveq::Phase::classic   ? "classic"
                                 : phase == orveq::Phase::matched ? "matched"
                                                                  : "linear") +
                    ", " + std::to_string (bands) + " bands");
}

// Twelve bands all used: an AutoEQ curve over 20 Hz to 20 kHz.
void fitTwelveUsed (benchmark::State& state)
{
    orveq::MatchSession session;
    session.loadCurve (juce::File (ORVEQ_AUTOEQ_FILES).getChildFile ("002-graphic.txt"));
    auto options = matchaccuracy::headphoneOptions();
    options.bands = 12;
    int bands = 0;
    for (auto _ : state)
    {
        const auto result = session.fit (orveq::idleBands(), orveq::Phase::classic, matchaccuracy::fs, options);
        bands = (int) std::count_if (std::get<orveq::Bands> (result).begin(), std::get<orveq::Bands> (result).end(),
                                     [] (const orveq::Band& b) { return b.used; });
    }
    state.SetLabel (std::to_string (bands) + " bands");
}

// Learning, per stereo sample frame, handed over in blocks of 512.
void learn (benchmark::State& state)
{
    const auto noise = matchsignals::pinkNoise (2, 1 << 18);
    orveq::SpectrumLearner learner;
    size_t at = 0;
    for (auto _ : state)
    {
        const float* channels[]{noise.data() + at, noise.data() + at};
        learner.add (channels, 2, 512, 48000.0);
        at = (at + 512) % (noise.size() - 512);
    }
    state.SetItemsProcessed ((int64_t) state.iterations() * 512);
}

void accuracy()
{
    std::printf ("\nHidden EQs recovered (12 bands, classic, 48 kHz): the output's 1/3-octave spectrum against "
                 "the reference's, 40 Hz to 12 kHz, after the best offset\n%6s %6s %9s %9s %9s\n",
                 "seed", "bands", "before", "max dB", "RMS dB");
    double worstMax = 0, worstRms = 0;
    for (unsigned seed = 1; seed <= 50; ++seed)
    {
        const auto r = matchaccuracy::recover (seed);
        worstMax = std::max (worstMax, r.after.max);
        worstRms = std::max (worstRms, r.after.rms);
        std::printf ("%6u %6d %9.2f %9.3f %9.3f\n", seed, r.bands, r.before.rms, r.after.max, r.after.rms);
    }
    std::printf ("worst: %.3f dB max, %.3f dB RMS\n", worstMax, worstRms);

    std::printf ("\nAutoEQ GraphicEQ curves: RMS error after the best offset, our 10-band fit against AutoEQ's 10 "
                 "filters (cookbook biquads, 48 kHz)\n%5s %6s %10s %10s %10s %10s\n",
                 "", "bands", "ours 10k", "AutoEQ 10k", "ours 20k", "AutoEQ 20k");
    std::vector<double> ours, theirs;
    int noWorse = 0;
    for (int n = 1; n <= 33; ++n)
    {
        const auto c = matchaccuracy::compare (juce::File (ORVEQ_AUTOEQ_FILES), n);
        std::printf ("%5s %6d %10.3f %10.3f %10.3f %10.3f\n", c.name.toRawUTF8(), c.bands, c.ours10k, c.theirs10k,
                     c.ours20k, c.theirs20k);
        ours.push_back (c.ours10k);
        theirs.push_back (c.theirs10k);
        noWorse += c.ours10k <= c.theirs10k ? 1 : 0;
    }
    std::sort (ours.begin(), ours.end());
    std::sort (theirs.begin(), theirs.end());
    std::printf ("median over 20 Hz to 10 kHz: ours %.3f dB, AutoEQ %.3f dB; ours no larger for %d of %zu\n",
                 ours[ours.size() / 2], theirs[theirs.size() / 2], noWorse, ours.size());

    const auto m = matchaccuracy::matchRecordings();
    if (m.found)
        std::printf ("\nSpeech matched to footsteps (12 bands, +-24 dB): 1/3-octave RMS difference 50 Hz to 12 kHz "
                     "%.2f dB before, %.2f dB after (%.0f %% less), %d bands\n",
                     m.before, m.after, 100.0 * (1.0 - m.after / m.before), m.bands);
    else
        std::printf ("\nThe real recordings are not installed (tools/setup.sh installs them)\n");
}
} // namespace

BENCHMARK (fit)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
BENCHMARK (fitTwelveUsed)->Unit (benchmark::kMillisecond);
BENCHMARK (learn)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    accuracy();
    return 0;
}
