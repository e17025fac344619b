#include "editor/ResponseCurves.h"

#include "dsp/BellFit.h"
#include "dsp/Design.h"
#include "dsp/MatchedDesign.h"
#include "dsp/Prototype.h"

#include <algorithm>
#include <cmath>
#include <vector>

void ResponseCurves::realisedDb (const orveq::Band& band, std::vector<double>& db)
{
    const double fs = sampleRate;
    db.resize (freqs.size());
    switch (realisation.phase)
    {
        case orveq::Phase::classic:
        {
            const auto sections = orveq::design (band, fs);
            for (size_t i = 0; i < freqs.size(); ++i)
                db[i] = orveq::responseDb (sections, freqs[i], fs);
            return;
        }
        case orveq::Phase::matched:
        {
            // bells as the engine plays them once they stand still
            orveq::MatchedSections matched;
            if (band.type == orveq::Type::bell)
                matched.count = orveq::steadyBell (*orveq::matchedBellsAt (fs), band.freq, band.q, band.gain,
                                                   matched.coeffs.data());
            else
                matched = orveq::matchedDesign (band, fs);
            for (size_t i = 0; i < freqs.size(); ++i)
            {
                double magnitude = 1.0;
                for (int k = 0; k < matched.count; ++k)
                    magnitude *= std::abs (matched.coeffs[(size_t) k].response (freqs[i], fs));
                db[i] = 20.0 * std::log10 (std::max (magnitude, 1e-9));
            }
            return;
        }
        case orveq::Phase::linear:
        {
            const int taps = orveq::linearSizes (realisation.quality, fs).taps;
            if (probe == nullptr || probe->designer.length() != taps)
                probe = std::make_unique<Probe> (taps);
            auto& designer = probe->designer;
            const int n = designer.transformSize();
            std::vector<double> squared ((size_t) designer.bins()), power ((size_t) designer.bins(), 1.0);
            for (size_t k = 0; k < squared.size(); ++k)
                squared[k] = std::pow ((double) k * fs / n, 2.0);
            orveq::prototype (band, fs).power().multiply (squared.data(), power.data(), designer.bins());
            for (size_t k = 0; k < power.size(); ++k)
                designer.magnitudes()[k] = (float) std::sqrt (power[k]);
            designer.design (probe->kernel.data());
            designer.measure (probe->kernel.data());
            // between the bins, linearly
            for (size_t i = 0; i < freqs.size(); ++i)
            {
                const double at = std::min (freqs[i] * n / fs, (double) designer.bins() - 1.001);
                const auto k = (size_t) at;
                const double m = designer.magnitudes()[k] +
                                 (at - (double) k) * (designer.magnitudes()[k + 1] - designer.magnitudes()[k]);
                db[i] = 20.0 * std::log10 (std::max (m, 1e-9));
            }
            return;
        }
    }
}

void ResponseCurves::update (const orveq::Bands& newBands, const GraphMapping& m, const Offsets& newOffsets,
                             const Realisation& newRealisation)
{
    const auto& plot = m.plot;
    const double fs = m.sampleRate;
    // A new plot, range, rate or realisation moves every point; otherwise only the bands whose
    // settings or offset changed are worked out again, and the totals summed anew.
    const bool everything =
        ! valid || area != plot || span != m.rangeDb || sampleRate != fs || realisation != newRealisation;
    if (! everything && bands == newBands && offsets == newOffsets)
        return;

    area = plot;
    span = m.rangeDb;
    sampleRate = fs;
    realisation = newRealisation;
    valid = true;
    ++rebuilds;

    const int n = static_cast<int> (plot.getWidth());
    const int points = (n >= 2 ? n : 1) + 1;
    if (everything)
    {
        freqs.resize ((size_t) points);
        for (int i = 0; i < points; ++i)
            freqs[(size_t) i] = std::min (0.499 * fs, m.xFreq (plot.getX() + static_cast<float> (i)));
    }

    const float y0 = m.gainY (0.0);
    const float top = plot.getY() - 4.0f;
    const float bottom = plot.getBottom() + 4.0f;
    const auto clampY = [&] (double v) { return std::clamp (m.gainY (v), top, bottom); };
    const auto x = [&] (int i) { return plot.getX() + static_cast<float> (i); };
    const auto trace = [&] (juce::Path& path, const std::vector<double>& db)
    {
        path.clear();
        path.startNewSubPath (x (0), clampY (db[0]));
        for (int i = 1; i < points; ++i)
            path.lineTo (x (i), clampY (db[(size_t) i]));
    };

    for (int b = 0; b < orveq::numBands; ++b)
    {
        const auto& band = newBands[(size_t) b];
        const bool bandChanged = everything || ! (band == bands[(size_t) b]);
        if (! bandChanged && newOffsets[(size_t) b] == offsets[(size_t) b])
            continue;
        auto& own = response[(size_t) b];
        auto& lively = heard[(size_t) b];
        const bool moved = newOffsets[(size_t) b] != 0.0 && orveq::hasGain (band.type);
        if (bandChanged)
        {
            own.assign ((size_t) points, 0.0);
            auto& fill = fills[(size_t) b];
            fill.clear();
            lines[(size_t) b].clear();
            if (band.used)
            {
                realisedDb (band, own);
                trace (lines[(size_t) b], own);
                fill.startNewSubPath (plot.getX(), y0);
                for (int i = 0; i < points; ++i)
                    fill.lineTo (x (i), clampY (own[(size_t) i]));
                fill.lineTo (x (points - 1), y0);
                fill.closeSubPath();
            }
        }
        live[(size_t) b].clear();
        if (band.used && moved)
        {
            auto livelyBand = band;
            livelyBand.gain += newOffsets[(size_t) b];
            realisedDb (livelyBand, lively);
            trace (live[(size_t) b], lively);
        }
        else
            lively = own;
    }
    bands = newBands;
    offsets = newOffsets;

    std::vector<double> solidSum ((size_t) points, 0.0), dashedSum ((size_t) points, 0.0);
    needsDashed = false;
    for (int b = 0; b < orveq::numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        if (! band.used)
            continue;
        using orveq::Place;
        const bool toSolid = band.place == Place::stereo || band.place == Place::mid || band.place == Place::left;
        const bool toDashed = ! toSolid || band.place == Place::stereo;
        if (band.place == Place::side || band.place == Place::right)
            needsDashed = true;
        if (! band.on)
            continue;
        for (int i = 0; i < points; ++i)
        {
            solidSum[(size_t) i] += toSolid ? heard[(size_t) b][(size_t) i] : 0.0;
            dashedSum[(size_t) i] += toDashed ? heard[(size_t) b][(size_t) i] : 0.0;
        }
    }
    trace (solid, solidSum);
    trace (dashed, dashedSum);
}
