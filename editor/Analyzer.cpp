#include "editor/Analyzer.h"

#include <algorithm>
#include <cmath>

void Analyzer::configure (int newOrder, double rate)
{
    if (newOrder == order && std::abs (rate - sampleRate) < 1.0)
        return;
    order = newOrder;
    sampleRate = rate;
    size = 1 << order;
    writePos = 0;
    fft = std::make_unique<juce::dsp::FFT> (order);
    ring.assign (static_cast<size_t> (size), 0.0f);
    fftData.assign (2 * static_cast<size_t> (size), 0.0f);
    mags.assign (static_cast<size_t> (size / 2 + 1), 0.0f);
    // Symmetric Hann, both ends 0.
    window.resize (static_cast<size_t> (size));
    for (int i = 0; i < size; ++i)
        window[i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * static_cast<float> (i) /
                                            static_cast<float> (size - 1));
    spectrum.clear();
    pointBins.clear();
    settled = false;
}

void Analyzer::feed (const float* x, int n)
{
    if (size == 0)
        return;
    settled = settled && n <= 0;
    for (int i = 0; i < n; ++i)
    {
        ring[writePos] = x[i];
        writePos = (writePos + 1) % size;
    }
}

void Analyzer::update (int points, float release)
{
    if (! settled || spectrum.size() != static_cast<size_t> (points))
        compute (points, release);
}

void Analyzer::compute (int points, float release)
{
    if (size == 0 || points < 2)
        return;
    const bool hadSignal = hasSignal;

    float windowSum = 0.0f;
    float peak = 0.0f;
    const int oldest = size - writePos; // samples from writePos to the end of the ring come first
    for (int i = 0; i < size; ++i)
    {
        // A host's NaN or infinity would otherwise stay in the smoothed spectrum for good.
        const float raw = ring[i < oldest ? writePos + i : i - oldest];
        const float s = std::isfinite (raw) ? raw : 0.0f;
        fftData[i] = window[i] * s;
        windowSum += window[i];
        peak = std::max (peak, std::abs (s));
    }
    hasSignal = peak > 1e-6f;
    std::fill (fftData.begin() + size, fftData.end(), 0.0f);

    fft->performFrequencyOnlyForwardTransform (fftData.data(), true);
    const int last = size / 2;
    for (int k = 0; k <= last; ++k)
        mags[k] = fftData[k] * 2.0f / windowSum;

    if (pointBins.size() != static_cast<size_t> (points))
        mapPoints (points);
    std::vector<float> power (static_cast<size_t> (points));
    for (int i = 0; i < points; ++i)
    {
        const PointBins& p = pointBins[(size_t) i];
        double m = 0.0;
        if (p.wide)
        {
            for (long k = p.first; k <= p.end; ++k)
                m = std::max (m, static_cast<double> (mags[k]));
        }
        else if (p.first + 1 <= last)
        {
            m = mags[p.first] * (1.0 - p.t) + mags[p.first + 1] * p.t;
        }
        power[i] = static_cast<float> (m * m * p.tilt);
    }

    bool changed = hadSignal != hasSignal;
    if (spectrum.size() != static_cast<size_t> (points))
    {
        spectrum.assign (static_cast<size_t> (points), -140.0f);
        changed = true;
    }

    // Average powers across neighbouring points before the logarithm.
    const int d = std::max (1, points / 120);
    for (int i = 0; i < points; ++i)
    {
        const int from = std::max (0, i - d);
        const int to = std::min (points - 1, i + d);
        float sum = 0.0f;
        for (int k = from; k <= to; ++k)
            sum += power[k];
        const float avg = sum / static_cast<float> (to - from + 1);
        const float level = 10.0f * std::log10 (std::max (avg, 1e-14f));
        const float v = spectrum[i];
        spectrum[i] = level > v ? 0.7f * level + 0.3f * v : (1.0f - release) * level + release * v;
        changed = changed || spectrum[i] != v;
    }
    settled = ! changed;
}

void Analyzer::mapPoints (int points)
{
    const double bin = sampleRate / size;
    const long last = size / 2;
    pointBins.resize (static_cast<size_t> (points));
    for (int i = 0; i < points; ++i)
    {
        const double lo = 20.0 * std::pow (1000.0, static_cast<double> (i) / points);
        const double hi = 20.0 * std::pow (1000.0, static_cast<double> (i + 1) / points);
        const double c = std::sqrt (lo * hi);
        PointBins& p = pointBins[(size_t) i];
        p.wide = hi / bin - lo / bin >= 1.0;
        if (p.wide)
        {
            p.first = static_cast<long> (std::ceil (lo / bin));
            p.end = std::min (static_cast<long> (std::floor (hi / bin)), last);
        }
        else
        {
            p.first = static_cast<long> (c / bin);
            p.t = c / bin - static_cast<double> (p.first);
        }
        // +4.5 dB per decade, neutral at 1 kHz.
        p.tilt = std::exp2 (0.45 * std::log2 (c / 1000.0));
    }
}

int analyzerPoints (float plotWidth)
{
    const auto width = static_cast<int> (plotWidth);
    return width < 128 ? 64 : std::min (width / 2, 1200);
}

float analyzerRelease (int speed)
{
    static constexpr float factors[]{0.55f, 0.8f, 0.93f};
    return factors[std::clamp (speed, 0, 2)];
}
