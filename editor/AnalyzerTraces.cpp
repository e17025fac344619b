#include "editor/AnalyzerTraces.h"

#include "editor/EditorModel.h"
#include "editor/RendererShortcuts.h"
#include "editor/Theme.h"
#include "plugin/Processor.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
} // namespace

std::array<bool, 3> AnalyzerTraces::shown() const
{
    const int mode = model.processor.analyzer;
    return {mode == 2 && model.preAnalyzer.hasSignal, mode != 0 && model.postAnalyzer.hasSignal,
            mode != 0 && model.processor.keyTraceOn.load() && model.keyAnalyzer.hasSignal};
}

AnalyzerTraces::Paths AnalyzerTraces::paths (juce::Rectangle<float> plot, float scale) const
{
    Paths t;
    const auto [pre, post, key] = shown();
    const auto outline = [&] (juce::Path& into, const Analyzer& analyzer, float width)
    { juce::PathStrokeType (width).createStrokedPath (into, trace (analyzer.spectrum, plot, false), {}, scale); };
    if (pre)
        outline (t.pre, model.preAnalyzer, 1.0f);
    if (key)
        outline (t.key, model.keyAnalyzer, 1.0f);
    if (post)
    {
        t.area = trace (model.postAnalyzer.spectrum, plot, true);
        outline (t.post, model.postAnalyzer, 1.1f);
    }
    return t;
}

void AnalyzerTraces::paint (juce::Graphics& g, const Paths& t, juce::Rectangle<float> plot)
{
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    fillWithin (g, t.pre);
    const auto c = eqtheme::colour::analyzer;
    g.setGradientFill (
        juce::ColourGradient::vertical (c.withAlpha (0.3f), plot.getY(), c.withAlpha (0.04f), plot.getBottom()));
    fillWithin (g, t.area);
    g.setColour (c.withAlpha (0.55f));
    fillWithin (g, t.post);
    g.setColour (eqtheme::colour::sideChain.withAlpha (0.7f));
    fillWithin (g, t.key);
}

juce::RectangleList<int> AnalyzerTraces::change (juce::Rectangle<float> plot, juce::Rectangle<int> bounds)
{
    const std::array<const Analyzer*, 3> analyzers{&model.preAnalyzer, &model.postAnalyzer, &model.keyAnalyzer};
    const auto visible = shown();

    // The display in strips, each repainted over the rows that a moved segment of a trace reaches,
    // old or new. A stroke reaches past its points by half its width plus a mitre (at most three
    // widths) and an anti-aliased pixel.
    constexpr int stripWidth = 16;
    constexpr float reach = 6.0f;
    const int strips = (bounds.getWidth() + stripWidth - 1) / stripWidth;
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
    for (size_t t = 0; t < drawn.size(); ++t)
    {
        auto& last = drawn[t];
        const auto& now = analyzers[t]->spectrum;
        if (visible[t] != last.shown || (visible[t] && now.size() != last.spectrum.size()))
            whole = true;
        else if (visible[t])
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
            const auto same = [&] (int k) { return k < 0 || k >= n || now[(size_t) k] == last.spectrum[(size_t) k]; };
            for (int k = closed ? -1 : 0; k < (closed ? n : n - 1); ++k)
                if (! same (k) || ! same (k + 1))
                {
                    mark (point (last.spectrum, k), point (last.spectrum, k + 1));
                    mark (point (now, k), point (now, k + 1));
                }
        }
        last.shown = visible[t];
        last.spectrum = visible[t] ? now : std::vector<float>();
    }

    juce::RectangleList<int> area;
    if (whole)
    {
        area.add (bounds);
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
                .getIntersection (bounds);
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
