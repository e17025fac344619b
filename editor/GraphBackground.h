#pragma once

#include "editor/GraphMapping.h"

#include <juce_graphics/juce_graphics.h>

// The display's underlay: the editor's background, the plot's glass and the grid, which fill every
// pixel of the display. It is drawn once into an image per size, range, rate and whole pixel scale
// and copied from there; between device pixels it is drawn anew.
class GraphBackground
{
public:
    // The underlay of a display of width by height with the processor's range setting `range`.
    void paint (juce::Graphics&, int width, int height, const GraphMapping&, int range);

private:
    static void paintUnderlay (juce::Graphics&, const GraphMapping&, int range);
    static void paintGlass (juce::Graphics&, juce::Rectangle<float> plot);
    static void paintGrid (juce::Graphics&, const GraphMapping&, int range);

    struct Key
    {
        int width = 0, height = 0, range = -1;
        double rate = 0.0;
        float scale = 0.0f;
        bool operator== (const Key&) const = default;
    };
    Key key;
    juce::Image image;
};
