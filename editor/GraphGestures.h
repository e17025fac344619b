#pragma once

#include "plugin/Params.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

struct EditorModel;
class GraphView;

// What the mouse does on the display: dragging nodes (the selected ones together) and Q handles,
// the wheel, Shift-clicks and the selection rectangle, double-clicks that add and remove bands,
// the band menu. The only display code that writes parameters; each drag is one host gesture per
// parameter from press to release, open on every band it moves, so that it is one undo step.
class GraphGestures
{
public:
    GraphGestures (EditorModel&, GraphView&);

    void press (const juce::MouseEvent&);
    void drag (const juce::MouseEvent&);
    void release();
    void doubleClick (const juce::MouseEvent&);
    // Changes the Q of the band under the pointer, else of the selected bands, all of them when the
    // band under the pointer is one of them; false if there is none.
    bool wheel (const juce::MouseEvent&, const juce::MouseWheelDetails&);

    // Opens the gestures of a drag: "freq" and "gain" of the band and of every other selected band
    // for a node, "q" for a Q handle.
    void begin (int band, bool q);
    // Closes them; a drag cut short (the editor closing) closes them on destruction.
    void end();
    // Moves the dragged node by the pointer's travel from its press, and the others with it: their
    // frequencies by the same ratio, their gains by the same offset, each held in its range. Fine
    // moves a tenth as far.
    void dragTo (juce::Point<float> from, juce::Point<float> to, bool fine);
    // Multiplies the Q of these bands by one factor, each held in its range: one undo step.
    void changeQ (const std::vector<int>& bands, float amount, bool fine);
    int createBandAt (juce::Point<float>);
    void showBandMenu (int band);
    // What a band menu result does; the menu's callback ends here.
    void applyBandMenu (int band, int result);

    int draggedBand() const { return dragBand; }
    // The selection rectangle being drawn, empty when none is.
    juce::Rectangle<float> lasso() const;
    // Whether a press started something that its drags carry on: a node, a handle or a rectangle.
    bool busy() const { return dragBand >= 0 || lassoing; }

private:
    // Selects what the rectangle holds, with what was selected before a Shift-drag.
    void selectInside();

    EditorModel& model;
    GraphView& view;
    int dragBand = -1;
    int dragMode = 0; // 0 the node, -1 / +1 the left / right Q handle
    juce::Point<float> downPos, lassoTo;
    bool lassoing = false, moved = false;
    std::vector<int> lassoBase; // the selection a Shift-drag adds to
    // What a press on a selected node does when it ends without a drag: a Shift-click takes the band
    // out of the selection, a plain click selects it alone.
    int toggleOnClick = -1, aloneOnClick = -1;
    std::vector<int> group; // the bands a node drag moves, the dragged one first
    std::array<double, orveq::numBands> startFreq{}, startGain{};
    double startQ = 1.0;
    // Per band of the group its frequency and gain, or the handle's Q alone.
    std::vector<Gesture> open;
};
