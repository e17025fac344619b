#include "EditorFixture.h"

#include "dsp/Design.h"
#include "editor/Theme.h"

#include <cmath>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Type;

class Graph : public EditorFixture
{
protected:
    juce::Rectangle<float> plot() { return graph().plot; }

    // Puts a band straight into the editor's snapshot, as the timer would after a host change.
    void put (int i, orveq::Band b) { editor->bands[(size_t) i] = b; }

    static orveq::Band band (Type type, double freq, double gain = 0.0, double q = 1.0, int slope = 12,
                             orveq::Place place = orveq::Place::stereo)
    {
        return {.freq = freq, .gain = gain, .q = q, .type = type, .slope = slope, .place = place};
    }

    void clearBands()
    {
        for (auto& b : editor->bands)
            b.used = false;
    }
};

TEST_F (Graph, PlotIsInsetByOnePixel)
{
    EXPECT_EQ (plot(), juce::Rectangle<float> (1.0f, 1.0f, 1090.0f, 484.0f));
    graph().setSize (1, 1);
    EXPECT_EQ (plot(), juce::Rectangle<float> (1.0f, 1.0f, 0.0f, 0.0f));
}

TEST_F (Graph, FrequencyAxisIsClampedAtBothEnds)
{
    const auto p = plot();
    EXPECT_FLOAT_EQ (graph().freqX (5.0), p.getX());
    EXPECT_FLOAT_EQ (graph().freqX (20.0), p.getX());
    EXPECT_NEAR (graph().freqX (20000.0), p.getRight(), 1e-3);
    EXPECT_NEAR (graph().freqX (96000.0), p.getRight(), 1e-3);
    EXPECT_NEAR (graph().freqX (632.455532), p.getCentreX(), 1e-3);
    EXPECT_DOUBLE_EQ (graph().xFreq (p.getX() - 50.0f), 20.0);
    EXPECT_NEAR (graph().xFreq (p.getRight() + 50.0f), 20000.0, 1e-6);
    for (const double hz : {20.0, 100.0, 1000.0, 12345.0})
        EXPECT_NEAR (graph().xFreq (graph().freqX (hz)), hz, hz * 1e-5);
}

TEST_F (Graph, GainAxisFollowsTheRange)
{
    const auto p = plot();
    for (int r = -1; r <= 5; ++r)
    {
        processor.range = r;
        const double span = ranges[std::clamp (r, 0, 4)];
        EXPECT_DOUBLE_EQ (graph().rangeDb(), span);
        EXPECT_FLOAT_EQ (graph().gainY (span), p.getY() + 18.0f);
        EXPECT_FLOAT_EQ (graph().gainY (-span), p.getBottom() - 18.0f);
        EXPECT_FLOAT_EQ (graph().gainY (0.0), p.getCentreY());
        EXPECT_NEAR (graph().yGain (p.getY()), span * (p.getHeight() / 2) / (p.getHeight() / 2 - 18), 1e-9);
    }
}

TEST_F (Graph, NodesSitWhereTheirShapeSaysSo)
{
    processor.range = 0; // +/-3 dB
    put (0, band (Type::bell, 1000.0, 24.0));
    put (1, band (Type::notch, 1000.0, 12.0));
    put (2, band (Type::bandPass, 1000.0, -12.0));
    put (3, band (Type::lowCut, 100.0, 0.0, 0.707, 12));
    put (4, band (Type::lowCut, 100.0, 0.0, 4.0, 24)); // resonant: at the 3 dB limit
    put (5, band (Type::highCut, 5000.0, 0.0, 1.5, 24));

    EXPECT_LT (graph().nodePos (0).y, plot().getY()); // far above the plot, not clamped
    for (const int notchOrPass : {1, 2})
        EXPECT_FLOAT_EQ (graph().nodePos (notchOrPass).y, graph().gainY (0.0));

    EXPECT_NEAR (graph().yGain (graph().nodePos (3).y), -3.01, 0.02);
    EXPECT_FLOAT_EQ (graph().nodePos (4).y, graph().gainY (3.0));
    const auto high = orveq::design (editor->bands[5], 48000.0);
    double m = 1.0;
    for (int k = 0; k < high.count; ++k)
        m *= std::abs (high.coeffs[(size_t) k].response (5000.0, 48000.0));
    EXPECT_NEAR (graph().yGain (graph().nodePos (5).y), std::clamp (20.0 * std::log10 (m), -3.0, 3.0), 1e-4);
}

TEST_F (Graph, CutNodesRiseWithQ)
{
    processor.range = 4;
    put (0, band (Type::highCut, 2000.0, 0.0, 0.707, 24));
    const float low = graph().nodePos (0).y;
    put (0, band (Type::highCut, 2000.0, 0.0, 2.0, 24));
    EXPECT_LT (graph().nodePos (0).y, low);
}

TEST_F (Graph, UnpreparedProcessorDrawsAt48k)
{
    editor.reset();
    EQProcessor fresh;
    EQEditor e (fresh);
    e.bands[0] = band (Type::highCut, 20000.0, 0.0, 0.707, 12);
    // At 48 kHz a 20 kHz cut keeps its frequency (at 44.1 kHz it would be held at 0.45 fs, below 20 kHz).
    EXPECT_NEAR (e.graph.yGain (e.graph.nodePos (0).y), -3.01, 0.02);
}

TEST_F (Graph, QHandlesSitAtTheBandEdges)
{
    put (0, band (Type::bell, 1000.0, 0.0, 0.707));
    const double bw = 2.0 / std::log (2.0) * std::asinh (1.0 / (2.0 * 0.707));
    EXPECT_NEAR (bw, 1.9, 0.01);
    EXPECT_FLOAT_EQ (graph().qHandleX (0, -1), graph().freqX (1000.0 * std::exp2 (-bw / 2)));
    EXPECT_FLOAT_EQ (graph().qHandleX (0, 1), graph().freqX (1000.0 * std::exp2 (bw / 2)));
    put (0, band (Type::bell, 18000.0, 0.0, 0.2));
    EXPECT_NEAR (graph().qHandleX (0, 1), plot().getRight(), 1e-3);
}

TEST_F (Graph, HitTestPrefersLowerIndexThenTheSelectedBand)
{
    clearBands();
    put (2, band (Type::bell, 1000.0, 0.0));
    put (5, band (Type::bell, 1000.0, 0.0));
    const auto p = graph().nodePos (2);
    EXPECT_EQ (graph().bandAt (p), 2);

    editor->selected = 5;
    EXPECT_EQ (graph().bandAt (p), 5); // tie: the selected band wins
    // Band 5 up to 3 px farther than band 2 still wins; beyond that band 2 does.
    put (5, band (Type::bell, graph().xFreq (p.x + 2.5f), 0.0));
    EXPECT_EQ (graph().bandAt (p), 5);
    put (5, band (Type::bell, graph().xFreq (p.x + 3.5f), 0.0));
    EXPECT_EQ (graph().bandAt (p), 2);

    // A later band strictly nearer than the selected one takes it.
    editor->selected = 2;
    put (5, band (Type::bell, 1000.0, 0.0));
    put (2, band (Type::bell, graph().xFreq (p.x - 1.0f), 0.0));
    EXPECT_EQ (graph().bandAt (p), 5);
}

TEST_F (Graph, HitRadiusAndSlack)
{
    clearBands();
    put (4, band (Type::bell, 1000.0, 0.0));
    const auto p = graph().nodePos (4) + juce::Point<float> (0.0f, 14.0f);
    EXPECT_EQ (graph().bandAt (p), -1);
    editor->selected = 4;
    EXPECT_EQ (graph().bandAt (p), 4);
    EXPECT_EQ (graph().bandAt (p + juce::Point<float> (0.0f, 2.5f)), -1);

    editor->bands[4].used = false;
    EXPECT_EQ (graph().bandAt (graph().nodePos (4)), -1);
    editor->bands[4].used = true;
    editor->bands[4].on = false; // off bands are still hit
    EXPECT_EQ (graph().bandAt (graph().nodePos (4)), 4);
}

// Curves -------------------------------------------------------------------------------

TEST_F (Graph, CurvesRebuildExactlyWhenAnInputChanged)
{
    put (0, band (Type::bell, 1000.0, 6.0));
    graph().updateCurves();
    const int built = graph().curves.rebuilds;
    graph().updateCurves();
    editor->selected = 0;
    graph().hoverBand = 0;
    graph().mouseOver = true;
    graph().updateCurves();
    EXPECT_EQ (graph().curves.rebuilds, built);

    int expected = built;
    const std::function<void()> changes[]{
        [&] { editor->bands[0].on = false; }, [&] { editor->bands[7].q = 2.0; }, // an unused band's field counts too
        [&] { editor->bands[0].gain = 6.5; }, [&] { processor.range = 3; },
        [&] { graph().setSize (800, 400); },  [&] { setRate (44100.0); },
    };
    for (const auto& change : changes)
    {
        change();
        graph().updateCurves();
        EXPECT_EQ (graph().curves.rebuilds, ++expected);
        graph().updateCurves();
        EXPECT_EQ (graph().curves.rebuilds, expected);
    }
}

// The total's level at a frequency, read back from the path's y at that column.
double levelAt (GraphView& g, const juce::Path& path, double hz)
{
    const float x = std::round (g.freqX (hz) - g.plot.getX()) + g.plot.getX();
    juce::Path::Iterator it (path);
    while (it.next())
        if (std::abs (it.x1 - x) < 0.01f)
            return g.yGain (it.y1);
    return NAN;
}

TEST_F (Graph, TotalsSumByPlacement)
{
    processor.range = 4;
    clearBands();
    struct Case
    {
        orveq::Place a, b;
        double solid, dashed;
    };
    using orveq::Place;
    for (const auto& c : {Case{Place::mid, Place::side, 6.0, 6.0}, Case{Place::stereo, Place::stereo, 12.0, 12.0},
                          Case{Place::left, Place::mid, 12.0, 0.0}, Case{Place::right, Place::side, 0.0, 12.0}})
    {
        put (0, band (Type::bell, 1000.0, 6.0, 1.0, 12, c.a));
        put (1, band (Type::bell, 1000.0, 6.0, 1.0, 12, c.b));
        graph().updateCurves();
        EXPECT_NEAR (levelAt (graph(), graph().curves.solid, 1000.0), c.solid, 0.05);
        EXPECT_NEAR (levelAt (graph(), graph().curves.dashed, 1000.0), c.dashed, 0.05);
    }
}

TEST_F (Graph, SwitchedOffBandKeepsItsShapeButNotTheTotals)
{
    processor.range = 4;
    clearBands();
    put (0, band (Type::bell, 1000.0, 12.0));
    editor->bands[0].on = false;
    graph().updateCurves();
    EXPECT_NEAR (levelAt (graph(), graph().curves.solid, 1000.0), 0.0, 1e-4);
    EXPECT_NEAR (levelAt (graph(), graph().curves.dashed, 1000.0), 0.0, 1e-4);
    EXPECT_FALSE (graph().curves.lines[0].isEmpty());
    EXPECT_TRUE (graph().curves.lines[1].isEmpty());
}

TEST_F (Graph, DashedNeededOnlyForUsedSideOrRightBands)
{
    using orveq::Place;
    clearBands();
    put (3, band (Type::bell, 500.0, 3.0, 1.0, 12, Place::side));
    editor->bands[3].used = false;
    graph().updateCurves();
    EXPECT_FALSE (graph().curves.needsDashed);
    editor->bands[3].used = true;
    editor->bands[3].on = false;
    graph().updateCurves();
    EXPECT_TRUE (graph().curves.needsDashed);
    editor->bands[3].place = Place::mid;
    graph().updateCurves();
    EXPECT_FALSE (graph().curves.needsDashed);
}

TEST_F (Graph, CurvesStayWithinFourPixelsOfThePlot)
{
    processor.range = 0;
    clearBands();
    put (0, band (Type::lowCut, 2000.0, 0.0, 0.707, 48));
    put (1, band (Type::bell, 300.0, 24.0, 1.0));
    graph().updateCurves();
    const auto& c = graph().curves;
    EXPECT_FLOAT_EQ (c.lines[0].getBounds().getBottom(), plot().getBottom() + 4.0f);
    EXPECT_FLOAT_EQ (c.lines[1].getBounds().getY(), plot().getY() - 4.0f);
    EXPECT_FLOAT_EQ (c.solid.getBounds().getBottom(), plot().getBottom() + 4.0f);
    EXPECT_GE (c.solid.getBounds().getY(), plot().getY() - 4.0f);
}

TEST_F (Graph, CurvesRunFlatAboveTheCappedFrequency)
{
    clearBands();
    put (0, band (Type::highShelf, 12000.0, 6.0, 0.7));
    struct Case
    {
        double rate;
        bool flat;
    };
    for (const auto& c : {Case{32000.0, true}, Case{44100.0, false}})
    {
        setRate (c.rate);
        graph().updateCurves();
        const double at16k = levelAt (graph(), graph().curves.solid, 16500.0);
        const double at19k = levelAt (graph(), graph().curves.solid, 19000.0);
        if (c.flat)
            EXPECT_DOUBLE_EQ (at16k, at19k);
        else
            EXPECT_NE (at16k, at19k);
    }
}

TEST_F (Graph, NarrowPlotStillHasTwoPoints)
{
    graph().setSize (2, 300);
    graph().updateCurves();
    EXPECT_EQ (graph().plot.getWidth(), 0.0f);
    int points = 0;
    for (juce::Path::Iterator it (graph().curves.solid); it.next();)
        ++points;
    EXPECT_EQ (points, 2);
}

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
    };
    const Case cases[]{
        {band (Type::bell, 1000.0, 3.0, 1.0), {"1.00 kHz   B5 +21c", "+3.00 dB", "Q 1.00"}},
        {band (Type::highCut, 1000.0, 0.0, 0.707, 24, Place::side),
         {"1.00 kHz   B5 +21c", "24 dB/oct   Q 0.71", "Side"}},
        {band (Type::lowCut, 1000.0, 0.0, 0.707, 6), {"1.00 kHz   B5 +21c", "6 dB/oct"}},
        {band (Type::notch, 1000.0, 0.0, 4.0, 12, Place::left), {"1.00 kHz   B5 +21c", "Q 4.00", "Left"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (graph().readoutLines (c.band), c.lines);
}

TEST_F (Readout, BoxBesideTheNodeFlipsAtTheEdges)
{
    clearBands();
    processor.range = 2;
    put (0, band (Type::bell, 1000.0, 3.0, 1.0));
    graph().hoverBand = 0;
    auto p = graph().nodePos (0).toInt();
    auto b = box (0);
    EXPECT_NEAR (b.getX(), p.x + 16, 1);
    EXPECT_NEAR (b.getBottom(), p.y - 10, 1);
    EXPECT_NEAR (b.getWidth(), 150, 1);
    EXPECT_NEAR (b.getHeight(), 64, 1);

    put (0, band (Type::bell, 15000.0, 11.0, 1.0)); // near the top right corner
    p = graph().nodePos (0).toInt();
    b = box (0);
    EXPECT_NEAR (b.getRight(), p.x - 16, 1);
    EXPECT_NEAR (b.getY(), p.y + 14, 1);

    // A dragged band keeps its box, the hovered one does not matter.
    graph().hoverBand = -1;
    graph().dragBand = 0;
    EXPECT_FALSE (box (0).isEmpty());
    graph().dragBand = -1;
    EXPECT_TRUE (box (0).isEmpty());

    // Removed while the pointer rests on its node.
    graph().hoverBand = 0;
    editor->bands[0].used = false;
    EXPECT_TRUE (box (0).isEmpty());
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
    graph().mouseOver = true;
    graph().mousePos = graph().plot.getCentre();
    EXPECT_TRUE (draws());
    EXPECT_EQ (graph().cursorText (graph().plot.getCentre()).fromLastOccurrenceOf ("   ", false, false), "0.00 dB");
    graph().mousePos = {graph().plot.getRight(), 100.0f};
    EXPECT_FALSE (draws());
    graph().mousePos = graph().plot.getCentre();
    graph().mouseOver = false;
    EXPECT_FALSE (draws());
}
} // namespace
