#pragma once

#include "editor/GraphMapping.h"

#include <array>
#include <vector>

// The dynamic gain offset in dB each band sounds with; 0 for static bands.
using Offsets = std::array<double, orveq::numBands>;

// The display's response paths, from the same filter design the engine runs: a filled area and
// a line per band, and the total of the bands that are on for the solid (stereo, mid, left) and
// the dashed (stereo, side, right) curve. A dynamic band moved off its gain also gets its live
// line, and the totals follow it. Rebuilt only when what they show changed.
struct ResponseCurves
{
    // Rebuilds the paths unless the bands, offsets, plot, range and rate are as last time.
    void update (const orveq::Bands& bands, const GraphMapping& mapping, const Offsets& offsets = {});

    orveq::Bands bands;
    Offsets offsets{};
    juce::Rectangle<float> area;
    double span = 0.0;
    double sampleRate = 0.0;
    bool valid = false;
    bool needsDashed = false;
    std::array<juce::Path, orveq::numBands> fills;
    std::array<juce::Path, orveq::numBands> lines;
    std::array<juce::Path, orveq::numBands> live; // empty unless the band is moved off its gain
    // Per display point: its frequency, and each band's response in dB, its own and as heard.
    std::vector<double> freqs;
    std::array<std::vector<double>, orveq::numBands> response, heard;
    juce::Path solid;
    juce::Path dashed;
    int rebuilds = 0; // how often the paths were built, for tests and benchmarks
};
