#include "editor/RendererShortcuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using State = juce::RenderingHelpers::SoftwareRendererSavedState;

// The renderer keeps its state (clip, transform, fill, target image) protected; a pointer to the
// member taken in a derived class may read it from any instance.
struct SoftwareRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    static State* state (juce::LowLevelGraphicsContext& context)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        return renderer != nullptr ? &*(renderer->*(&SoftwareRenderer::stack)) : nullptr;
    }
};

bool operator== (const juce::RectangleList<int>& a, const juce::RectangleList<int>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end());
}
} // namespace

// Passes on the parts of a table's runs that lie in the clip's spans of their row, the table moved
// by whole pixels. Filling a table within a clip this way leaves its runs whole, so a pixel is
// blended by the same route as when the table is filled unclipped: a partial repaint shows what a
// full one does.
template <class Filler> struct FillCache::Clipped
{
    Filler& filler;
    const RowSpans& rows;
    juce::Point<int> shift;
    const juce::Range<int>* begin = nullptr;
    const juce::Range<int>* end = nullptr;

    void setEdgeTableYPos (int y) noexcept
    {
        const int i = y + shift.y - rows.top;
        const bool within = i >= 0 && i + 1 < (int) rows.first.size();
        begin = within ? rows.spans.data() + rows.first[(size_t) i] : nullptr;
        end = within ? rows.spans.data() + rows.first[(size_t) i + 1] : nullptr;
        // rows outside the clip may lie outside the target, where the filler must not point
        filler.setEdgeTableYPos (begin != end ? y + shift.y : rows.top);
    }
    void handleEdgeTablePixel (int x, int level) noexcept
    {
        if (inside (x + shift.x))
            filler.handleEdgeTablePixel (x + shift.x, level);
    }
    void handleEdgeTablePixelFull (int x) noexcept
    {
        if (inside (x + shift.x))
            filler.handleEdgeTablePixelFull (x + shift.x);
    }
    void handleEdgeTableLine (int x, int width, int level) noexcept
    {
        const juce::Range<int> run (x + shift.x, x + shift.x + width);
        for (auto* s = begin; s != end; ++s)
            if (const auto r = s->getIntersectionWith (run); ! r.isEmpty())
                filler.handleEdgeTableLine (r.getStart(), r.getLength(), level);
    }
    bool inside (int x) const noexcept
    {
        return std::any_of (begin, end, [x] (const juce::Range<int>& s) { return s.contains (x); });
    }
};

// Each row's spans, those of overlapping rectangles joined so that no pixel is blended twice.
FillCache::RowSpans FillCache::rowSpans (const juce::RectangleList<int>& clip)
{
    RowSpans rows{clip, clip.getBounds().getY(), {}, {}};
    std::vector<juce::Range<int>> row;
    for (int y = rows.top; y < clip.getBounds().getBottom(); ++y)
    {
        row.clear();
        for (const auto& r : clip)
            if (y >= r.getY() && y < r.getBottom())
                row.push_back ({r.getX(), r.getRight()});
        std::sort (row.begin(), row.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        rows.first.push_back ((int) rows.spans.size());
        for (const auto& r : row)
            if (rows.spans.size() > (size_t) rows.first.back() && rows.spans.back().getEnd() >= r.getStart())
                rows.spans.back() = rows.spans.back().getUnionWith (r);
            else
                rows.spans.push_back (r);
    }
    rows.first.push_back ((int) rows.spans.size());
    return rows;
}

// Keeps what the renderer's iteration of a table hands a filler, row by row.
struct FillCache::Recorder
{
    Runs& runs;

    void setEdgeTableYPos (int y)
    {
        while ((int) runs.first.size() <= y - runs.top)
            runs.first.push_back ((int) runs.runs.size());
    }
    void handleEdgeTablePixel (int x, int level) { runs.runs.push_back ({x, 0, level}); }
    void handleEdgeTablePixelFull (int x) { runs.runs.push_back ({x, 0, 255}); }
    void handleEdgeTableLine (int x, int width, int level) { runs.runs.push_back ({x, width, level}); }
};

FillCache::Runs FillCache::runsOf (const juce::EdgeTable& table)
{
    Runs runs{table.getMaximumBounds(), table.getMaximumBounds().getY(), {}, {}};
    Recorder recorder{runs};
    table.iterate (recorder);
    while ((int) runs.first.size() <= runs.bounds.getHeight())
        runs.first.push_back ((int) runs.runs.size());
    return runs;
}

// Hands kept runs to a filler as the renderer's iteration of their table would, within a clip.
struct FillCache::ClippedRuns
{
    const Runs& runs;
    const RowSpans& rows;
    juce::Point<int> shift;

    template <class Filler> void iterate (Filler& filler) const
    {
        Clipped<Filler> clipped{filler, rows, shift};
        for (size_t i = 0; i + 1 < runs.first.size(); ++i)
        {
            const auto* run = runs.runs.data() + runs.first[i];
            const auto* end = runs.runs.data() + runs.first[i + 1];
            if (run == end)
                continue;
            clipped.setEdgeTableYPos (runs.top + (int) i);
            for (; run != end; ++run)
                if (run->width > 0)
                    clipped.handleEdgeTableLine (run->x, run->width, run->level);
                else if (run->level >= 255)
                    clipped.handleEdgeTablePixelFull (run->x);
                else
                    clipped.handleEdgeTablePixel (run->x, run->level);
        }
    }
};

void FillCache::fill (juce::Graphics& g, int slot, const juce::Path& path)
{
    if (path.isEmpty() || g.getInternalContext().isClipEmpty())
        return;
    auto* state = SoftwareRenderer::state (g.getInternalContext());
    if (state == nullptr)
    {
        g.fillPath (path);
        return;
    }
    const auto transform = state->transform.getTransformWith ({});
    const auto area = path.getBoundsTransformed (transform).getSmallestIntegerContainer();
    const auto clip = state->clip->getClipBounds();
    if (! area.intersects (clip))
        return;

    const auto* rectangles = dynamic_cast<State::RectangleListRegionType*> (state->clip.get());
    if (rectangles == nullptr || ! state->fillType.isColour())
    {
        // The rounded plot's corners, or a plot between device pixels: the renderer's own fill.
        fillWithin (g, path);
        return;
    }

    if ((size_t) slot >= entries.size())
        entries.resize ((size_t) slot + 1);
    auto& entry = entries[(size_t) slot];
    // A window paints each repaint into an image of its own, so the transform's whole pixels move
    // from paint to paint: a table serves every transform that differs from its own by whole pixels,
    // moved by them. (The renderer's own table there may differ by a 256th of a pixel where the float
    // sum of a point and the other offset rounds the other way.)
    const juce::Point<int> whole (static_cast<int> (std::floor (transform.getTranslationX())),
                                  static_cast<int> (std::floor (transform.getTranslationY())));
    const auto key = transform.translated (static_cast<float> (-whole.x), static_cast<float> (-whole.y));
    // The renderer makes a path's table as wide as the clip and moves the edges beyond it to its
    // sides, where they change the last column's levels. A table as wide as the widest clip seen,
    // or as the path where that is narrower, has the renderer's levels for that clip; a narrower
    // clip, a partial repaint, then shows what the wide one would.
    const auto span = area.expanded (1);
    bool make = ! entry.runs || entry.key != key;
    auto reach = clip;
    if (! make)
    {
        const auto made = entry.runs->bounds + (whole - entry.origin);
        make = (clip.getX() < made.getX() && span.getX() < made.getX()) ||
               (clip.getRight() > made.getRight() && span.getRight() > made.getRight());
        reach = reach.getUnion (made);
    }
    if (make)
    {
        entry.key = key;
        entry.origin = whole;
        const auto bounds = span.withLeft (std::max (reach.getX(), span.getX()))
                                .withRight (std::min (reach.getRight(), span.getRight()));
        entry.runs = runsOf (juce::EdgeTable (bounds, path, transform));
    }
    if (! (rows.clip == rectangles->clip))
        rows = rowSpans (rectangles->clip);
    ClippedRuns clipped{*entry.runs, rows, whole - entry.origin};
    state->fillWithSolidColour (clipped, state->fillType.colour.getPixelARGB(), false);
}

void FillCache::forget()
{
    for (auto& entry : entries)
        entry.runs.reset();
}

bool narrowTo (juce::Graphics& g, juce::Rectangle<float> area)
{
    constexpr int wide = 1 << 16; // wider than any display
    const auto rows = area.getSmallestIntegerContainer().expanded (1);
    const auto band = juce::Rectangle<int>::leftTopRightBottom (-wide, rows.getY(), wide, rows.getBottom());
    if (! g.clipRegionIntersects (band))
        return false;
    g.reduceClipRegion (band);
    return true;
}

void fillWithin (juce::Graphics& g, const juce::Path& path)
{
    if (path.isEmpty())
        return;
    juce::Graphics::ScopedSaveState state (g);
    if (narrowTo (g, path.getBounds()))
        g.fillPath (path);
}

namespace
{
// Copies the image's rows within the clip where the renderer would blit it pixel for pixel at full
// opacity onto a target of its format; false, having drawn nothing, anywhere else.
bool copyRows (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t)
{
    auto* state = SoftwareRenderer::state (g.getInternalContext());
    const auto* rectangles =
        state != nullptr ? dynamic_cast<State::RectangleListRegionType*> (state->clip.get()) : nullptr;
    if (rectangles == nullptr)
        return false;
    const auto d = state->transform.getTransformWith (t);
    // The renderer's test for a plain blit, and its rounding of the offset.
    constexpr float tolerance = 0.002f;
    const bool translation = std::abs (d.mat01) < tolerance && std::abs (d.mat10) < tolerance &&
                             std::abs (d.mat00 - 1.0f) < tolerance && std::abs (d.mat11 - 1.0f) < tolerance;
    const int tx = static_cast<int> (d.getTranslationX() * 256.0f);
    const int ty = static_cast<int> (d.getTranslationY() * 256.0f);
    if (! translation || ((tx | ty) & 224) != 0 || ! state->fillType.isColour() ||
        state->fillType.colour.getAlpha() != 255 || image.getFormat() != state->image.getFormat() ||
        image.getFormat() == juce::Image::SingleChannel || image.getPixelData() == state->image.getPixelData())
        return false;
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (state->image, juce::Image::BitmapData::readWrite);
    if (source.pixelStride != target.pixelStride)
        return false;
    const juce::Point<int> offset ((tx + 128) >> 8, (ty + 128) >> 8);
    const auto area = (image.getBounds() + offset).getIntersection (state->image.getBounds());
    for (const auto& clip : rectangles->clip)
    {
        const auto r = clip.getIntersection (area);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy (target.getPixelPointer (r.getX(), y),
                         source.getPixelPointer (r.getX() - offset.x, y - offset.y),
                         (size_t) (r.getWidth() * target.pixelStride));
    }
    return true;
}
} // namespace

void drawOpaqueImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t)
{
    if (! copyRows (g, image, t))
        g.drawImageTransformed (image, t);
}
