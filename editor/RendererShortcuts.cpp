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

// Passes on the parts of a table's runs that lie in the clip's spans of their row. Filling a table
// within a clip this way leaves its runs whole, so a pixel is blended by the same route as when the
// table is filled unclipped: a partial repaint shows what a full one does.
template <class Filler> struct Clipped
{
    Filler& filler;
    const FillCache::RowSpans& rows;
    const juce::Range<int>* begin = nullptr;
    const juce::Range<int>* end = nullptr;

    void setEdgeTableYPos (int y) noexcept
    {
        filler.setEdgeTableYPos (y);
        const int i = y - rows.top;
        const bool within = i >= 0 && i + 1 < (int) rows.first.size();
        begin = within ? rows.spans.data() + rows.first[(size_t) i] : nullptr;
        end = within ? rows.spans.data() + rows.first[(size_t) i + 1] : nullptr;
    }
    void handleEdgeTablePixel (int x, int level) noexcept
    {
        if (inside (x))
            filler.handleEdgeTablePixel (x, level);
    }
    void handleEdgeTablePixelFull (int x) noexcept
    {
        if (inside (x))
            filler.handleEdgeTablePixelFull (x);
    }
    void handleEdgeTableLine (int x, int width, int level) noexcept
    {
        for (auto* s = begin; s != end; ++s)
            if (const auto r = s->getIntersectionWith ({x, x + width}); ! r.isEmpty())
                filler.handleEdgeTableLine (r.getStart(), r.getLength(), level);
    }
    bool inside (int x) const noexcept
    {
        return std::any_of (begin, end, [x] (const juce::Range<int>& s) { return s.contains (x); });
    }
};

FillCache::RowSpans rowSpans (const juce::RectangleList<int>& clip)
{
    FillCache::RowSpans rows{clip, clip.getBounds().getY(), {}, {}};
    for (int y = rows.top; y < clip.getBounds().getBottom(); ++y)
    {
        rows.first.push_back ((int) rows.spans.size());
        for (const auto& r : clip)
            if (y >= r.getY() && y < r.getBottom())
                rows.spans.push_back ({r.getX(), r.getRight()});
    }
    rows.first.push_back ((int) rows.spans.size());
    return rows;
}

struct ClippedTable
{
    const juce::EdgeTable& table;
    const FillCache::RowSpans& rows;

    template <class Filler> void iterate (Filler& filler) const
    {
        Clipped<Filler> clipped{filler, rows};
        table.iterate (clipped);
    }
};
} // namespace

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

    if ((size_t) slot >= entries.size())
        entries.resize ((size_t) slot + 1);
    auto& entry = entries[(size_t) slot];
    // The renderer makes a path's table as wide as the clip and moves the edges beyond it to its
    // sides, where they change the last column's levels. A table as wide as the widest clip seen,
    // or as the path where that is narrower, has the renderer's levels for that clip; a narrower
    // clip, a partial repaint, then shows what the wide one would.
    const auto span = area.expanded (1);
    bool make = ! entry.table || entry.transform != transform;
    auto reach = clip;
    if (! make)
    {
        const auto made = entry.table->getMaximumBounds();
        make = (clip.getX() < made.getX() && span.getX() < made.getX()) ||
               (clip.getRight() > made.getRight() && span.getRight() > made.getRight());
        reach = reach.getUnion (made);
    }
    if (make)
    {
        entry.transform = transform;
        const auto bounds = span.withLeft (std::max (reach.getX(), span.getX()))
                                .withRight (std::min (reach.getRight(), span.getRight()));
        entry.table.emplace (bounds, path, transform);
        entry.table->optimiseTable();
    }
    const auto& table = *entry.table;
    const auto* rectangles = dynamic_cast<State::RectangleListRegionType*> (state->clip.get());
    if (rectangles != nullptr && state->fillType.isColour())
    {
        if (! (rows.clip == rectangles->clip))
            rows = rowSpans (rectangles->clip);
        ClippedTable clipped{table, rows};
        state->fillWithSolidColour (clipped, state->fillType.colour.getPixelARGB(), false);
        return;
    }
    // Other clips are applied as the renderer applies them.
    State::BaseRegionType::Ptr shape (new State::EdgeTableRegionType (table));
    if ((shape = shape->clipToRectangle (clip)) != nullptr)
        state->fillShape (shape, false);
}

void FillCache::forget()
{
    for (auto& entry : entries)
        entry.table.reset();
}

void drawOpaqueImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t)
{
    auto* state = SoftwareRenderer::state (g.getInternalContext());
    const auto* rectangles =
        state != nullptr ? dynamic_cast<State::RectangleListRegionType*> (state->clip.get()) : nullptr;
    const auto d = state != nullptr ? state->transform.getTransformWith (t) : juce::AffineTransform();
    // The renderer's test for a plain blit, and its rounding of the offset.
    constexpr float tolerance = 0.002f;
    const bool translation = std::abs (d.mat01) < tolerance && std::abs (d.mat10) < tolerance &&
                             std::abs (d.mat00 - 1.0f) < tolerance && std::abs (d.mat11 - 1.0f) < tolerance;
    const int tx = static_cast<int> (d.getTranslationX() * 256.0f);
    const int ty = static_cast<int> (d.getTranslationY() * 256.0f);
    if (rectangles == nullptr || ! translation || ((tx | ty) & 224) != 0 || ! state->fillType.isColour() ||
        state->fillType.colour.getAlpha() != 255 || image.getFormat() != state->image.getFormat() ||
        image.getFormat() == juce::Image::SingleChannel)
    {
        g.drawImageTransformed (image, t);
        return;
    }
    const juce::Point<int> offset ((tx + 128) >> 8, (ty + 128) >> 8);
    const auto area = (image.getBounds() + offset).getIntersection (state->image.getBounds());
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (state->image, juce::Image::BitmapData::readWrite);
    for (const auto& clip : rectangles->clip)
    {
        const auto r = clip.getIntersection (area);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy (target.getPixelPointer (r.getX(), y),
                         source.getPixelPointer (r.getX() - offset.x, y - offset.y),
                         (size_t) (r.getWidth() * target.pixelStride));
    }
}
