#include "editor/ResponseCurves.h"

#include "dsp/Design.h"

#include <algorithm>
#include <vector>

void ResponseCurves::update (const orveq::Bands& newBands, const GraphMapping& m, const Offsets& newOffsets)
{
    const auto& plot = m.plot;
    const double fs = m.sampleRate;
    if (valid && area == plot && span == m.rangeDb && sampleRate == fs && bands == newBands && offsets == newOffsets)
        return;

    bands = newBands;
    offsets = newOffsets;
    area = plot;
    span = m.rangeDb;
    sampleRate = fs;
    valid = true;
    needsDashed = false;
    ++rebuilds;

    const int n = static_cast<int> (plot.getWidth());
    const int points = (n >= 2 ? n : 1) + 1;
    std::vector<double> freqs ((size_t) points), solidSum ((size_t) points, 0.0), dashedSum ((size_t) points, 0.0);
    for (int i = 0; i < points; ++i)
        freqs[(size_t) i] = std::min (0.499 * fs, m.xFreq (plot.getX() + static_cast<float> (i)));

    const float y0 = m.gainY (0.0);
    const float top = plot.getY() - 4.0f;
    const float bottom = plot.getBottom() + 4.0f;
    const auto clampY = [&] (double v) { return std::clamp (m.gainY (v), top, bottom); };
    const auto x = [&] (int i) { return plot.getX() + static_cast<float> (i); };

    for (int b = 0; b < orveq::numBands; ++b)
    {
        auto& fill = fills[(size_t) b];
        auto& line = lines[(size_t) b];
        auto& liveLine = live[(size_t) b];
        fill.clear();
        line.clear();
        liveLine.clear();
        const auto& band = bands[(size_t) b];
        if (! band.used)
            continue;
        using orveq::Place;
        const bool toSolid = band.place == Place::stereo || band.place == Place::mid || band.place == Place::left;
        const bool toDashed = ! toSolid || band.place == Place::stereo;
        if (band.place == Place::side || band.place == Place::right)
            needsDashed = true;

        const auto sections = orveq::design (band, fs);
        const bool moved = offsets[(size_t) b] != 0.0 && orveq::hasGain (band.type);
        auto livelyBand = band;
        livelyBand.gain += offsets[(size_t) b];
        const auto liveSections = moved ? orveq::design (livelyBand, fs) : sections;
        fill.startNewSubPath (plot.getX(), y0);
        for (int i = 0; i < points; ++i)
        {
            const double v = orveq::responseDb (sections, freqs[(size_t) i], fs);
            const double heard = moved ? orveq::responseDb (liveSections, freqs[(size_t) i], fs) : v;
            if (band.on)
            {
                solidSum[(size_t) i] += toSolid ? heard : 0.0;
                dashedSum[(size_t) i] += toDashed ? heard : 0.0;
            }
            const float y = clampY (v);
            fill.lineTo (x (i), y);
            if (i == 0)
                line.startNewSubPath (x (i), y);
            else
                line.lineTo (x (i), y);
            if (moved && i == 0)
                liveLine.startNewSubPath (x (i), clampY (heard));
            else if (moved)
                liveLine.lineTo (x (i), clampY (heard));
        }
        fill.lineTo (x (points - 1), y0);
        fill.closeSubPath();
    }

    for (auto [path, sums] : {std::pair{&solid, &solidSum}, std::pair{&dashed, &dashedSum}})
    {
        path->clear();
        path->startNewSubPath (x (0), clampY ((*sums)[0]));
        for (int i = 1; i < points; ++i)
            path->lineTo (x (i), clampY ((*sums)[(size_t) i]));
    }
}
