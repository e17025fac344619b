#include "GraphFixture.h"
#include "Snapshots.h"

#include "dsp/Design.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"

#include <cmath>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Type;

// Readouts -----------------------------------------------------------------------------

class Readout : public Graph
{
protected:
    // The readout drawn over a blank plot: where its box is, found by its outline colour.
    juce::Rectangle<int> box (int b)
    {
        juce::Image image (juce::Image::ARGB, graph().getWidth(), graph().getHeight(), true);
        juce::Graphics g (image);
        graph().paintReadout (g, editor->bands);
        juce::Rectangle<int> found;
        const auto outline = eqtheme::colour::band (b);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y);
                    p.getAlpha() > 150 && std::abs (p.getHue() - outline.getHue()) < 0.03f)
                    found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : found.getUnion ({x, y, 1, 1});
        return found;
    }
};

TEST_F (Readout, LinesPerShape)
{
    using orveq::Place;
    struct Case
    {
        orveq::Band band;
        juce::StringArray lines;
        orveq::Dynamics dynamics{};
        double offset = 0.0;
    };
    const auto first = juce::String::fromUTF8 ("1.00 kHz \u00b7 B5 +21 ct");
    const Case cases[]{
        {band (Type::bell, 1000.0, 3.0, 1.0), {first, "+3.00 dB", "Q 1.00"}},
        {band (Type::highCut, 1000.0, 0.0, 0.707, 24, Place::side), {first, "24 dB/oct   Q 0.71", "Side"}},
        {band (Type::lowCut, 1000.0, 0.0, 0.707, 6), {first, "6 dB/oct"}},
        {band (Type::notch, 1000.0, 0.0, 4.0, 12, Place::left), {first, "Q 4.00", "Left"}},
        {band (Type::bell, 1000.0, 3.0, 1.0), {first, "+3.00 dB", "Q 1.00", "DYN -4.20 dB"}, {.on = true}, -4.2},
        {band (Type::highShelf, 1000.0, 3.0, 1.0, 12, Place::mid),
         {first, "+3.00 dB", "Q 1.00", "Mid", "DYN 0.00 dB"},
         {.on = true},
         0.0},
        // a shape without a gain keeps its dynamics unheard, and a static band shows no offset
        {band (Type::lowCut, 1000.0, 0.0, 0.707, 6), {first, "6 dB/oct"}, {.on = true}, 0.0},
        {band (Type::bell, 1000.0, 3.0, 1.0), {first, "+3.00 dB", "Q 1.00"}, {}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (graph().readoutLines (c.band, c.dynamics, c.offset), c.lines);
}

TEST_F (Readout, BoxBesideTheNodeFlipsAtTheEdges)
{
    clearBands();
    processor.range = 2;
    put (0, band (Type::bell, 1000.0, 3.0, 1.0));
    hover (node (0));
    auto p = node (0).toInt();
    auto b = box (0);
    EXPECT_NEAR (b.getX(), p.x + 16, 1);
    EXPECT_NEAR (b.getBottom(), p.y - 10, 1);
    EXPECT_NEAR (b.getWidth(), 170, 1);
    EXPECT_NEAR (b.getHeight(), 64, 1);

    put (0, band (Type::bell, 15000.0, 11.0, 1.0)); // near the top right corner
    hover (node (0));
    p = node (0).toInt();
    b = box (0);
    EXPECT_NEAR (b.getRight(), p.x - 16, 1);
    EXPECT_NEAR (b.getY(), p.y + 14, 1);

    // A dragged band keeps its box, the hovered one does not matter.
    leave();
    graph().gestures.begin (0, false);
    EXPECT_FALSE (box (0).isEmpty());
    graph().gestures.end();
    EXPECT_TRUE (box (0).isEmpty());

    // Removed while the pointer rests on its node.
    hover (node (0));
    editor->bands[0].used = false;
    EXPECT_TRUE (box (0).isEmpty());
}

// Pink noise through a dynamic bell far above its threshold, in the smallest window, the band
// selected with its dynamics shown and the pointer on its node.
TEST_F (Readout, SnapshotDynamicBandActing)
{
    editor->setSize (860, 540);
    processor.analyzer = 0;
    add (Type::lowShelf, 120.0, 3.0, 0.7);
    const int band = add (Type::bell, 2500.0, 4.0, 1.2);
    processor.setDynamics (band, {.on = true, .thresh = -60.0, .range = -10.0, .attack = 5.0, .release = 100.0});
    playPinkNoise (40);
    editor->selection.select (band);
    editor->panel.showDynamics (true);
    hover (node (band));
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-dynamic-band.png"));
    editor->setSize (1120, 700);
    hover (node (band));
    EXPECT_TRUE (snapshots::write (snapshot(), "editor-dynamic-band-1120.png"));
    editor->setSize (860, 540);
    hover (node (band));

    // the band has pulled its gain down most of its range, and the display follows
    const double offset = editor->offsets[(size_t) band];
    EXPECT_LT (offset, -6.0);
    EXPECT_FALSE (graph().responseCurves().live[(size_t) band].isEmpty());
    EXPECT_TRUE (graph().responseCurves().live[0].isEmpty());
    EXPECT_EQ (graph().readoutLines (editor->bands[(size_t) band], editor->dynamics[(size_t) band], offset)[3],
               "DYN " + gainText (offset));
    // the range bar reaches below the node, where the live tick sits
    const auto p = inEditor (node (band));
    const float below = mapping().gainY (4.0 + offset) - mapping().gainY (4.0);
    EXPECT_EQ (image.getPixelAt (p.x, p.y + (int) below), eqtheme::colour::band (band));
    // every dynamics control is on show within the panel
    for (auto* c : std::initializer_list<juce::Component*>{&editor->panel.dynButton, &editor->panel.threshKnob,
                                                           &editor->panel.rangeKnob, &editor->panel.attackKnob,
                                                           &editor->panel.releaseKnob})
    {
        EXPECT_TRUE (c->isVisible());
        EXPECT_TRUE (editor->panel.getLocalBounds().contains (c->getBounds()));
    }
}

TEST_F (Readout, CursorLineOnlyOverThePlot)
{
    clearBands();
    const auto draws = [&]
    {
        juce::Image image (juce::Image::ARGB, graph().getWidth(), graph().getHeight(), true);
        juce::Graphics g (image);
        graph().paintReadout (g, editor->bands);
        for (int y = 9; y < 25; ++y)
            for (int x = 13; x < 300; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;
        return false;
    };
    hover (plot().getCentre());
    EXPECT_TRUE (draws());
    EXPECT_EQ (graph().cursorText (plot().getCentre()).fromLastOccurrenceOf ("   ", false, false), "0.00 dB");
    hover ({plot().getRight(), 100.0f});
    EXPECT_FALSE (draws());
    hover (plot().getCentre());
    leave();
    EXPECT_FALSE (draws());
}
} // namespace
