#pragma once

#include "EditorFixture.h"
#include "MouseEvents.h"

// The editor's display with bands put straight into the editor's snapshot.
class Graph : public EditorFixture
{
protected:
    juce::Rectangle<float> plot() { return graph().plotArea(); }

    // Puts a band straight into the editor's snapshot, as the timer would after a host change.
    void put (int i, orveq::Band b) { editor->bands[(size_t) i] = b; }

    // The band the display finds at p with `selected` as the selection, which the processor,
    // holding none of the bands put, would not allow.
    int hitWith (int selected, juce::Point<float> p) { return mapping().bandAt (editor->bands, selected, p); }

    static orveq::Band band (orveq::Type type, double freq, double gain = 0.0, double q = 1.0, int slope = 12,
                             orveq::Place place = orveq::Place::stereo)
    {
        return {.freq = freq, .gain = gain, .q = q, .type = type, .slope = slope, .place = place};
    }

    // The pointer resting at p on the display, and leaving it.
    void hover (juce::Point<float> p) { graph().mouseMove (mouseEvent (graph(), p, p, {}, 0)); }
    void leave() { graph().mouseExit (mouseEvent (graph(), {}, {}, {}, 0)); }

    void clearBands()
    {
        for (auto& b : editor->bands)
            b.used = false;
    }
};
