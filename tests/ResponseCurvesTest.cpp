/*
 * Checks the response curves held by the graph: one set of shapes for each band plus a solid and a
 * dashed total. A test edits the editor's bands or the processor through the fixture, calls
 * updateCurves() and then reads responseCurves(), so a check made before that call would see the
 * former curves. Correctness is judged against a ResponseCurves built from nothing, economy by the
 * rebuilds counter, and levels by turning path points back into decibels with levelAt().
 */
#include "GraphFixture.h"

#include "dsp/Design.h"
#include "editor/Theme.h"

#include <cmath>
#include <random>

namespace
{
// The constant exists for its initialiser, which registers the environment before main() runs;
// GoogleTest takes ownership and deletes it.
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Type;

// Only the bands whose settings or live offset changed are worked out again; what the display
// then holds must be what a rebuild from nothing gives.
TEST_F (Graph, CurvesUpdatedBandByBandMatchAFreshRebuild)
{
    // The fixed seed gives the same edits on each run with a given standard library, so the step
    // number in a failure can be replayed.
    std::mt19937 rng (5);
    const auto pick = [&] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    for (int step = 0; step < 60; ++step)
    {
        auto& b = editor->bands[(size_t) pick (12)];
        auto& offset = editor->offsets[(size_t) pick (12)];
        switch (pick (6))
        {
            case 0:
                // Frequencies step by octaves from 30 to 7680 Hz, gains run from -12 to 12 in
                // whole steps, and the last argument from 0.5 to 3.5.
                b = band (static_cast<Type> (pick (8)), 30.0 * std::pow (2.0, pick (9)), pick (25) - 12.0,
                          0.5 + pick (4));
                break;
            case 1:
                b.used = ! b.used;
                break;
            case 2:
                b.on = ! b.on;
                break;
            case 3:
                b.place = static_cast<orveq::Place> (pick (5));
                break;
            case 4:
                // One pick in three returns the offset to exactly 0; the others lie between -12
                // and 12 in half steps.
                offset = pick (3) == 0 ? 0.0 : pick (49) / 2.0 - 12.0;
                break;
            default:
                b.gain = pick (25) - 12.0;
                break;
        }
        graph().updateCurves();
        ResponseCurves fresh;
        fresh.update (editor->bands, graph().mapping(), editor->offsets);
        const auto& kept = graph().responseCurves();
        for (size_t i = 0; i < orveq::numBands; ++i)
        {
            // The numbers of an unused band are not compared, but its paths below still are, so a
            // band that goes out of use must not leave its old shape behind.
            if (kept.bands[i].used)
            {
                // Compared without tolerance, since an update of one band has to arrive at the
                // same numbers as the full calculation.
                EXPECT_EQ (kept.response[i], fresh.response[i]) << "step " << step << " band " << i;
                EXPECT_EQ (kept.heard[i], fresh.heard[i]) << "step " << step << " band " << i;
            }
            EXPECT_EQ (kept.fills[i].getBounds(), fresh.fills[i].getBounds()) << "step " << step << " band " << i;
            EXPECT_EQ (kept.live[i].getBounds(), fresh.live[i].getBounds()) << "step " << step << " band " << i;
        }
        EXPECT_EQ (kept.solid.getBounds(), fresh.solid.getBounds()) << "step " << step;
        EXPECT_EQ (kept.dashed.getBounds(), fresh.dashed.getBounds()) << "step " << step;
        EXPECT_EQ (kept.needsDashed, fresh.needsDashed) << "step " << step;
    }
}

TEST_F (Graph, CurvesRebuildExactlyWhenAnInputChanged)
{
    ASSERT_EQ (add (Type::bell, 1000.0, 6.0), 0);
    graph().updateCurves();
    const int built = graph().responseCurves().rebuilds;
    graph().updateCurves();
    editor->selection.select (0);
    hover (node (0));
    graph().updateCurves();
    // Neither a repeated call nor a new selection or hovered node is an input of the curves, so
    // the count must not move.
    EXPECT_EQ (graph().responseCurves().rebuilds, built);

    int expected = built;
    const std::function<void()> changes[]{
        [&] { editor->bands[0].on = false; }, [&] { editor->bands[7].q = 2.0; }, // an unused band's field counts too
        [&] { editor->bands[0].gain = 6.5; }, [&] { processor.range = 3; },
        [&] { graph().setSize (800, 400); },  [&] { setRate (44100.0); },
    };
    // The changes pile up on one another. Each must add exactly one rebuild, and the second
    // updateCurves() none, so six changes end at built + 6.
    for (const auto& change : changes)
    {
        change();
        graph().updateCurves();
        EXPECT_EQ (graph().responseCurves().rebuilds, ++expected);
        graph().updateCurves();
        EXPECT_EQ (graph().responseCurves().rebuilds, expected);
    }
}

// The total's level at a frequency, read back from the path's y at that column.
double levelAt (GraphView& g, const juce::Path& path, double hz)
{
    // Points are sought at whole-pixel distances from the plot's left edge. With the edge at 10.5
    // and the frequency at 100.2, the distance 89.7 rounds to 90 and the column sought is 100.5.
    const float x = std::round (g.mapping().freqX (hz) - g.plotArea().getX()) + g.plotArea().getX();
    juce::Path::Iterator it (path);
    while (it.next())
        if (std::abs (it.x1 - x) < 0.01f)
            return g.mapping().yGain (it.y1);
    // Without a point at that column the result is NaN, which EXPECT_NEAR rejects whatever its
    // tolerance.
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
    // Mid and left bands count in the solid total, side and right bands in the dashed one, and
    // stereo bands in both. Left with mid therefore gives 6 + 6 = 12 solid and 0 dashed.
    for (const auto& c : {Case{Place::mid, Place::side, 6.0, 6.0}, Case{Place::stereo, Place::stereo, 12.0, 12.0},
                          Case{Place::left, Place::mid, 12.0, 0.0}, Case{Place::right, Place::side, 0.0, 12.0}})
    {
        put (0, band (Type::bell, 1000.0, 6.0, 1.0, 12, c.a));
        put (1, band (Type::bell, 1000.0, 6.0, 1.0, 12, c.b));
        graph().updateCurves();
        EXPECT_NEAR (levelAt (graph(), graph().responseCurves().solid, 1000.0), c.solid, 0.05);
        EXPECT_NEAR (levelAt (graph(), graph().responseCurves().dashed, 1000.0), c.dashed, 0.05);
    }
}

TEST_F (Graph, SwitchedOffBandKeepsItsShapeButNotTheTotals)
{
    processor.range = 4;
    clearBands();
    put (0, band (Type::bell, 1000.0, 12.0));
    editor->bands[0].on = false;
    graph().updateCurves();
    EXPECT_NEAR (levelAt (graph(), graph().responseCurves().solid, 1000.0), 0.0, 1e-4);
    EXPECT_NEAR (levelAt (graph(), graph().responseCurves().dashed, 1000.0), 0.0, 1e-4);
    EXPECT_FALSE (graph().responseCurves().lines[0].isEmpty());
    EXPECT_TRUE (graph().responseCurves().lines[1].isEmpty());
}

TEST_F (Graph, DashedNeededOnlyForUsedSideOrRightBands)
{
    using orveq::Place;
    clearBands();
    put (3, band (Type::bell, 500.0, 3.0, 1.0, 12, Place::side));
    editor->bands[3].used = false;
    graph().updateCurves();
    EXPECT_FALSE (graph().responseCurves().needsDashed);
    // Being used is what counts, not being switched on: a side band that is off still asks for the
    // dashed curve.
    editor->bands[3].used = true;
    editor->bands[3].on = false;
    graph().updateCurves();
    EXPECT_TRUE (graph().responseCurves().needsDashed);
    editor->bands[3].place = Place::mid;
    graph().updateCurves();
    EXPECT_FALSE (graph().responseCurves().needsDashed);
}

TEST_F (Graph, CurvesStayWithinFourPixelsOfThePlot)
{
    processor.range = 0;
    clearBands();
    put (0, band (Type::lowCut, 2000.0, 0.0, 0.707, 48));
    put (1, band (Type::bell, 300.0, 24.0, 1.0));
    graph().updateCurves();
    const auto& c = graph().responseCurves();
    EXPECT_FLOAT_EQ (c.lines[0].getBounds().getBottom(), plot().getBottom() + 4.0f);
    EXPECT_FLOAT_EQ (c.lines[1].getBounds().getY(), plot().getY() - 4.0f);
    EXPECT_FLOAT_EQ (c.solid.getBounds().getBottom(), plot().getBottom() + 4.0f);
    // The low cut at 2000 Hz also pulls down the bell at 300 Hz, so the total is held to the upper
    // limit but need not touch it.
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
    // At 32000 Hz half the rate is 16000, below both frequencies read, so the levels must be
    // equal. At 44100 Hz it is 22050, above both, and the shelf is still changing between them.
    for (const auto& c : {Case{32000.0, true}, Case{44100.0, false}})
    {
        setRate (c.rate);
        graph().updateCurves();
        const double at16k = levelAt (graph(), graph().responseCurves().solid, 16500.0);
        const double at19k = levelAt (graph(), graph().responseCurves().solid, 19000.0);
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
    // Two pixels of width leave the plot none at all, yet the path must keep a start and an end.
    EXPECT_EQ (graph().plotArea().getWidth(), 0.0f);
    int points = 0;
    for (juce::Path::Iterator it (graph().responseCurves().solid); it.next();)
        ++points;
    EXPECT_EQ (points, 2);
}
} // namespace
