// The display's band layer: each band's curve, the total, the Q handles, the nodes, the readouts
// and the hint of an empty display.
#include "editor/EditorModel.h"
#include "editor/GraphView.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>

bool GraphView::highlighted (int band) const
{
    return model.selection.contains (band) || band == hoverBand || band == gestures.draggedBand();
}

// Each band's area and, when highlighted, its line; the total as a glowing solid curve and, with
// side or right bands, a dashed one with its legend.
void GraphView::paintCurves (juce::Graphics& g, Strokes& outlines)
{
    using namespace eqtheme;
    const auto& bands = model.bands;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& b = bands[(size_t) i];
        if (! b.used || ! (highlighted (i) || b.on))
            continue;
        const auto c = colour::band (i);
        g.setColour (c.withAlpha (highlighted (i) ? 0.17f : 0.06f));
        outlines.fills.fill (g, i, curves.fills[(size_t) i]);
        if (highlighted (i))
        {
            g.setColour (c.withAlpha (0.7f));
            auto& line = outlines.lines[(size_t) i];
            if (! outlines.outlined[(size_t) i])
                juce::PathStrokeType (1.2f).createStrokedPath (line, curves.lines[(size_t) i], {}, outlines.scale);
            outlines.outlined[(size_t) i] = true;
            outlines.fills.fill (g, orveq::numBands + i, line);
        }
    }

    // a dynamic band's gain in use, where it has moved off the band's own
    for (int i = 0; i < orveq::numBands; ++i)
        if (! curves.live[(size_t) i].isEmpty() && bands[(size_t) i].on)
        {
            g.setColour (colour::band (i).withAlpha (0.9f));
            outlines.fills.fill (g, 2 * orveq::numBands + i, outlines.live[(size_t) i]);
        }

    if (curves.needsDashed)
    {
        g.setColour (colour::curve.withAlpha (0.55f));
        outlines.fills.fill (g, Strokes::dashesSlot, outlines.dashes);
    }
    g.setColour (colour::curve.withAlpha (0.1f));
    outlines.fills.fill (g, Strokes::glowSlot, outlines.glow);
    g.setColour (colour::curve);
    outlines.fills.fill (g, Strokes::solidSlot, outlines.solid);

    if (curves.needsDashed)
    {
        g.setFont (caption (10.0f));
        g.setColour (colour::faint);
        g.drawText ("SOLID: STEREO / MID / LEFT    DASHED: SIDE / RIGHT",
                    juce::Rectangle<float> (plot.getX() + 44.0f, plot.getY() + 10.0f,
                                            std::max (0.0f, plot.getWidth() - 88.0f),
                                            std::min (14.0f, std::max (0.0f, plot.getHeight() - 20.0f))),
                    juce::Justification::centredRight, true);
    }
}

void GraphView::paintQHandles (juce::Graphics& g, const GraphMapping& m)
{
    using namespace eqtheme;
    const auto& bands = model.bands;
    if (const int s = model.selection.band(); s >= 0 && bands[(size_t) s].used && hasQHandles (bands[(size_t) s].type))
    {
        const auto p = m.nodePos (bands[(size_t) s]);
        const float xl = m.qHandleX (bands[(size_t) s], -1);
        const float xr = m.qHandleX (bands[(size_t) s], 1);
        const auto c = colour::band (s);
        juce::Graphics::ScopedSaveState state (g);
        if (! narrowTo (g, juce::Rectangle<float>::leftTopRightBottom (xl - 2.0f, p.y - 6.0f, xr + 2.0f, p.y + 6.0f)))
            return;
        g.setColour (c.withAlpha (0.5f));
        g.drawLine (xl, p.y, xr, p.y, 1.0f);
        g.setColour (c);
        for (const float hx : {xl, xr})
            g.fillRoundedRectangle (hx - 2.0f, p.y - 6.0f, 4.0f, 12.0f, 2.0f);
    }
}

// A numbered node per band in use: filled when on, a ring when off, ringed in white when selected
// (each of several),
// "SOLO" below the soloed one.
void GraphView::paintNodes (juce::Graphics& g, const GraphMapping& m)
{
    using namespace eqtheme;
    const auto& bands = model.bands;
    const int soloed = model.processor.solo.load();
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto& b = bands[(size_t) i];
        if (! b.used)
            continue;
        const auto p = m.nodePos (b);
        const auto c = colour::band (i);
        const bool selected = model.selection.contains (i);
        const float r = selected ? 9.0f : 7.5f;
        const auto circle = [&] (float diameter) { return juce::Rectangle<float> (diameter, diameter).withCentre (p); };
        const auto& d = model.dynamics[(size_t) i];
        const bool dynamic = d.on && hasGain (b.type);
        const float reach = dynamic ? m.gainY (b.gain + d.range) - m.gainY (b.gain) : 0.0f;
        const float heard = dynamic ? m.gainY (b.gain + model.offsets[(size_t) i]) - m.gainY (b.gain) : 0.0f;
        const auto bar = juce::Rectangle<float> (p.x - 2.0f, p.y + std::min (0.0f, reach), 4.0f, std::abs (reach))
                             .expanded (0.0f, 1.0f);
        const auto tick = juce::Rectangle<float> (p.x - 6.0f, p.y + heard - 1.5f, 12.0f, 3.0f);
        const auto label = juce::Rectangle<float> (p.x - 30.0f, p.y + r + 6.0f, 60.0f, 12.0f);
        juce::Graphics::ScopedSaveState state (g);
        if (! narrowTo (g, circle (3.4f * r).getUnion (bar).getUnion (tick).getUnion (label)))
            continue;
        if (highlighted (i))
        {
            g.setColour (c.withAlpha (0.22f));
            g.fillEllipse (circle (3.4f * r));
        }
        if (dynamic)
        {
            // the range as a bar from the gain to gain + range, and a tick at the gain in use
            g.setColour (c.withAlpha (0.5f));
            g.fillRoundedRectangle (bar, 2.0f);
            g.setColour (c);
            g.fillRoundedRectangle (tick, 1.5f);
        }
        if (b.on)
        {
            g.setColour (c);
            g.fillEllipse (circle (2.0f * r));
        }
        else
        {
            g.setColour (colour::glassBot);
            g.fillEllipse (circle (2.0f * r));
            g.setColour (c.withAlpha (0.7f));
            g.drawEllipse (circle (2.0f * r), 1.5f);
        }
        if (selected)
        {
            g.setColour (juce::Colours::white);
            g.drawEllipse (circle (2.0f * r + 4.0f), 1.5f);
        }
        g.setColour (b.on ? juce::Colour (0xff0d1014) : c);
        g.setFont (numbers (11.0f, true));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (p.x - r, p.y - r - 0.5f, 2.0f * r, 2.0f * r),
                    juce::Justification::centred, true);
        if (i == soloed)
        {
            g.setFont (caption (9.5f));
            g.setColour (c);
            g.drawText ("SOLO", label, juce::Justification::centred, true);
        }
    }
}

void GraphView::paintLasso (juce::Graphics& g)
{
    const auto area = gestures.lasso();
    if (area.isEmpty())
        return;
    g.setColour (eqtheme::colour::accent.withAlpha (0.08f));
    g.fillRect (area);
    g.setColour (eqtheme::colour::accent.withAlpha (0.7f));
    g.drawRect (area, 1.0f);
}

void GraphView::paintEmptyHint (juce::Graphics& g)
{
    using namespace eqtheme;
    const auto& bands = model.bands;
    if (std::none_of (bands.begin(), bands.end(), [] (const orveq::Band& b) { return b.used; }))
    {
        const float left = plot.getX() + (plot.getWidth() - 500.0f) / 2.0f;
        g.setColour (colour::dim);
        g.setFont (text (15.0f, true));
        g.drawText (
            "Double-click anywhere to add a band",
            juce::Rectangle<float> (left, plot.getY() + (plot.getHeight() - 24.0f) / 2.0f - 54.0f, 500.0f, 24.0f),
            juce::Justification::centred, true);
        g.setColour (colour::faint);
        g.setFont (text (13.0f, false));
        g.drawText (
            "Or choose a preset above",
            juce::Rectangle<float> (left, plot.getY() + (plot.getHeight() - 20.0f) / 2.0f - 28.0f, 500.0f, 20.0f),
            juce::Justification::centred, true);
    }
}

juce::StringArray GraphView::readoutLines (const orveq::Band& band, const orveq::Dynamics& dynamics,
                                           double offset) const
{
    juce::StringArray lines{freqNoteText (band.freq)};
    if (hasGain (band.type))
        lines.add (gainText (band.gain));
    if (isCut (band.type))
        lines.add (juce::String (band.slope) + " dB/oct" +
                   (band.slope >= 12 ? "   Q " + juce::String (band.q, 2) : juce::String()));
    else
        lines.add ("Q " + juce::String (band.q, 2));
    if (band.place != orveq::Place::stereo)
        lines.add (orveq::placeName (band.place));
    if (dynamics.on && hasGain (band.type))
        lines.add ("DYN " + gainText (offset));
    return lines;
}

juce::String GraphView::cursorText (juce::Point<float> p) const
{
    const auto m = mapping();
    const double f = m.xFreq (p.x);
    return freqNoteText (f) + "   " + gainText (m.yGain (p.y));
}

void GraphView::paintReadout (juce::Graphics& g, const orveq::Bands& bands)
{
    using namespace eqtheme;
    // A band removed under a resting pointer (double-click, Delete, the host) shows no box.
    const int dragged = gestures.draggedBand();
    if (const int b = dragged >= 0 ? dragged : hoverBand; b >= 0 && bands[(size_t) b].used)
    {
        const auto lines = readoutLines (bands[(size_t) b], model.dynamics[(size_t) b], model.offsets[(size_t) b]);
        const auto p = mapping().nodePos (bands[(size_t) b]);
        const float h = 18.0f * static_cast<float> (lines.size()) + 10.0f;
        // wide enough for the longest first line, "12.5 kHz · A#9 -50 ct"
        constexpr float w = 170.0f;
        juce::Rectangle<float> box (p.x + 16.0f, p.y - h - 10.0f, w, h);
        if (p.x + 16.0f + w > plot.getRight() - 4.0f)
            box.setX (p.x - 16.0f - w);
        if (p.y - h - 10.0f < plot.getY() + 4.0f)
            box.setY (p.y + 14.0f);

        juce::Graphics::ScopedSaveState state (g);
        if (! narrowTo (g, box))
            return;
        g.setColour (colour::panel.withAlpha (0.92f));
        g.fillRoundedRectangle (box, 7.0f);
        g.setColour (colour::band (b).withAlpha (0.8f));
        g.drawRoundedRectangle (box, 7.0f, 1.0f);
        g.setFont (numbers (13.5f, false));
        for (int k = 0; k < lines.size(); ++k)
        {
            g.setColour (k == 0 ? colour::ink : colour::dim);
            g.drawText (lines[k],
                        juce::Rectangle<float> (box.getX() + 10.0f, box.getY() + 5.0f + 18.0f * static_cast<float> (k),
                                                w - 20.0f, 18.0f),
                        juce::Justification::centredLeft, true);
        }
    }
    else if (mouseOver && mousePos.x >= plot.getX() && mousePos.x < plot.getRight() && mousePos.y >= plot.getY() &&
             mousePos.y < plot.getBottom())
    {
        g.setColour (colour::dim);
        g.setFont (numbers (12.5f, false));
        g.drawText (cursorText (mousePos),
                    juce::Rectangle<float> (plot.getX() + 12.0f, plot.getY() + 8.0f,
                                            std::max (0.0f, plot.getWidth() - 24.0f),
                                            std::min (16.0f, std::max (0.0f, plot.getHeight() - 16.0f))),
                    juce::Justification::centredLeft, true);
    }
}
