#pragma once

#include "editor/GraphMapping.h"

#include <array>

// The display's response paths, from the same filter design the engine runs: a filled area and
// a line per band, and the total of the bands that are on for the solid (stereo, mid, left) and
// the dashed (stereo, side, right) curve. Rebuilt only when what they show changed.
struct ResponseCurves
{
    // Rebuilds the paths unless the bands, the plot, the range and the rate are as last time.
    void update (const orveq::Bands& bands, const GraphMapping& mapping);

    orveq::Bands bands;
    juce::Rectangle<float> area;
    double span = 0.0;
    double sampleRate = 0.0;
    bool valid = false;
    bool needsDashed = false;
    std::array<juce::Path, orveq::numBands> fills;
    std::array<juce::Path, orveq::numBands> lines;
    juce::Path solid;
    juce::Path dashed;
    int rebuilds = 0; // how often the paths were built, for tests and benchmarks
};
