#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

struct EditorModel;

// The analyzer's traces on the display, behind the curves: the pre trace's outline, the post
// trace's area and outline, the side-chain trace's outline, and where they moved since they were
// last noted.
class AnalyzerTraces
{
public:
    explicit AnalyzerTraces (const EditorModel& shared) : model (shared) {}

    struct Paths
    {
        juce::Path pre, area, post, key;
    };
    // The shapes for a paint over `plot` at this pixel scale.
    Paths paths (juce::Rectangle<float> plot, float scale) const;
    static void paint (juce::Graphics&, const Paths&, juce::Rectangle<float> plot);

    // Notes the traces as the next paint draws them and returns the part of a display of `bounds`
    // that differs from what the last call noted: all of it when a trace appears, disappears or
    // changes its number of points.
    juce::RectangleList<int> change (juce::Rectangle<float> plot, juce::Rectangle<int> bounds);

private:
    // Whether the pre, post and side-chain traces are drawn.
    std::array<bool, 3> shown() const;

    const EditorModel& model;
    // The traces as change() last noted them.
    struct DrawnTrace
    {
        bool shown = false;
        std::vector<float> spectrum;
    };
    std::array<DrawnTrace, 3> drawn;
};
