#pragma once

#include "dsp/Engine.h"
#include "dsp/LogSpectrum.h"
#include "dsp/MatchCurve.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Signals for the match's tests and bench: seeded noise, rendered through the real engine.
namespace matchsignals
{
// Pink noise (white Gaussian noise through a three-pole pink filter), seeded.
inline std::vector<float> pinkNoise (unsigned seed, int n)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> white (0.0, 0.1);
    std::vector<float> out ((size_t) n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (auto& x : out)
    {
        const double w = white (random);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        x = (float) ((b0 + b1 + b2 + w * 0.1848) * 0.5);
    }
    return out;
}

// The mono signal through the engine with `bands` (steady from the start).
inline std::vector<float> rendered (const std::vector<float>& in, const orveq::Bands& bands, double sampleRate,
                                    bool matched = false)
{
    orveq::Engine engine;
    engine.setMatched (matched);
    engine.prepare (sampleRate, bands, 0.0, false);
    std::vector<float> out (in);
    for (size_t done = 0; done < out.size(); done += 512)
    {
        float* io[]{out.data() + done};
        engine.process (io, 1, (int) std::min<size_t> (512, out.size() - done));
    }
    return out;
}

inline orveq::SpectrumLearner learned (const std::vector<float>& signal, double sampleRate)
{
    orveq::SpectrumLearner learner;
    const float* channels[]{signal.data()};
    learner.add (channels, 1, (int) signal.size(), sampleRate);
    return learner;
}

// The largest and the RMS difference in dB of two learned spectra, 1/3-octave smoothed, over
// [low, high] Hz after the best constant offset.
struct Difference
{
    double max = 0, rms = 0;
};
inline Difference difference (const orveq::SpectrumLearner& a, const orveq::SpectrumLearner& b, double low, double high)
{
    const auto pa = orveq::smoothOctaves (a.power(), 1.0 / 3.0), pb = orveq::smoothOctaves (b.power(), 1.0 / 3.0);
    std::vector<double> d;
    for (int g = 0; g < orveq::gridSize; ++g)
        if (const double f = orveq::gridFreq (g); f >= low && f <= high)
            d.push_back (10.0 * std::log10 (pa[(size_t) g] / pb[(size_t) g]));
    double mean = 0;
    for (double v : d)
        mean += v / (double) d.size();
    Difference out;
    for (double v : d)
    {
        out.max = std::max (out.max, std::abs (v - mean));
        out.rms += (v - mean) * (v - mean) / (double) d.size();
    }
    out.rms = std::sqrt (out.rms);
    return out;
}
} // namespace matchsignals
