#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Fills paths that stay the same over many paints. JUCE's software renderer turns a path into an
// edge table at every fill, which for the display's curves costs more than blending them; here each
// path's table is made once per device transform and every paint fills the part of it inside the
// clip, with the same pixels as Graphics::fillPath. Other renderers fill the path.
class FillCache
{
public:
    // Fills `path` with the current colour; `slot` names the path until forget().
    void fill (juce::Graphics&, int slot, const juce::Path& path);
    // The paths changed: every table is made again at its next fill.
    void forget();

private:
    struct Entry
    {
        juce::AffineTransform transform;
        std::optional<juce::EdgeTable> table;
    };
    std::vector<Entry> entries;
};
