// The display's match layer, while the match panel is shown: the learned spectra, each labelled
// with the time learned, the curve the bands are to follow, and the range's two handles.
#include "editor/EditorModel.h"
#include "editor/GraphView.h"
#include "editor/Theme.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float handleReach = 6.0f; // pixels either side of a handle that take it

// A curve on the session's grid as a path over the plot, `tilt` dB an octave added about 1 kHz;
// non-finite points break it.
juce::Path gridPath (const std::vector<double>& hz, const std::vector<double>& db, double offset, const GraphMapping& m,
                     double tilt = 0.0)
{
    juce::Path path;
    bool started = false;
    for (size_t i = 0; i < hz.size() && i < db.size(); ++i)
    {
        if (! std::isfinite (db[i]))
        {
            started = false;
            continue;
        }
        const juce::Point<float> p{m.freqX (hz[i]), m.gainY (db[i] - offset + tilt * std::log2 (hz[i] / 1000.0))};
        started ? path.lineTo (p) : path.startNewSubPath (p);
        started = true;
    }
    return path;
}

// The spectra are power densities: drawn 3 dB an octave up, as the analyzer draws, pink noise is level.
constexpr double spectrumTilt = 3.0;

// Where a tilted spectrum sits: its mean over the grid, so that both spectra sit around 0 dB.
double level (const std::vector<double>& hz, const std::vector<double>& db)
{
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < hz.size() && i < db.size(); ++i)
        if (std::isfinite (db[i]))
        {
            sum += db[i] + spectrumTilt * std::log2 (hz[i] / 1000.0);
            ++n;
        }
    return n > 0 ? sum / n : 0.0;
}
} // namespace

std::array<float, 2> GraphView::rangeHandles() const
{
    const auto m = mapping();
    const auto& o = model.processor.matching.options;
    return {m.freqX (o.low), m.freqX (o.high)};
}

int GraphView::rangeHandleAt (juce::Point<float> p) const
{
    if (! model.matchShown || ! plot.contains (p))
        return -1;
    const auto x = rangeHandles();
    const float d0 = std::abs (p.x - x[0]), d1 = std::abs (p.x - x[1]);
    if (std::min (d0, d1) > handleReach)
        return -1;
    return d0 <= d1 ? 0 : 1;
}

void GraphView::dragRangeHandle (int handle, float x)
{
    auto& o = model.processor.matching.options;
    const double hz = std::clamp (mapping().xFreq (x), GraphMapping::lowHz, GraphMapping::highHz);
    // a third of an octave apart at least
    if (handle == 0)
        o.low = std::min (hz, o.high / std::exp2 (1.0 / 3));
    else
        o.high = std::max (hz, o.low * std::exp2 (1.0 / 3));
    repaint();
}

void GraphView::paintMatch (juce::Graphics& g, const GraphMapping& m)
{
    using namespace eqtheme;
    if (! model.matchShown)
        return;
    const auto& matching = model.processor.matching;
    const auto& session = matching.session;
    const auto& hz = orveq::MatchSession::gridFreqs();

    // outside the range, dimmed
    const auto x = rangeHandles();
    g.setColour (colour::bg.withAlpha (0.45f));
    g.fillRect (plot.withRight (x[0]));
    g.fillRect (plot.withLeft (x[1]));

    struct Trace
    {
        Matching::Side side;
        const char* name;
        juce::Colour colour;
    };
    const Trace traces[]{{Matching::Side::reference, "Reference", colour::reference},
                         {Matching::Side::current, "Current", colour::current}};
    float labelY = plot.getY() + 10.0f;
    g.setFont (caption (10.5f));
    for (const auto& t : traces)
    {
        const auto db = session.spectrumDb (t.side);
        const double seconds = session.seconds (t.side);
        if (db.empty() || seconds <= 0.0)
            continue;
        g.setColour (t.colour);
        g.strokePath (gridPath (hz, db, level (hz, db), m, spectrumTilt), juce::PathStrokeType (1.6f));
        g.drawText (juce::String (t.name) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) +
                        juce::String (seconds, 1) + " s",
                    juce::Rectangle<float> (plot.getX() + 14.0f, labelY, 220.0f, 14.0f),
                    juce::Justification::centredLeft, true);
        labelY += 16.0f;
    }
    if (session.hasCurve())
    {
        g.setColour (colour::reference);
        g.drawText (juce::String (juce::CharPointer_UTF8 ("Curve \xc2\xb7 ")) + matching.curveName(),
                    juce::Rectangle<float> (plot.getX() + 14.0f, labelY, 320.0f, 14.0f),
                    juce::Justification::centredLeft, true);
        labelY += 16.0f;
    }

    const auto target = session.target (matching.options);
    if (const auto* curve = std::get_if<orveq::MatchCurve> (&target))
    {
        // as the bands alone realise it: the output gain took up its level
        const auto path = gridPath (curve->freqs, curve->db, matching.levelTakenUp (model.bands), m);
        g.setColour (colour::target.withAlpha (0.18f));
        g.strokePath (path, juce::PathStrokeType (6.0f));
        g.setColour (colour::target);
        const float dashes[]{5.0f, 3.0f};
        juce::Path dashed;
        juce::PathStrokeType (1.8f).createDashedStroke (dashed, path, dashes, 2);
        g.fillPath (dashed);
        g.drawText ("Match curve", juce::Rectangle<float> (plot.getX() + 14.0f, labelY, 220.0f, 14.0f),
                    juce::Justification::centredLeft, true);
    }

    // the range's handles: a line and a grip at the top, stronger while hovered or dragged
    for (int i = 0; i < 2; ++i)
    {
        const bool strong = rangeHandle == i || rangeHandleAt (mousePos) == i;
        g.setColour (colour::ink.withAlpha (strong ? 0.9f : 0.45f));
        g.drawVerticalLine ((int) std::round (x[(size_t) i]), plot.getY(), plot.getBottom());
        const juce::Rectangle<float> grip (x[(size_t) i] - 5.0f, plot.getY() + plot.getHeight() * 0.5f - 14.0f, 10.0f,
                                           28.0f);
        g.setColour (strong ? colour::ink : colour::lineHi);
        g.fillRoundedRectangle (grip, 3.0f);
        g.setColour (colour::bg);
        for (float dy : {-4.0f, 0.0f, 4.0f})
            g.drawHorizontalLine ((int) (grip.getCentreY() + dy), grip.getX() + 3.0f, grip.getRight() - 3.0f);
    }
}
