#include "editor/ResponseCurves.h"

#include "dsp/Design.h"

#include <algorithm>
#include <vector>

void ResponseCurves::update (const orveq::Bands& newBands, const GraphMapping& m, const Offsets& newOffsets)
{
    const auto& plot = m.plot;
    const double fs = m.sampleRate;
    // A new plot, range or rate moves every point; otherwise only the bands whose settings or
    // offset changed are worked out again, and the totals summed anew.
    const bool everything = ! valid || area != plot || span != m.rangeDb || sampleRate != fs;
    if (! everything && bands == newBands && offsets == newOffsets)
        return;

    area = plot;
    span = m.rangeDb;
    sampleRate = fs;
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
                const auto sections = orveq::design (band, fs);
                for (int i = 0; i < points; ++i)
                    own[(size_t) i] = orveq::responseDb (sections, freqs[(size_t) i], fs);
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
            const auto sections = orveq::design (livelyBand, fs);
            lively.resize ((size_t) points);
            for (int i = 0; i < points; ++i)
                lively[(size_t) i] = orveq::responseDb (sections, freqs[(size_t) i], fs);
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
