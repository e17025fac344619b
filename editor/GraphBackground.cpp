#include "editor/GraphBackground.h"

#include "editor/RendererShortcuts.h"
#include "editor/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String freqLabel (double hz)
{
    return hz < 1000.0 ? juce::String (static_cast<int> (hz)) : juce::String (static_cast<int> (hz / 1000.0)) + "k";
}
} // namespace

void GraphBackground::paint (juce::Graphics& g, int width, int height, const GraphMapping& m, int range)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At a fractional scale the display may lie between device pixels, where an image would be resampled.
    if (scale != std::round (scale))
    {
        juce::Graphics::ScopedSaveState state (g);
        paintUnderlay (g, m, range);
        return;
    }
    const Key now{width, height, range, m.sampleRate, scale};
    if (now != key || ! image.isValid())
    {
        key = now;
        image = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) width * scale)),
                             std::max (1, juce::roundToInt ((float) height * scale)), false);
        juce::Graphics drawing (image);
        drawing.addTransform (juce::AffineTransform::scale (scale));
        paintUnderlay (drawing, m, range);
    }
    drawOpaqueImage (g, image, juce::AffineTransform::scale (1.0f / scale));
}

// The background gradient: only the rounded ends go through the gradient filler; the rows between
// are solid fills, several times cheaper per pixel.
void GraphBackground::paintGlass (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto gradient = juce::ColourGradient::vertical (eqtheme::colour::glassTop, plot.getY(),
                                                          eqtheme::colour::glassBot, plot.getBottom());
    const float middleTop = std::ceil (plot.getY() + GraphMapping::corner);
    const float middleBottom = std::max (middleTop, std::floor (plot.getBottom() - GraphMapping::corner));
    for (const auto strip : {plot.withBottom (middleTop), plot.withTop (middleBottom)})
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (strip.getSmallestIntegerContainer());
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (plot, GraphMapping::corner);
    }
    for (float y = middleTop; y < middleBottom; ++y)
    {
        g.setColour (gradient.getColourAtPosition ((y + 0.5f - plot.getY()) / plot.getHeight()));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
    }
}

void GraphBackground::paintUnderlay (juce::Graphics& g, const GraphMapping& m, int range)
{
    g.fillAll (eqtheme::colour::bg);
    paintGlass (g, m.plot);
    juce::Path clip;
    clip.addRoundedRectangle (m.plot, GraphMapping::corner);
    g.reduceClipRegion (clip);
    paintGrid (g, m, range);
}

void GraphBackground::paintGrid (juce::Graphics& g, const GraphMapping& m, int range)
{
    g.setFont (eqtheme::numbers (11.0f, false));
    const int labelY = static_cast<int> (m.plot.getBottom()) - 17;
    const auto line = [&] (double hz, float alpha, bool label)
    {
        const int x = static_cast<int> (m.freqX (hz));
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawVerticalLine (x, m.plot.getY(), m.plot.getBottom());
        if (label)
        {
            g.setColour (eqtheme::colour::faint);
            g.drawText (freqLabel (hz), x + 3, labelY, 40, 14, juce::Justification::centredLeft, true);
        }
    };
    for (const double decade : {10.0, 100.0, 1000.0, 10000.0})
    {
        if (decade >= GraphMapping::lowHz && decade <= GraphMapping::highHz)
            line (decade, 0.085f, true);
        for (int k = 2; k <= 9; ++k)
            if (const double f = k * decade; f >= GraphMapping::lowHz && f <= GraphMapping::highHz)
                line (f, 0.035f, k == 2 || k == 5);
    }

    static constexpr double steps[numRanges]{1.0, 2.0, 3.0, 6.0, 10.0};
    const double r = m.rangeDb;
    const double step = steps[rangeIndex (range)];
    const int labelX = static_cast<int> (m.plot.getRight()) - 34;
    for (double db = -r; db <= r + 1e-6; db += step)
    {
        const bool zero = std::abs (db) < 1e-6;
        const int y = static_cast<int> (m.gainY (db));
        g.setColour (juce::Colours::white.withAlpha (zero ? 0.16f : 0.045f));
        g.drawHorizontalLine (y, m.plot.getX(), m.plot.getRight());
        const int whole = static_cast<int> (db);
        g.setColour (zero ? eqtheme::colour::dim : eqtheme::colour::faint);
        g.drawText ((db > 0.0 ? "+" : "") + juce::String (whole), labelX, y - 7, 30, 14,
                    juce::Justification::centredRight, true);
    }
}
