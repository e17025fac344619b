#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Shortcuts through JUCE's software renderer for what the display paints every frame, each giving
// the pixels the renderer itself would. Under other renderers they paint through juce::Graphics.

// Fills paths that stay the same over many paints. The renderer turns a path into an edge table at
// every fill, which for the display's curves costs more than blending them; here each path's table
// is made once per device transform (up to whole pixels) and every paint within a clip of rectangles
// fills the part of it inside the clip. Under other clips the renderer fills the path.
class FillCache
{
public:
    // Fills `path` with the current colour; `slot` names the path until forget().
    void fill (juce::Graphics&, int slot, const juce::Path& path);
    // The paths changed: every table is made again at its next fill.
    void forget();

private:
    // A clip of rectangles as the spans of its rows, made once for the fills under it.
    struct RowSpans
    {
        juce::RectangleList<int> clip;
        int top = 0;
        std::vector<int> first; // per row, its first span; then one past the last row's
        std::vector<juce::Range<int>> spans;
    };

    // What the renderer's iteration of a path's table hands a filler, kept in place of the table,
    // which holds room for its busiest row in every row: per row, its pixels (width 0; level 255 a
    // full one) and its lines.
    struct Runs
    {
        juce::Rectangle<int> bounds; // the table's
        int top = 0;
        std::vector<int> first; // per row, its first run; then one past the last row's
        struct Run
        {
            int x, width, level;
        };
        std::vector<Run> runs;
    };

    template <class Filler> struct Clipped;
    struct Recorder;
    struct ClippedRuns;
    static RowSpans rowSpans (const juce::RectangleList<int>&);
    static Runs runsOf (const juce::EdgeTable&);

    struct Entry
    {
        juce::AffineTransform key; // the transform the table was made with, less its whole pixels
        juce::Point<int> origin;   // and those
        std::optional<Runs> runs;
    };
    std::vector<Entry> entries;
    RowSpans rows;
};

// Narrows the clip to the rows `area` covers, keeping its width; false when nothing of it is left.
// The renderer sizes a fill's edge table to the clip's bounds, often far taller than the shape; the
// width stays, since the renderer moves a shape's edges beyond the clip's right side to a 256th of a
// pixel inside it.
bool narrowTo (juce::Graphics&, juce::Rectangle<float> area);

// Graphics::fillPath within the rows the path covers.
void fillWithin (juce::Graphics&, const juce::Path&);

// Graphics::drawImageTransformed for an opaque image: where its pixels fall one to one on the
// device's, in the device's format, under a rectangle clip and full opacity, the clip's rows are
// copied, where the renderer would blend them pixel by pixel.
void drawOpaqueImage (juce::Graphics&, const juce::Image&, const juce::AffineTransform&);
