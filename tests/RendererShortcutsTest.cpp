#include "JuceEnvironment.h"

#include "editor/RendererShortcuts.h"

#include <cmath>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

constexpr int width = 240, height = 160;

// The display's kinds of shape: an area under a wavy response, its line stroked wide with rounded
// joints, both reaching past the picture's sides, and a small closed blob.
std::vector<juce::Path> shapes()
{
    juce::Path wave;
    for (int x = -4; x <= 250; ++x)
    {
        const float y = 80.0f + 50.0f * std::sin (0.05f * (float) x) * std::cos (0.013f * (float) x);
        x == -4 ? wave.startNewSubPath ((float) x, y) : wave.lineTo ((float) x, y);
    }
    juce::Path area (wave);
    area.lineTo (250.0f, 90.0f);
    area.lineTo (-4.0f, 90.0f);
    area.closeSubPath();
    juce::Path line;
    juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (line, wave);
    juce::Path blob;
    blob.addEllipse (100.3f, 20.7f, 31.1f, 17.4f);
    return {area, line, blob};
}

struct Context
{
    const char* name;
    float scale;
    juce::AffineTransform transform;
};

const Context contexts[]{
    {"identity", 1.0f, {}},
    {"offset", 1.0f, juce::AffineTransform::translation (13.0f, 7.0f)},
    {"scale 2", 2.0f, juce::AffineTransform::scale (2.0f)},
    {"scale 1.5", 1.5f, juce::AffineTransform::scale (1.5f)},
};

const juce::Colour colours[]{juce::Colour (0x2b5ad1e0), juce::Colour (0xb3ffffff), juce::Colour (0xffe0903a)};

// A patterned, opaque picture for the shapes to blend over.
juce::Image backdrop (float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * scale), juce::roundToInt (height * scale), true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff10161c), 0.0f, 0.0f, juce::Colour (0xff4a3060),
                                             (float) image.getWidth(), (float) image.getHeight(), false));
    g.fillAll();
    return image;
}

void paintShapes (juce::Graphics& g, FillCache* cache)
{
    const auto paths = shapes();
    for (size_t i = 0; i < paths.size(); ++i)
    {
        g.setColour (colours[i]);
        cache != nullptr ? cache->fill (g, (int) i, paths[i]) : g.fillPath (paths[i]);
    }
}

// Paints every shape, by the renderer or from the cache, under an optional clip in user space.
void paint (juce::Image& image, const Context& context, FillCache* cache,
            const std::function<void (juce::Graphics&)>& clip = {})
{
    juce::Graphics g (image);
    g.addTransform (context.transform);
    if (clip)
        clip (g);
    paintShapes (g, cache);
}

// Device pixels where two pictures differ, restricted to `where` when given.
int differences (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>* where = nullptr)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if ((where == nullptr || where->containsPoint ({x, y})) && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

// Filled from the cache, a shape gives the renderer's own pixels: without a clip and within a path
// clip. Within strips, as in a partial repaint, it gives what the full paint shows there, once a
// table has been made for the full width. Each context fills from a cache of its own, first within
// the strips, so that the full paint needs a wider table than the one made.
TEST (FillCache, PaintsWhatTheRendererPaints)
{
    juce::RectangleList<int> strips;
    // the fourth overlaps two others, as a list made without merging may
    for (const auto& r : {juce::Rectangle<int> (3, 0, 40, 150), {61, 30, 17, 60}, {95, 5, 66, 90}, {30, 40, 50, 30}})
        strips.addWithoutMerging (r);
    const auto stripClip = [&] (juce::Graphics& g) { g.reduceClipRegion (strips); };
    juce::Path rounded;
    rounded.addRoundedRectangle (20.0f, 10.0f, 180.0f, 130.0f, 10.0f);
    const auto roundClip = [&] (juce::Graphics& g) { g.reduceClipRegion (rounded); };

    for (const auto& context : contexts)
    {
        SCOPED_TRACE (context.name);
        FillCache cache;
        const float scale = context.scale;
        const auto blank = backdrop (scale);
        juce::RectangleList<int> inside;
        for (const auto& r : strips)
            inside.addWithoutMerging (r.toFloat().transformedBy (context.transform).getSmallestIntegerContainer());
        auto outside = juce::RectangleList<int> (blank.getBounds());
        outside.subtract (inside);

        auto expected = backdrop (scale);
        paint (expected, context, nullptr);
        EXPECT_NE (differences (expected, blank), 0);
        for (const bool afterFull : {false, true})
        {
            auto partial = backdrop (scale);
            paint (partial, context, &cache, stripClip);
            EXPECT_EQ (differences (blank, partial, &outside), 0);
            if (afterFull)
            {
                EXPECT_EQ (differences (expected, partial, &inside), 0);
            }
            auto full = backdrop (scale);
            paint (full, context, &cache);
            EXPECT_EQ (differences (expected, full), 0);
        }

        auto expectedRound = backdrop (scale);
        paint (expectedRound, context, nullptr, roundClip);
        auto cachedRound = backdrop (scale);
        paint (cachedRound, context, &cache, roundClip);
        EXPECT_EQ (differences (expectedRound, cachedRound), 0);
    }
}

// A window paints each repaint into an image of its own, placed at the repaint's corner. Filled
// there from the tables of a full paint, moved by whole pixels, the shapes show that paint's pixels,
// also in a repaint whose right side cuts them.
TEST (FillCache, RepaintsInImagesOfTheirOwn)
{
    FillCache cache;
    auto full = backdrop (1.0f);
    paint (full, contexts[0], &cache);
    for (const auto& r : {juce::Rectangle<int> (30, 20, 100, 100), {101, 3, 120, 140}, {0, 0, width, height}})
    {
        auto part = backdrop (1.0f).getClippedImage (r).createCopy();
        {
            juce::LowLevelGraphicsSoftwareRenderer window (part, -r.getPosition(), part.getBounds());
            juce::Graphics g (window);
            paintShapes (g, &cache);
        }
        EXPECT_EQ (differences (full.getClippedImage (r), part), 0) << r.toString();
    }
}

// Tables made at one scale are made again at another.
TEST (FillCache, TablesFollowTheScale)
{
    FillCache cache;
    for (const auto& context : {contexts[2], contexts[0], contexts[3]})
    {
        SCOPED_TRACE (context.name);
        auto expected = backdrop (context.scale);
        paint (expected, context, nullptr);
        auto cached = backdrop (context.scale);
        paint (cached, context, &cache);
        EXPECT_EQ (differences (expected, cached), 0);
    }
}

// After forget() a slot fills the path it is given now, not the one it held.
TEST (FillCache, ForgetTakesTheNewPath)
{
    FillCache cache;
    juce::Path first, second;
    first.addRectangle (10.0f, 10.0f, 50.0f, 50.0f);
    second.addEllipse (120.0f, 40.0f, 60.0f, 30.0f);
    auto image = backdrop (1.0f);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        cache.fill (g, 0, first);
        cache.forget();
        g.setColour (juce::Colours::blue);
        cache.fill (g, 0, second);
    }
    EXPECT_EQ (image.getPixelAt (30, 30), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (150, 55), juce::Colours::blue);
}

// An opaque picture with detail in every pixel.
juce::Image pattern (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 5), (juce::uint8) (x ^ y)));
    return image;
}

// Copying an opaque image gives the renderer's pixels: at whole offsets (and a tenth of a pixel off
// them), partly off the target, at two device pixels per point (an image twice the size drawn at half
// scale), within strips, between RGB images and into a transparency layer; and so do the cases it
// leaves to the renderer: half a pixel's offset, a path clip, a translucent colour and a target of
// another format.
TEST (DrawOpaqueImage, PaintsWhatTheRendererPaints)
{
    struct Case
    {
        const char* name;
        float scale = 1.0f;
        juce::Point<float> offset{};
        bool strips = false, rounded = false;
        float alpha = 1.0f;
        juce::Image::PixelFormat target = juce::Image::ARGB;
        bool layer = false;
        juce::Image::PixelFormat source = juce::Image::ARGB;
    };
    const Case cases[]{
        {"plain"},
        {"offset in strips", 1.0f, {7.0f, 3.0f}, true},
        {"partly off the target", 1.0f, {-20.0f, -10.0f}},
        {"scale 2 in strips", 2.0f, {5.0f, 2.0f}, true},
        {"half a pixel", 1.0f, {0.5f, 0.0f}},
        {"path clip", 1.0f, {}, false, true},
        {"translucent", 1.0f, {}, false, false, 0.5f},
        {"a tenth of a pixel", 1.0f, {0.1f, -0.1f}},
        {"RGB target", 1.0f, {}, false, false, 1.0f, juce::Image::RGB},
        {"RGB to RGB in strips", 1.0f, {4.0f, 1.0f}, true, false, 1.0f, juce::Image::RGB, false, juce::Image::RGB},
        {"in a transparency layer", 1.0f, {3.0f, 0.0f}, true, false, 1.0f, juce::Image::ARGB, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image =
            pattern (juce::roundToInt (200 * c.scale), juce::roundToInt (120 * c.scale)).convertedToFormat (c.source);
        const auto transform = juce::AffineTransform::scale (1.0f / c.scale).translated (c.offset);
        const auto draw = [&] (bool copying)
        {
            juce::Image target (c.target, juce::roundToInt (width * c.scale), juce::roundToInt (height * c.scale),
                                false);
            target.clear (target.getBounds(), juce::Colours::darkslategrey);
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            if (c.strips)
            {
                juce::RectangleList<int> strips;
                for (const auto& r : {juce::Rectangle<int> (3, 0, 40, 150), {61, 30, 17, 60}, {95, 5, 166, 90}})
                    strips.addWithoutMerging (r);
                g.reduceClipRegion (strips);
            }
            if (c.rounded)
            {
                juce::Path p;
                p.addRoundedRectangle (20.0f, 10.0f, 180.0f, 130.0f, 10.0f);
                g.reduceClipRegion (p);
            }
            if (c.layer)
                g.beginTransparencyLayer (0.6f);
            g.setColour (juce::Colours::black.withAlpha (c.alpha));
            copying ? drawOpaqueImage (g, image, transform) : g.drawImageTransformed (image, transform);
            if (c.layer)
                g.endTransparencyLayer();
            return target;
        };
        const auto expected = draw (false);
        EXPECT_EQ (differences (expected, draw (true)), 0);
        const auto inside = (juce::Point<float> (100.0f, 50.0f) * c.scale).roundToInt();
        EXPECT_NE (expected.getPixelAt (inside.x, inside.y), juce::Colours::darkslategrey);
    }
}
} // namespace
