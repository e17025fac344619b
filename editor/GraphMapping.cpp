/*
 * Converts between plot pixels and frequency or gain, and finds which node or Q handle lies under
 * a point. Node and handle positions come from freqX and gainY, and the hit tests measure against
 * those same positions. Frequencies are held to the plot's limits in both directions, while gains
 * pass through gainY and yGain unclamped.
 */
#include "editor/GraphMapping.h"

#include "dsp/Design.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double lnSpan = 6.907755374908447; // ln 1000 in single precision
constexpr float dbMargin = 18.0f;
constexpr float nodeHitRadius = 13.0f;
constexpr float selectedSlack = 3.0f;
constexpr double octavesPerQ = 2.8853900817779268; // 2 / ln 2
} // namespace

double bandwidth (double q)
{
    // Q 1 gives 2.885 * asinh (0.5), about 1.39 octaves; q must be above zero.
    return octavesPerQ * std::asinh (1.0 / (2.0 * q));
}

double qForBandwidth (double octaves)
{
    return 1.0 / (2.0 * std::sinh (octaves * 0.34657359027997264)); // ln 2 / 2
}

float GraphMapping::freqX (double hz) const
{
    const double t = hz < lowHz ? 0.0 : std::log (std::min (hz, highHz) / lowHz) / lnSpan;
    return static_cast<float> (plot.getX() + plot.getWidth() * t);
}

double GraphMapping::xFreq (float x) const
{
    const float t = (x - plot.getX()) / plot.getWidth();
    if (t < 0.0f)
        return lowHz;
    return lowHz * std::pow (1000.0, static_cast<double> (std::min (t, 1.0f)));
}

float GraphMapping::gainY (double db) const
{
    const double c = plot.getY() + plot.getHeight() / 2.0;
    // Keeps 18 pixels free beyond the range at top and bottom: on a plot 236 high with a 12 dB
    // range, s is 100 and +6 dB lies 50 pixels above the centre.
    const double s = plot.getHeight() / 2.0 - dbMargin;
    return static_cast<float> (c - s * (db / rangeDb));
}

double GraphMapping::yGain (float y) const
{
    const double c = plot.getY() + plot.getHeight() / 2.0;
    const double s = plot.getHeight() / 2.0 - dbMargin;
    return (c - y) / s * rangeDb;
}

juce::Point<float> GraphMapping::nodePos (const orveq::Band& b) const
{
    double v = 0.0;
    if (hasGain (b.type))
        v = b.gain;
    else if (isCut (b.type))
        v = std::clamp (orveq::responseDb (orveq::design (b, sampleRate), b.freq, sampleRate), -rangeDb, rangeDb);
    return {freqX (b.freq), gainY (v)};
}

float GraphMapping::qHandleX (const orveq::Band& b, int side) const
{
    // Each side gets half the octaves, so Q 1 at 1000 Hz puts the handles near 618 and 1618 Hz;
    // freqX stops them at the plot's sides.
    return freqX (b.freq * std::exp2 (side * bandwidth (b.q) / 2.0));
}

int GraphMapping::bandAt (const orveq::Bands& bands, int selected, juce::Point<float> p) const
{
    int best = -1;
    float bestDist = nodeHitRadius;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        if (! bands[(size_t) i].used)
            continue;
        const float d = p.getDistanceFrom (nodePos (bands[(size_t) i]));
        // With no other node in reach, the selected one is hit at 15 pixels, where an unselected
        // one is missed.
        if (d < bestDist || (i == selected && d < bestDist + selectedSlack))
        {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

int GraphMapping::qHandleAt (const orveq::Bands& bands, int selected, juce::Point<float> p) const
{
    if (selected < 0 || ! bands[(size_t) selected].used || ! hasQHandles (bands[(size_t) selected].type))
        return 0;
    const auto& b = bands[(size_t) selected];
    const float y = nodePos (b).y;
    // The left side is tested first and wins where a high Q brings both handles within reach.
    for (const int side : {-1, 1})
        if (std::abs (p.x - qHandleX (b, side)) < 6.0f && std::abs (p.y - y) < 8.0f)
            return side;
    return 0;
}
