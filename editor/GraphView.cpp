#include "editor/GraphView.h"

#include "dsp/GainScale.h"
#include "editor/EditorModel.h"
#include "editor/Theme.h"
#include "plugin/PresetFile.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

GraphView::GraphView (EditorModel& shared) : model (shared)
{
    setWantsKeyboardFocus (false);
    setOpaque (true); // the background image covers every pixel
}

void GraphView::resized()
{
    const auto b = getLocalBounds().toFloat();
    plot = {b.getX() + 1.0f, b.getY() + 1.0f, std::max (0.0f, b.getWidth() - 2.0f),
            std::max (0.0f, b.getHeight() - 2.0f)};
}

GraphMapping GraphView::mapping() const
{
    return {plot, ranges[rangeIndex (model.processor.range)], model.processor.preparedSampleRate()};
}

// Mouse ------------------------------------------------------------------------------------

void GraphView::mouseMove (const juce::MouseEvent& e)
{
    mousePos = e.position;
    mouseOver = true;
    const auto m = mapping();
    const int hit = m.bandAt (model.bands, model.selection.band(), e.position);
    setMouseCursor (hit >= 0                          ? juce::MouseCursor::DraggingHandCursor
                    : rangeHandleAt (e.position) >= 0 ? juce::MouseCursor::LeftRightResizeCursor
                    : m.qHandleAt (model.bands, model.selection.band(), e.position) != 0
                        ? juce::MouseCursor::LeftRightResizeCursor
                        : juce::MouseCursor::CrosshairCursor);
    hoverBand = hit;
    repaint();
}

void GraphView::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    hoverBand = -1;
    repaint();
}

void GraphView::mouseDown (const juce::MouseEvent& e)
{
    // a node over a handle wins
    rangeHandle =
        mapping().bandAt (model.bands, model.selection.band(), e.position) < 0 ? rangeHandleAt (e.position) : -1;
    if (rangeHandle < 0)
        gestures.press (e);
}

void GraphView::mouseDrag (const juce::MouseEvent& e)
{
    mousePos = e.position;
    if (rangeHandle >= 0)
        return dragRangeHandle (rangeHandle, e.position.x);
    if (! gestures.busy())
        return;
    gestures.drag (e);
    repaint();
}

void GraphView::mouseUp (const juce::MouseEvent&)
{
    if (std::exchange (rangeHandle, -1) < 0)
        gestures.release();
    repaint();
}

void GraphView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (rangeHandleAt (e.position) >= 0 && mapping().bandAt (model.bands, model.selection.band(), e.position) < 0)
        return; // a handle is not a place to add a band
    gestures.doubleClick (e);
    repaint();
}

void GraphView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (gestures.wheel (e, wheel))
        repaint();
}

namespace
{
// What a dropped file is, told by its name: a file is only read once it is dropped.
enum class Dropped
{
    nothing,
    apoText,
    preset,
    audio
};

Dropped droppedKind (const juce::StringArray& files)
{
    if (files.size() != 1)
        return Dropped::nothing;
    if (files[0].endsWithIgnoreCase (presetfile::extension))
        return Dropped::preset;
    if (files[0].endsWithIgnoreCase (".txt"))
        return Dropped::apoText;
    if (juce::File (files[0]).hasFileExtension ("wav;flac;aif;aiff"))
        return Dropped::audio;
    return Dropped::nothing;
}
} // namespace

bool GraphView::isInterestedInFileDrag (const juce::StringArray& files)
{
    return droppedKind (files) != Dropped::nothing;
}

void GraphView::filesDropped (const juce::StringArray& files, int, int)
{
    const auto kind = droppedKind (files);
    if (kind == Dropped::apoText && model.onImport)
        model.onImport (juce::File (files[0]));
    else if (kind == Dropped::preset && model.onPresetFile)
        model.onPresetFile (juce::File (files[0]));
    else if (kind == Dropped::audio && model.onReference)
        model.onReference (juce::File (files[0]));
}

void GraphView::updateCurves()
{
    curves.update (orveq::scaledGains (model.bands, model.gainScale), mapping(), model.offsets, model.realisation);
}

// Painting ---------------------------------------------------------------------------------

GraphView::Strokes& GraphView::strokes (float scale)
{
    auto& s = strokeCache;
    if (s.rebuild == curves.rebuilds && s.scale == scale)
        return s;
    s.rebuild = curves.rebuilds;
    s.scale = scale;
    s.outlined = {};
    s.fills.forget();
    const float pattern[]{6.0f, 4.0f};
    s.dashes.clear();
    if (curves.needsDashed)
        juce::PathStrokeType (1.6f).createDashedStroke (s.dashes, curves.dashed, pattern, 2);
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    juce::PathStrokeType (7.0f, curved, juce::PathStrokeType::rounded)
        .createStrokedPath (s.glow, curves.solid, {}, scale);
    juce::PathStrokeType (2.0f, curved, juce::PathStrokeType::rounded)
        .createStrokedPath (s.solid, curves.solid, {}, scale);
    juce::Path rounded;
    rounded.addRoundedRectangle (plot, GraphMapping::corner);
    juce::PathStrokeType (1.0f).createStrokedPath (s.border, rounded, {}, scale);
    for (size_t i = 0; i < s.live.size(); ++i)
    {
        s.live[i].clear();
        if (! curves.live[i].isEmpty())
            juce::PathStrokeType (1.6f).createStrokedPath (s.live[i], curves.live[i], {}, scale);
    }
    return s;
}

void GraphView::paint (juce::Graphics& g)
{
    background.paint (g, getWidth(), getHeight(), mapping(), model.processor.range);
    updateCurves();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto traces = analyzerTraces.paths (plot, scale);
    auto& outlines = strokes (scale);

    juce::Path rounded;
    rounded.addRoundedRectangle (plot, GraphMapping::corner);
    if (scale != std::round (scale))
    {
        // between device pixels, a rectangle clip would round the plot's edges
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rounded);
        paintPlot (g, traces, outlines);
    }
    else
    {
        // A path clip costs every fill an edge-table intersection, and only the rows of the rounded
        // GraphMapping::corners need one: the plot's edges lie on whole pixels. The parts reach to the display's
        // right side, as the path clip's bounds do, so that no shape is cut at a clip's edge; the
        // column right of the plot then gets its underlay back.
        const int top = static_cast<int> (plot.getY());
        const int bottom = static_cast<int> (plot.getBottom());
        const int c = static_cast<int> (GraphMapping::corner);
        const auto rows = [&] (int from, int to)
        { return juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (plot.getX()), from, getWidth(), to); };
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (rows (top + c, bottom - c));
            paintPlot (g, traces, outlines);
        }
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (rows (top + c, bottom - c).withLeft (static_cast<int> (plot.getRight())));
            background.paint (g, getWidth(), getHeight(), mapping(), model.processor.range);
        }
        for (const auto& ends : {rows (top, top + c), rows (bottom - c, bottom)})
            if (g.clipRegionIntersects (ends))
            {
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (ends);
                g.reduceClipRegion (rounded);
                paintPlot (g, traces, outlines);
            }
    }

    g.setColour (eqtheme::colour::line);
    outlines.fills.fill (g, Strokes::borderSlot, outlines.border);
}

void GraphView::paintPlot (juce::Graphics& g, const AnalyzerTraces::Paths& traces, Strokes& outlines)
{
    const auto m = mapping();
    AnalyzerTraces::paint (g, traces, plot);
    paintMatch (g, m);
    paintCurves (g, outlines);
    paintQHandles (g, m);
    paintNodes (g, m);
    paintLasso (g);
    if (! model.matchShown)
        paintEmptyHint (g);
    paintReadout (g, model.bands);
}

juce::RectangleList<int> GraphView::traceChange()
{
    return analyzerTraces.change (plot, getLocalBounds());
}
