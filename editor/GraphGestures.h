#pragma once

#include "plugin/Params.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

struct EditorModel;
class GraphView;

// What the mouse does on the display: dragging nodes and Q handles, the wheel, double-clicks
// that add and remove bands, the band menu. The only display code that writes parameters; each
// drag is one host gesture per parameter from press to release.
class GraphGestures
{
public:
    GraphGestures (EditorModel&, GraphView&);

    void press (const juce::MouseEvent&);
    void drag (const juce::MouseEvent&);
    void release();
    void doubleClick (const juce::MouseEvent&);
    // Changes the Q of the band under the pointer, else of the selected band; false if there is none.
    bool wheel (const juce::MouseEvent&, const juce::MouseWheelDetails&);

    // Opens the gestures of a drag: "freq" and "gain" for a node, "q" for a Q handle.
    void begin (int band, bool q);
    // Closes them; a drag cut short (the editor closing) closes them on destruction.
    void end();
    // Moves a node by the pointer's travel from its press; fine moves a tenth as far.
    void dragTo (int band, juce::Point<float> from, juce::Point<float> to, double freq0, double gain0, bool fine);
    void changeQ (int band, float amount, bool fine);
    int createBandAt (juce::Point<float>);
    void showBandMenu (int band);
    // What a band menu result does; the menu's callback ends here.
    void applyBandMenu (int band, int result);

    int draggedBand() const { return dragBand; }

private:
    EditorModel& model;
    GraphView& view;
    int dragBand = -1;
    int dragMode = 0; // 0 the node, -1 / +1 the left / right Q handle
    juce::Point<float> downPos;
    double startFreq = 0.0;
    double startGain = 0.0;
    double startQ = 1.0;
    std::array<Gesture, 2> open; // the node's frequency and gain, or the handle's Q alone
};
