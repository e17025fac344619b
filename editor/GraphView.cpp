#include "editor/GraphView.h"

#include "editor/EditorModel.h"
#include "plugin/Processor.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    const double fs = model.processor.getSampleRate();
    return {plot, ranges[rangeIndex (model.processor.range)], fs > 0.0 ? fs : 48000.0};
}

// Mouse ------------------------------------------------------------------------------------

void GraphView::mouseMove (const juce::MouseEvent& e)
{
    mousePos = e.position;
    mouseOver = true;
    const auto m = mapping();
    const int hit = m.bandAt (model.bands, model.selection.band(), e.position);
    setMouseCursor (hit >= 0 ? juce::MouseCursor::DraggingHandCursor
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
    gestures.press (e);
}

void GraphView::mouseDrag (const juce::MouseEvent& e)
{
    mousePos = e.position;
    if (gestures.draggedBand() < 0)
        return;
    gestures.drag (e);
    repaint();
}

void GraphView::mouseUp (const juce::MouseEvent&)
{
    gestures.release();
    repaint();
}

void GraphView::mouseDoubleClick (const juce::MouseEvent& e)
{
    gestures.doubleClick (e);
    repaint();
}

void GraphView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (gestures.wheel (e, wheel))
        repaint();
}

void GraphView::updateCurves()
{
    curves.update (model.bands, mapping(), model.offsets);
}

// Painting ---------------------------------------------------------------------------------

namespace
{
// Where a trace of n points draws point k of a spectrum value v.
juce::Point<float> tracePoint (float v, int k, int n, juce::Rectangle<float> plot)
{
    const float bottom = plot.getBottom();
    const float x = plot.getX() + (static_cast<float> (k) + 0.5f) * plot.getWidth() / static_cast<float> (n);
    const float y =
        v < -108.0f ? bottom : bottom - (plot.getHeight() - 10.0f) * (std::min (v, -12.0f) + 108.0f) / 90.0f;
    return {x, y};
}

juce::Path trace (const std::vector<float>& spectrum, juce::Rectangle<float> plot, bool closed)
{
    juce::Path path;
    const auto n = static_cast<int> (spectrum.size());
    if (n < 2)
        return path;
    const float bottom = plot.getBottom();
    const auto point = [&] (int k) { return tracePoint (spectrum[(size_t) k], k, n, plot); };
    if (closed)
    {
        path.startNewSubPath (plot.getX(), bottom);
        path.lineTo (point (0));
    }
    else
        path.startNewSubPath (point (0));
    for (int k = 1; k < n; ++k)
        path.lineTo (point (k));
    if (closed)
    {
        path.lineTo (plot.getRight(), bottom);
        path.closeSubPath();
    }
    return path;
}

juce::String freqLabel (double hz)
{
    return hz < 1000.0 ? juce::String (static_cast<int> (hz)) : juce::String (static_cast<int> (hz / 1000.0)) + "k";
}
} // namespace

void GraphView::paintGrid (juce::Graphics& g, const GraphMapping& m)
{
    g.setFont (eqtheme::numbers (11.0f, false));
    const int labelY = static_cast<int> (plot.getBottom()) - 17;
    const auto line = [&] (double hz, float alpha, bool label)
    {
        const int x = static_cast<int> (m.freqX (hz));
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawVerticalLine (x, plot.getY(), plot.getBottom());
        if (label)
        {
            g.setColour (eqtheme::colour::faint);
            g.drawText (freqLabel (hz), x + 3, labelY, 40, 14, juce::Justification::centredLeft, true);
        }
    };
    for (const double decade : {10.0, 100.0, 1000.0, 10000.0})
    {
        if (decade >= GraphMapping::lowHz && decade <= GraphMapping::highHz)
            line (decade, 0.085f, true);
        for (int k = 2; k <= 9; ++k)
            if (const double f = k * decade; f >= GraphMapping::lowHz && f <= GraphMapping::highHz)
                line (f, 0.035f, k == 2 || k == 5);
    }

    static constexpr double steps[numRanges]{1.0, 2.0, 3.0, 6.0, 10.0};
    const double r = m.rangeDb;
    const double step = steps[rangeIndex (model.processor.range)];
    const int labelX = static_cast<int> (plot.getRight()) - 34;
    for (double db = -r; db <= r + 1e-6; db += step)
    {
        const bool zero = std::abs (db) < 1e-6;
        const int y = static_cast<int> (m.gainY (db));
        g.setColour (juce::Colours::white.withAlpha (zero ? 0.16f : 0.045f));
        g.drawHorizontalLine (y, plot.getX(), plot.getRight());
        const int whole = static_cast<int> (db);
        g.setColour (zero ? eqtheme::colour::dim : eqtheme::colour::faint);
        g.drawText ((db > 0.0 ? "+" : "") + juce::String (whole), labelX, y - 7, 30, 14,
                    juce::Justification::centredRight, true);
    }
}

juce::RectangleList<int> GraphView::traceChange()
{
    const std::array<const Analyzer*, 2> analyzers{&model.preAnalyzer, &model.postAnalyzer};
    const auto shown = tracesShown();

    // The display in strips, each repainted over the rows that a moved segment of a trace reaches,
    // old or new. A stroke reaches past its points by half its width plus a mitre (at most three
    // widths) and an anti-aliased pixel.
    constexpr int stripWidth = 16;
    constexpr float reach = 6.0f;
    const int strips = (getWidth() + stripWidth - 1) / stripWidth;
    struct Rows
    {
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
    };
    std::vector<Rows> rows ((size_t) strips);
    const auto mark = [&] (juce::Point<float> a, juce::Point<float> b)
    {
        const int first = std::max (0, static_cast<int> (std::floor ((std::min (a.x, b.x) - reach) / stripWidth)));
        const int last =
            std::min (strips - 1, static_cast<int> (std::floor ((std::max (a.x, b.x) + reach) / stripWidth)));
        for (int s = first; s <= last; ++s)
        {
            auto& r = rows[(size_t) s];
            r = {std::min (r.top, std::min (a.y, b.y) - reach), std::max (r.bottom, std::max (a.y, b.y) + reach)};
        }
    };

    bool whole = false;
    for (size_t t = 0; t < 2; ++t)
    {
        auto& drawn = drawnTraces[t];
        const auto& now = analyzers[t]->spectrum;
        if (shown[t] != drawn.shown || (shown[t] && now.size() != drawn.spectrum.size()))
            whole = true;
        else if (shown[t])
        {
            // the post trace is filled down to the plot's bottom corners as well
            const bool closed = t == 1;
            const int n = static_cast<int> (now.size());
            const auto point = [&] (const std::vector<float>& s, int k)
            {
                return k < 0    ? juce::Point<float> (plot.getX(), plot.getBottom())
                       : k >= n ? juce::Point<float> (plot.getRight(), plot.getBottom())
                                : tracePoint (s[(size_t) k], k, n, plot);
            };
            const auto same = [&] (int k) { return k < 0 || k >= n || now[(size_t) k] == drawn.spectrum[(size_t) k]; };
            for (int k = closed ? -1 : 0; k < (closed ? n : n - 1); ++k)
                if (! same (k) || ! same (k + 1))
                {
                    mark (point (drawn.spectrum, k), point (drawn.spectrum, k + 1));
                    mark (point (now, k), point (now, k + 1));
                }
        }
        drawn.shown = shown[t];
        drawn.spectrum = shown[t] ? now : std::vector<float>();
    }

    juce::RectangleList<int> area;
    if (whole)
    {
        area.add (getLocalBounds());
        return area;
    }
    // Neighbouring strips join while that adds few pixels: each rectangle of a clip costs every shape
    // painted across it about as much as a few thousand pixels.
    constexpr int slack = 3000;
    juce::Rectangle<int> run;
    for (int s = 0; s < strips; ++s)
    {
        const auto r = rows[(size_t) s];
        if (r.top > r.bottom)
            continue;
        const auto strip =
            juce::Rectangle<int>::leftTopRightBottom (s * stripWidth, static_cast<int> (std::floor (r.top)),
                                                      (s + 1) * stripWidth, static_cast<int> (std::ceil (r.bottom)))
                .getIntersection (getLocalBounds());
        const auto joined = run.getUnion (strip);
        if (run.isEmpty() || joined.getWidth() * joined.getHeight() <=
                                 run.getWidth() * run.getHeight() + strip.getWidth() * strip.getHeight() + slack)
            run = joined;
        else
        {
            area.addWithoutMerging (run);
            run = strip;
        }
    }
    if (! run.isEmpty())
        area.addWithoutMerging (run);
    return area;
}

std::array<bool, 2> GraphView::tracesShown() const
{
    const int mode = model.processor.analyzer;
    return {mode == 2 && model.preAnalyzer.hasSignal, mode != 0 && model.postAnalyzer.hasSignal};
}

GraphView::Traces GraphView::traces (float scale) const
{
    Traces t;
    const auto [pre, post] = tracesShown();
    if (pre)
        juce::PathStrokeType (1.0f).createStrokedPath (t.pre, trace (model.preAnalyzer.spectrum, plot, false), {},
                                                       scale);
    if (post)
    {
        t.area = trace (model.postAnalyzer.spectrum, plot, true);
        juce::PathStrokeType (1.1f).createStrokedPath (t.post, trace (model.postAnalyzer.spectrum, plot, false), {},
                                                       scale);
    }
    return t;
}

void GraphView::paintAnalyzer (juce::Graphics& g, const Traces& t)
{
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    fillWithin (g, t.pre);
    const auto c = eqtheme::colour::analyzer;
    g.setGradientFill (
        juce::ColourGradient::vertical (c.withAlpha (0.3f), plot.getY(), c.withAlpha (0.04f), plot.getBottom()));
    fillWithin (g, t.area);
    g.setColour (c.withAlpha (0.55f));
    fillWithin (g, t.post);
}

// The background gradient: only the rounded ends go through the gradient filler; the rows between
// are solid fills, several times cheaper per pixel.
void GraphView::paintGlass (juce::Graphics& g)
{
    const auto gradient = juce::ColourGradient::vertical (eqtheme::colour::glassTop, plot.getY(),
                                                          eqtheme::colour::glassBot, plot.getBottom());
    const float middleTop = std::ceil (plot.getY() + corner);
    const float middleBottom = std::max (middleTop, std::floor (plot.getBottom() - corner));
    for (const auto strip : {plot.withBottom (middleTop), plot.withTop (middleBottom)})
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (strip.getSmallestIntegerContainer());
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (plot, corner);
    }
    for (float y = middleTop; y < middleBottom; ++y)
    {
        g.setColour (gradient.getColourAtPosition ((y + 0.5f - plot.getY()) / plot.getHeight()));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
    }
}

void GraphView::paintUnderlay (juce::Graphics& g)
{
    g.fillAll (eqtheme::colour::bg);
    paintGlass (g);
    juce::Path clip;
    clip.addRoundedRectangle (plot, corner);
    g.reduceClipRegion (clip);
    paintGrid (g, mapping());
}

void GraphView::paintBackground (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At a fractional scale the display may lie between device pixels, where an image would be resampled.
    if (scale != std::round (scale))
    {
        juce::Graphics::ScopedSaveState state (g);
        paintUnderlay (g);
        return;
    }
    const BackgroundKey key{getWidth(), getHeight(), model.processor.range, mapping().sampleRate, scale};
    if (key != backgroundKey || ! background.isValid())
    {
        backgroundKey = key;
        background = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) getWidth() * scale)),
                                  std::max (1, juce::roundToInt ((float) getHeight() * scale)), false);
        juce::Graphics image (background);
        image.addTransform (juce::AffineTransform::scale (scale));
        paintUnderlay (image);
    }
    drawOpaqueImage (g, background, juce::AffineTransform::scale (1.0f / scale));
}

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
    rounded.addRoundedRectangle (plot, corner);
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
    paintBackground (g);
    updateCurves();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto analyzerTraces = traces (scale);
    auto& outlines = strokes (scale);

    juce::Path rounded;
    rounded.addRoundedRectangle (plot, corner);
    if (scale != std::round (scale))
    {
        // between device pixels, a rectangle clip would round the plot's edges
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rounded);
        paintPlot (g, analyzerTraces, outlines);
    }
    else
    {
        // A path clip costs every fill an edge-table intersection, and only the rows of the rounded
        // corners need one: the plot's edges lie on whole pixels. The parts reach to the display's
        // right side, as the path clip's bounds do, so that no shape is cut at a clip's edge; the
        // column right of the plot then gets its underlay back.
        const int top = static_cast<int> (plot.getY());
        const int bottom = static_cast<int> (plot.getBottom());
        const int c = static_cast<int> (corner);
        const auto rows = [&] (int from, int to)
        { return juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (plot.getX()), from, getWidth(), to); };
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (rows (top + c, bottom - c));
            paintPlot (g, analyzerTraces, outlines);
        }
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (rows (top + c, bottom - c).withLeft (static_cast<int> (plot.getRight())));
            paintBackground (g);
        }
        for (const auto& ends : {rows (top, top + c), rows (bottom - c, bottom)})
            if (g.clipRegionIntersects (ends))
            {
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (ends);
                g.reduceClipRegion (rounded);
                paintPlot (g, analyzerTraces, outlines);
            }
    }

    g.setColour (eqtheme::colour::line);
    outlines.fills.fill (g, Strokes::borderSlot, outlines.border);
}

void GraphView::paintPlot (juce::Graphics& g, const Traces& analyzerTraces, Strokes& outlines)
{
    const auto m = mapping();
    paintAnalyzer (g, analyzerTraces);
    paintCurves (g, outlines);
    paintQHandles (g, m);
    paintNodes (g, m);
    paintEmptyHint (g);
    paintReadout (g, model.bands);
}

bool GraphView::highlighted (int band) const
{
    return band == model.selection.band() || band == hoverBand || band == gestures.draggedBand();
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

// A numbered node per band in use: filled when on, a ring when off, ringed in white when selected,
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
        const float r = i == model.selection.band() ? 9.0f : 7.5f;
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
        if (i == model.selection.band())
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
    juce::StringArray lines{freqText (band.freq) + "   " + noteText (band.freq)};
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
    return freqText (f) + "   " + noteText (f) + "   " + gainText (m.yGain (p.y));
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
        juce::Rectangle<float> box (p.x + 16.0f, p.y - h - 10.0f, 150.0f, h);
        if (p.x + 16.0f + 150.0f > plot.getRight() - 4.0f)
            box.setX (p.x - 16.0f - 150.0f);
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
                                                130.0f, 18.0f),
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
