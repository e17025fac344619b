#pragma once

#include "editor/AnalyzerTraces.h"
#include "editor/GraphBackground.h"
#include "editor/GraphGestures.h"
#include "editor/GraphMapping.h"
#include "editor/RendererShortcuts.h"
#include "editor/ResponseCurves.h"

#include <juce_audio_processors/juce_audio_processors.h>

struct EditorModel;

// The frequency display: log frequency against a symmetric dB range, the analyzer behind the
// response curves, a node per band in use, the readouts. Its mouse gestures are GraphGestures'.
class GraphView : public juce::Component, public juce::SettableTooltipClient, public juce::FileDragAndDropTarget
{
public:
    explicit GraphView (EditorModel&);

    // A single APO text, preset or audio file dropped on the display goes to the model's handler for it.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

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
    // Notes the analyzer traces as the next paint draws them; returns the part of the display
    // they moved (AnalyzerTraces::change).
    juce::RectangleList<int> traceChange();
    void paintReadout (juce::Graphics&, const orveq::Bands& bands);
    // The readout box's lines for a band (a dynamic one's with its live offset), and the cursor
    // line for a point on the plot.
    juce::StringArray readoutLines (const orveq::Band&, const orveq::Dynamics& = {}, double offset = 0.0) const;
    juce::String cursorText (juce::Point<float>) const;

    juce::Rectangle<float> plotArea() const { return plot; }
    int hoveredBand() const { return hoverBand; }
    const ResponseCurves& responseCurves() const { return curves; }
    // The match range's handles (GraphMatch.cpp): their x, the one under p (0 low, 1 high) or -1
    // while the match panel is hidden or none is there, and a handle moved to x.
    std::array<float, 2> rangeHandles() const;
    int rangeHandleAt (juce::Point<float> p) const;
    void dragRangeHandle (int handle, float x);

private:
    struct Strokes;
    // What lies inside the plot's rounded outline, over the underlay.
    void paintPlot (juce::Graphics&, const AnalyzerTraces::Paths&, Strokes&);
    void paintCurves (juce::Graphics&, Strokes&);
    void paintQHandles (juce::Graphics&, const GraphMapping&);
    void paintNodes (juce::Graphics&, const GraphMapping&);
    void paintLasso (juce::Graphics&);
    void paintEmptyHint (juce::Graphics&);
    void paintMatch (juce::Graphics&, const GraphMapping&);
    // Selected, hovered or dragged: drawn stronger.
    bool highlighted (int band) const;

    EditorModel& model;
    juce::Rectangle<float> plot;
    int hoverBand = -1;
    int rangeHandle = -1; // the match range's handle being dragged
    juce::Point<float> mousePos{-1.0f, -1.0f};
    bool mouseOver = false;
    ResponseCurves curves;

    GraphBackground background;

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
    // The analyzer's layer, made after the model it reads.
    AnalyzerTraces analyzerTraces{model};
    // Declared last: destroyed first, it closes the gestures of a drag cut short.
    GraphGestures gestures{model, *this};
};
