#include "LogSpectrum.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orveq
{
double gridFreq (int index)
{
    return 20.0 * std::exp2 ((double) index / gridPointsPerOctave);
}

struct SpectrumLearner::Plan
{
    explicit Plan (double sampleRate)
        : rate (sampleRate), size (frameSize (sampleRate)), fft (std::make_shared<RealFft> (size))
    {
        window.resize ((size_t) size);
        double squares = 0.0;
        for (int i = 0; i < size; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (i + 0.5) / size);
            window[(size_t) i] = (float) w;
            squares += w * w;
        }
        // one-sided power density, so that spectra learned at different rates compare
        densityScale = 2.0 / (rate * squares);
        windowSquares = squares;
        top = 0.45 * rate;
        first.push_back (0);
        for (int g = 0; g < gridSize; ++g)
        {
            const double f = gridFreq (g);
            if (f < top)
            {
                const double toBin = size / rate, half = std::exp2 (0.5 / gridPointsPerOctave);
                const double lo = f / half * toBin, hi = f * half * toBin;
                if (hi - lo < 2.0)
                {
                    const double at = f * toBin;
                    const int k = (int) at;
                    weights.push_back ({k, 1.0 - (at - k)});
                    weights.push_back ({k + 1, at - k});
                }
                else
                {
                    const int from = (int) std::ceil (lo), to = (int) std::floor (hi);
                    for (int k = from; k <= to; ++k)
                        weights.push_back ({k, 1.0 / (to - from + 1)});
                }
            }
            first.push_back ((int) weights.size());
        }
    }

    // A power of two near two thirds of a second: 32768 at 44.1 and 48 kHz, bins of about 1.5 Hz,
    // so that a Q 4 bell at 40 Hz is still resolved.
    static int frameSize (double rate)
    {
        return std::clamp (1 << (int) std::lround (std::log2 (rate / 1.5)), 1024, 1 << 19);
    }

    double rate;
    int size;
    std::shared_ptr<RealFft> fft;
    std::vector<float> window;
    double densityScale = 1.0, windowSquares = 1.0, top = 0.0;
    std::vector<std::pair<int, double>> weights; // grid point g's bins: [first[g], first[g + 1])
    std::vector<int> first;
};

void SpectrumLearner::add (const float* const* channels, int numChannels, int numSamples, double sampleRate)
{
    if (numChannels <= 0 || numSamples <= 0 || ! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return;
    if (plan == nullptr || plan->rate != sampleRate)
    {
        plan = std::make_shared<const Plan> (sampleRate);
        pending.clear();
    }
    if ((int) pending.size() != numChannels)
        pending.assign ((size_t) numChannels, {});
    topFreq = topFreq == 0.0 ? plan->top : std::min (topFreq, plan->top);
    learnedSeconds += numSamples / sampleRate;

    for (int c = 0; c < numChannels; ++c)
        pending[(size_t) c].insert (pending[(size_t) c].end(), channels[c], channels[c] + numSamples);
    const int size = plan->size, hop = size / 2;
    int start = 0;
    for (; start + size <= (int) pending[0].size(); start += hop)
        frame (pending, start);
    for (auto& samples : pending)
        samples.erase (samples.begin(), samples.begin() + start);
}

void SpectrumLearner::frame (const std::vector<std::vector<float>>& from, int start)
{
    const Plan& p = *plan;
    const auto n = (size_t) p.size;
    FftBuffer<float> samples (n);
    FftBuffer<std::complex<float>> bins (n / 2 + 1);
    std::vector<double> binPower (n / 2 + 1, 0.0);
    double energy = 0.0;
    for (const auto& channel : from)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const float x = channel[(size_t) start + i];
            if (! std::isfinite (x))
                return;
            samples[i] = x * p.window[i];
            energy += (double) samples[i] * samples[i];
        }
        p.fft->forward (samples.data(), bins.data());
        for (size_t k = 0; k < binPower.size(); ++k)
            binPower[k] += std::norm (std::complex<double> (bins[k]));
    }
    const double channels = (double) from.size();
    const double meanSquare = energy / (p.windowSquares * channels);
    const double levelDb = 10.0 * std::log10 (std::max (meanSquare, 1e-30));
    if (levelDb < floorDb)
        return;
    if (byLevel.empty())
        byLevel.resize (levels);
    Level& level = byLevel[(size_t) std::min (levels - 1, (int) (levelDb - floorDb))];
    level.frames += 1.0;
    level.framePower += meanSquare;
    for (int g = 0; g < gridSize; ++g)
    {
        double sum = 0.0;
        for (int w = p.first[(size_t) g]; w < p.first[(size_t) g + 1]; ++w)
            sum += binPower[(size_t) p.weights[(size_t) w].first] * p.weights[(size_t) w].second;
        level.power[(size_t) g] += sum * p.densityScale / channels;
    }
}

void SpectrumLearner::clear()
{
    *this = SpectrumLearner{};
}

bool SpectrumLearner::heard() const
{
    return std::any_of (byLevel.begin(), byLevel.end(), [] (const Level& l) { return l.frames > 0.0; });
}

SpectrumLearner::Summary SpectrumLearner::summary() const
{
    Summary s;
    s.seconds = learnedSeconds;
    s.topFreq = topFreq;
    if (! heard())
        return s;
    double frames = 0.0, power = 0.0;
    for (const auto& l : byLevel)
        frames += l.frames, power += l.framePower;
    const double gateDb = 10.0 * std::log10 (power / frames) - 60.0;
    std::vector<double> sum (gridSize, 0.0);
    double counted = 0.0, countedPower = 0.0;
    for (int i = 0; i < levels; ++i)
    {
        const Level& l = byLevel[(size_t) i];
        if (l.frames == 0.0 || floorDb + i + 1.0 < gateDb)
            continue;
        counted += l.frames;
        countedPower += l.framePower;
        for (int g = 0; g < gridSize; ++g)
            sum[(size_t) g] += l.power[(size_t) g];
    }
    for (int g = 0; g < gridSize; ++g)
        sum[(size_t) g] = gridFreq (g) < topFreq || g == 0 ? sum[(size_t) g] / counted : sum[(size_t) g - 1];
    s.power = std::move (sum);
    s.loudnessDb = 10.0 * std::log10 (countedPower / counted);
    s.frames = counted;
    return s;
}

std::vector<double> SpectrumLearner::power() const
{
    return summary().power;
}

bool SpectrumLearner::restore (const Summary& s)
{
    const auto valid = [] (double v) { return std::isfinite (v) && v >= 0.0; };
    if (! valid (s.seconds) || ! valid (s.topFreq) || ! std::isfinite (s.loudnessDb))
        return false;
    if (! s.power.empty() &&
        ((int) s.power.size() != gridSize || ! (s.frames > 0.0) || ! std::isfinite (s.frames) ||
         s.loudnessDb < floorDb || s.loudnessDb > floorDb + levels ||
         ! std::all_of (s.power.begin(), s.power.end(), [] (double v) { return std::isfinite (v) && v > 0.0; })))
        return false;
    SpectrumLearner restored;
    restored.learnedSeconds = s.seconds;
    restored.topFreq = s.topFreq;
    if (! s.power.empty())
    {
        restored.byLevel.resize (levels);
        Level& l = restored.byLevel[(size_t) std::min (levels - 1, (int) (s.loudnessDb - floorDb))];
        l.frames = s.frames;
        l.framePower = std::pow (10.0, s.loudnessDb / 10.0) * s.frames;
        for (int g = 0; g < gridSize; ++g)
            l.power[(size_t) g] = s.power[(size_t) g] * s.frames;
    }
    *this = std::move (restored);
    return true;
}
} // namespace orveq
