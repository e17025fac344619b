#pragma once

#include "editor/GraphGestures.h"
#include "editor/GraphMapping.h"
#include "editor/RendererShortcuts.h"
#include "editor/ResponseCurves.h"

#include <juce_audio_processors/juce_audio_processors.h>

struct EditorModel;

// The frequency display: log frequency against a symmetric dB range, the analyzer behind the
// response curves, a node per band in use, the readouts. Its mouse gestures are GraphGestures'.
class GraphView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit GraphView (EditorModel&);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The display's geometry as it stands: plot, range and sample rate.
    GraphMapping mapping() const;

    void updateCurves();
    // Notes the analyzer traces as the next paint draws them and returns the part of the display
    // that differs from what the last call noted: the whole display when a trace appears,
    // disappears or changes its number of points.
    juce::RectangleList<int> traceChange();
    // The analyzer's shapes for a paint: the pre trace's outline, the post trace's area and outline.
    struct Traces
    {
        juce::Path pre, area, post;
    };
    Traces traces (float scale) const;
    void paintAnalyzer (juce::Graphics&, const Traces&);
    void paintReadout (juce::Graphics&, const orveq::Bands& bands);
    // The readout box's lines for a band (a dynamic one's with its live offset), and the cursor
    // line for a point on the plot.
    juce::StringArray readoutLines (const orveq::Band&, const orveq::Dynamics& = {}, double offset = 0.0) const;
    juce::String cursorText (juce::Point<float>) const;

    juce::Rectangle<float> plotArea() const { return plot; }
    int hoveredBand() const { return hoverBand; }
    const ResponseCurves& responseCurves() const { return curves; }

private:
    // The editor's background, the glass and the grid, which fill every pixel of the display.
    void paintUnderlay (juce::Graphics&);
    // The underlay, drawn once into an image per size, range, rate and whole pixel scale.
    void paintBackground (juce::Graphics&);
    void paintGlass (juce::Graphics&);
    void paintGrid (juce::Graphics&, const GraphMapping&);
    // Whether the pre and post traces are drawn.
    std::array<bool, 2> tracesShown() const;
    struct Strokes;
    // What lies inside the plot's rounded outline, over the underlay.
    void paintPlot (juce::Graphics&, const Traces&, Strokes&);
    void paintCurves (juce::Graphics&, Strokes&);
    void paintQHandles (juce::Graphics&, const GraphMapping&);
    void paintNodes (juce::Graphics&, const GraphMapping&);
    void paintEmptyHint (juce::Graphics&);
    // Selected, hovered or dragged: drawn stronger.
    bool highlighted (int band) const;

    static constexpr float corner = 10.0f; // the plot's corner radius

    EditorModel& model;
    juce::Rectangle<float> plot;
    int hoverBand = -1;
    juce::Point<float> mousePos{-1.0f, -1.0f};
    bool mouseOver = false;
    ResponseCurves curves;

    struct BackgroundKey
    {
        int width = 0, height = 0, range = -1;
        double rate = 0.0;
        float scale = 0.0f;
        bool operator== (const BackgroundKey&) const = default;
    };
    BackgroundKey backgroundKey;
    juce::Image background;

    // The pre and post traces as traceChange last noted them.
    struct DrawnTrace
    {
        bool shown = false;
        std::vector<float> spectrum;
    };
    std::array<DrawnTrace, 2> drawnTraces;

    // The curves' strokes as outlines to fill, kept until the curves are rebuilt or the pixel scale
    // changes; a band's line is outlined the first time it is drawn. The plot's border is kept with
    // them, since a new plot rebuilds the curves.
    struct Strokes
    {
        int rebuild = -1;
        float scale = 0.0f;
        juce::Path glow, solid, dashes, border;
        std::array<juce::Path, orveq::numBands> lines, live;
        std::array<bool, orveq::numBands> outlined{};
        // Band i's area, line and live line fill slots i, numBands + i and 2 numBands + i.
        enum Slot
        {
            dashesSlot = 3 * orveq::numBands,
            glowSlot,
            solidSlot,
            borderSlot
        };
        FillCache fills;
    };
    Strokes& strokes (float scale);
    Strokes strokeCache;

public:
    // Declared last: destroyed first, it closes the gestures of a drag cut short.
    GraphGestures gestures{model, *this};
};
