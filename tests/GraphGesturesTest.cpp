#include "GraphRig.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using namespace graphrig;
constexpr double unchanged = std::numeric_limits<double>::quiet_NaN();

// A bell's bandwidth in octaves for a Q, and the Q that a bandwidth gives within the graph's limits.
double octaves (double q)
{
    return 2.0 / std::log (2.0) * std::asinh (1.0 / (2.0 * q));
}

double qFor (double bandwidth)
{
    return std::clamp (1.0 / (2.0 * std::sinh (std::max (bandwidth, 0.02) * std::log (2.0) / 2.0)), 0.1, 40.0);
}

// Host gestures -------------------------------------------------------------------------------

TEST (GraphInteraction, NodeDragHoldsFreqAndGainGesturesFromPressToRelease)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 3.0);
    const auto node = rig.node (0);

    rig.press (node);
    const HostLog::Counts both = once (0, {"freq", "gain"});
    EXPECT_EQ (rig.host.opened, both);
    EXPECT_EQ (rig.host.open.size(), 2u);

    for (const float dx : {10.0f, 20.0f, 30.0f})
        rig.moveTo (node + Point (dx, dx));
    EXPECT_EQ (rig.host.opened, both);
    EXPECT_TRUE (rig.host.closed.empty());
    EXPECT_EQ (rig.host.written, (HostLog::Counts{{"b0freq", 3}, {"b0gain", 3}}));

    rig.release (node + Point (30.0f, 30.0f));
    rig.host.expectSettled();
    EXPECT_EQ (rig.graph.gestures.draggedBand(), -1);
}

TEST (GraphInteraction, QHandleDragHoldsOneQGesture)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 0.0);
    rig.editor.selection.select (0);
    const auto handle = rig.handle (0, 1);

    rig.press (handle);
    EXPECT_EQ (rig.host.opened, once (0, {"q"}));
    rig.moveTo (handle + Point (15.0f, 0.0f));
    rig.moveTo (handle + Point (30.0f, 0.0f));
    EXPECT_TRUE (rig.host.closed.empty());
    EXPECT_EQ (rig.host.written, (HostLog::Counts{{"b0q", 2}}));

    rig.release (handle + Point (30.0f, 0.0f));
    rig.host.expectSettled();
}

TEST (GraphInteraction, EveryWheelStepIsAGestureOfItsOwn)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 0.0);
    for (int step = 1; step <= 3; ++step)
    {
        rig.wheel (rig.node (0), 0.1f);
        EXPECT_TRUE (rig.host.open.empty());
        EXPECT_EQ (rig.host.opened, (HostLog::Counts{{"b0q", step}}));
    }
    rig.host.expectSettled();
}

TEST (GraphInteraction, DoubleClickLeavesNoGestureOpen)
{
    struct Case
    {
        const char* what;
        std::function<Point (const Rig&)> at;
        HostLog::Counts gestures;
        bool removes;
    };
    auto created = once (1, {"type", "freq", "gain", "q", "slope", "place", "on", "dyn", "thresh", "range", "attack",
                             "release", "key", "used"});
    auto onHandle = created;
    onHandle["b0q"] = 2;
    const Case cases[]{
        {"on a node", [] (const Rig& r) { return r.node (0); }, {{"b0freq", 2}, {"b0gain", 2}, {"b0used", 1}}, true},
        {"on a Q handle", [] (const Rig& r) { return r.handle (0, -1); }, onHandle, false},
        {"on empty space", [] (const Rig& r) { return r.at (5000.0, -8.0); }, created, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.add (Type::bell, 1000.0, 3.0);
        rig.editor.selection.select (0);

        rig.doubleClick (c.at (rig));
        EXPECT_EQ (rig.host.opened, c.gestures);
        rig.host.expectSettled();
        EXPECT_EQ (rig.graph.gestures.draggedBand(), -1);
        EXPECT_EQ (rig.band (0).used, ! c.removes);
        EXPECT_EQ (rig.band (1).used, ! c.removes);
        EXPECT_EQ (rig.editor.selection.band(), c.removes ? -1 : 1);
    }
}

// Double-click effects ------------------------------------------------------------------------

TEST (GraphInteraction, DoubleClickOnEmptySpaceAddsABandShapedByWhereItLands)
{
    // The first pointer x at which the display reads above hz (or reaches it, when inclusive).
    const auto firstX = [] (const GraphView& g, double hz, bool inclusive)
    {
        const auto reached = [&] (float x)
        { return inclusive ? g.mapping().xFreq (x) >= hz : g.mapping().xFreq (x) > hz; };
        float x = g.mapping().freqX (hz);
        while (reached (x))
            x -= 0.01f;
        while (! reached (x))
            x = std::nextafter (x, std::numeric_limits<float>::infinity());
        return x;
    };
    const auto before = [] (float x) { return std::nextafter (x, -std::numeric_limits<float>::infinity()); };

    struct Case
    {
        const char* what;
        int range;
        std::function<Point (const GraphView&)> at;
        Type type;
    };
    const Case cases[]{
        {"30 Hz", 2, [] (const GraphView& g) { return Point (g.mapping().freqX (30.0), g.mapping().gainY (6.0)); },
         Type::lowCut},
        {"just below 40 Hz", 2,
         [&] (const GraphView& g) { return Point (before (firstX (g, 40.0, true)), g.mapping().gainY (6.0)); },
         Type::lowCut},
        {"40 Hz", 2, [&] (const GraphView& g) { return Point (firstX (g, 40.0, true), g.mapping().gainY (6.0)); },
         Type::bell},
        {"1 kHz", 2, [] (const GraphView& g) { return Point (g.mapping().freqX (1000.0), g.mapping().gainY (-7.5)); },
         Type::bell},
        {"14 kHz", 2,
         [&] (const GraphView& g) { return Point (before (firstX (g, 14000.0, false)), g.mapping().gainY (6.0)); },
         Type::bell},
        {"just above 14 kHz", 2,
         [&] (const GraphView& g) { return Point (firstX (g, 14000.0, false), g.mapping().gainY (6.0)); },
         Type::highCut},
        {"15 kHz", 2, [] (const GraphView& g) { return Point (g.mapping().freqX (15000.0), g.mapping().gainY (6.0)); },
         Type::highCut},
        {"top edge at +-30 dB", 4,
         [] (const GraphView& g) { return Point (g.mapping().freqX (1000.0), g.plotArea().getY()); }, Type::bell},
        {"bottom edge at +-30 dB", 4,
         [] (const GraphView& g) { return Point (g.mapping().freqX (1000.0), g.plotArea().getBottom()); }, Type::bell},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.processor.range = c.range;
        const auto p = c.at (rig.graph);
        rig.doubleClick (p);

        EXPECT_EQ (rig.editor.selection.band(), 0);
        EXPECT_EQ (rig.editor.bands, rig.processor.settings()); // the new node is there before the next tick
        const auto band = rig.band (0);
        ASSERT_TRUE (band.used);
        EXPECT_EQ (band.type, c.type);
        EXPECT_TRUE (band.on);
        const bool bell = c.type == Type::bell;
        rig.expectStored (0, "freq", rig.graph.mapping().xFreq (p.x));
        rig.expectStored (0, "gain", bell ? std::clamp (rig.graph.mapping().yGain (p.y), -24.0, 24.0) : 0.0);
        rig.expectStored (0, "q", bell ? 1.0 : 0.707);
        EXPECT_EQ (band.slope, bell ? 12 : 24);
    }
}

TEST (GraphInteraction, DoubleClickWithAllTwelveBandsInUseChangesNothing)
{
    Rig rig;
    for (int i = 0; i < orveq::numBands; ++i)
        rig.add (Type::bell, orveq::defaultFreq (i), 0.0);
    const auto bands = rig.processor.settings();
    const auto empty = rig.at (1000.0, 9.0);
    ASSERT_EQ (rig.graph.mapping().bandAt (rig.editor.bands, rig.editor.selection.band(), empty), -1);

    rig.doubleClick (empty);
    EXPECT_EQ (rig.processor.settings(), bands);
    EXPECT_TRUE (rig.host.written.empty());
    EXPECT_TRUE (rig.host.opened.empty());
    EXPECT_EQ (rig.editor.selection.band(), -1);
}

// Drags ---------------------------------------------------------------------------------------

TEST (GraphInteraction, NodeDragIsRelativeToWhereThePressLanded)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 3.0);
    const auto start = rig.band (0);
    const auto grab = rig.node (0) + Point (5.0f, -4.0f);

    rig.press (grab);
    rig.moveTo (grab);
    rig.expectStored (0, "freq", start.freq); // no jump to the pointer
    rig.expectStored (0, "gain", start.gain);

    rig.moveTo (grab + Point (65.0f, 36.0f));
    rig.release (grab + Point (65.0f, 36.0f));
    rig.expectStored (0, "freq", rig.graph.mapping().xFreq (rig.graph.mapping().freqX (start.freq) + 65.0f));
    rig.expectStored (0, "gain", rig.graph.mapping().yGain (rig.graph.mapping().gainY (start.gain) + 36.0f));
    EXPECT_EQ (rig.editor.selection.band(), 0);
}

TEST (GraphInteraction, ShiftDragMovesATenthAsFar)
{
    struct Case
    {
        const char* what;
        Point move;
        int mods;
    };
    for (const auto& c : {Case{"plain", {10.0f, -5.0f}, left}, Case{"with Shift", {100.0f, -50.0f}, left | shift}})
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.add (Type::bell, 1000.0, 3.0);
        const auto start = rig.band (0);
        rig.drag (rig.node (0), rig.node (0) + c.move, c.mods);
        rig.expectStored (0, "freq", rig.graph.mapping().xFreq (rig.graph.mapping().freqX (start.freq) + 10.0f));
        rig.expectStored (0, "gain", rig.graph.mapping().yGain (rig.graph.mapping().gainY (start.gain) - 5.0f));
    }
}

TEST (GraphInteraction, NodeDragsStopAtTheGraphEditLimits)
{
    struct Case
    {
        const char* what;
        int range;
        std::function<Point (const GraphView&, Point)> to;
        double freq, gain;
    };
    const Case cases[]{
        {"left of the plot", 2, [] (const GraphView& g, Point n) { return Point (g.plotArea().getX() - 100.0f, n.y); },
         20.0, unchanged},
        {"right of the plot", 2,
         [] (const GraphView& g, Point n) { return Point (g.plotArea().getRight() + 100.0f, n.y); }, 20000.0,
         unchanged},
        {"5 dB with +-3 dB shown", 0, [] (const GraphView& g, Point n) { return Point (n.x, g.mapping().gainY (5.0)); },
         unchanged, 5.0},
        {"top edge with +-30 dB shown", 4,
         [] (const GraphView& g, Point n) { return Point (n.x, g.plotArea().getY()); }, unchanged, 24.0},
        {"bottom edge with +-30 dB shown", 4,
         [] (const GraphView& g, Point n) { return Point (n.x, g.plotArea().getBottom()); }, unchanged, -24.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.processor.range = c.range;
        rig.add (Type::bell, 1000.0, 2.0);
        const auto start = rig.band (0);
        rig.drag (rig.node (0), c.to (rig.graph, rig.node (0)));
        rig.expectStored (0, "freq", std::isnan (c.freq) ? start.freq : c.freq);
        rig.expectStored (0, "gain", std::isnan (c.gain) ? start.gain : c.gain);
    }
}

TEST (GraphInteraction, OnlyGainShapesFollowVerticalMoves)
{
    struct Case
    {
        Type type;
        bool movesGain;
    };
    for (const auto& c :
         {Case{Type::bell, true}, Case{Type::lowShelf, true}, Case{Type::highShelf, true}, Case{Type::tiltShelf, true},
          Case{Type::lowCut, false}, Case{Type::highCut, false}, Case{Type::notch, false}, Case{Type::bandPass, false}})
    {
        SCOPED_TRACE (orveq::typeName (c.type));
        Rig rig;
        rig.add (c.type, 1000.0, 0.0);
        rig.processor.setBand (0, Field::gain, 5.0f); // a stored gain, also where it has no effect
        rig.editor.refresh();
        rig.host.clear();
        const auto start = rig.band (0);

        rig.drag (rig.node (0), rig.node (0) + Point (40.0f, -30.0f));
        rig.expectStored (0, "freq", rig.graph.mapping().xFreq (rig.graph.mapping().freqX (start.freq) + 40.0f));
        rig.expectStored (0, "gain",
                          c.movesGain ? rig.graph.mapping().yGain (rig.graph.mapping().gainY (start.gain) - 30.0f)
                                      : start.gain);
        EXPECT_EQ (rig.host.opened, once (0, {"freq", "gain"}));
        EXPECT_EQ (rig.host.written.count ("b0gain"), c.movesGain ? 1u : 0u);
        rig.host.expectSettled();
    }
}

TEST (GraphInteraction, QHandleDragSetsTheBandwidthTwiceThePointersDistance)
{
    struct Case
    {
        const char* what;
        Type type;
        int side;
        double octavesFromCentre; // where the pointer lets go
        int mods;
    };
    const Case cases[]{
        {"right handle out to half an octave", Type::bell, 1, 0.5, left},
        {"left handle out to an octave", Type::bell, -1, -1.0, left},
        {"left handle across the node", Type::bell, -1, 0.25, left},
        {"notch narrowed", Type::notch, 1, 0.1, left},
        {"band pass widened", Type::bandPass, -1, -2.0, left},
        {"onto the node", Type::bell, 1, 0.0, left},
        {"to the left edge", Type::bell, 1, -12.0, left},
        {"with Shift", Type::bell, 1, 2.0, left | shift},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.add (c.type, 1000.0, 0.0);
        rig.editor.selection.select (0);
        const auto start = rig.band (0);
        const auto from = rig.handle (0, c.side);
        const auto to = Point (rig.graph.mapping().freqX (start.freq * std::exp2 (c.octavesFromCentre)), from.y);
        rig.drag (from, to, c.mods);

        double bandwidth = 2.0 * std::abs (std::log2 (rig.graph.mapping().xFreq (to.x) / start.freq));
        if ((c.mods & shift) != 0)
            bandwidth = octaves (start.q) + (bandwidth - octaves (start.q)) * 0.1;
        rig.expectStored (0, "q", qFor (bandwidth));
        rig.expectStored (0, "freq", start.freq);
        EXPECT_EQ (rig.host.opened, once (0, {"q"}));
    }
}

TEST (GraphInteraction, AltClickSwitchesTheBandWithoutStartingADrag)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 3.0);
    const auto start = rig.band (0);
    const auto node = rig.node (0);

    rig.press (node, left | alt);
    EXPECT_FALSE (rig.band (0).on);
    EXPECT_EQ (rig.editor.selection.band(), 0);
    rig.moveTo (node + Point (50.0f, 40.0f));
    rig.release (node + Point (50.0f, 40.0f));
    EXPECT_EQ (rig.band (0).freq, start.freq);
    EXPECT_EQ (rig.band (0).gain, start.gain);
    EXPECT_EQ (rig.host.opened, once (0, {"on"}));
    rig.host.expectSettled();

    rig.click (node, left | alt);
    EXPECT_TRUE (rig.band (0).on);
}

// Wheel ---------------------------------------------------------------------------------------

TEST (GraphInteraction, WheelScalesQOfTheBandUnderThePointerOrTheSelectedOne)
{
    struct Case
    {
        const char* what;
        int selectedBefore;
        int over; // band whose node is under the pointer, -1 for empty space
        float deltaY;
        int mods;
        int changes; // band whose Q changes, -1 for none
    };
    const Case cases[]{
        {"over a node", -1, 0, 0.1f, 0, 0},
        {"over another band's node", 0, 1, -0.2f, 0, 1},
        {"over empty space with a selection", 1, -1, 0.25f, 0, 1},
        {"with Shift", 0, -1, 0.5f, shift, 0},
        {"over empty space without a selection", -1, -1, 0.3f, 0, -1},
        {"beyond the narrowest Q", -1, 0, 2.0f, 0, 0},
        {"beyond the widest Q", -1, 1, -2.0f, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.add (Type::bell, 1000.0, 3.0, 1.0);
        rig.add (Type::bell, 200.0, -3.0, 2.0);
        rig.editor.selection.select (c.selectedBefore);
        const auto start = rig.processor.settings();

        rig.wheel (c.over >= 0 ? rig.node (c.over) : rig.at (5000.0, -8.0), c.deltaY, c.mods);
        for (int i = 0; i < 2; ++i)
        {
            const double factor = i == c.changes ? std::exp (c.deltaY * ((c.mods & shift) != 0 ? 0.3 : 3.0)) : 1.0;
            rig.expectStored (i, "q", std::clamp (start[(size_t) i].q * factor, 0.1, 40.0));
        }
        EXPECT_EQ (rig.editor.selection.band(), c.changes >= 0 ? c.changes : c.selectedBefore);
        EXPECT_EQ (rig.host.opened, c.changes >= 0 ? once (c.changes, {"q"}) : HostLog::Counts{});
    }
}

// Band menu -----------------------------------------------------------------------------------

TEST (GraphInteraction, MenuChoicesWriteTheirIndex)
{
    struct Choice
    {
        int firstId;
        int count;
        const char* suffix;
    };
    Rig rig;
    rig.add (Type::bell, 1000.0, 0.0);
    for (const auto& choice : {Choice{100, 8, "type"}, Choice{200, 6, "slope"}, Choice{300, 5, "place"}})
        for (int i = choice.count - 1; i >= 0; --i) // downwards, so that every item changes the value
        {
            SCOPED_TRACE (choice.firstId + i);
            rig.host.clear();
            rig.graph.gestures.applyBandMenu (0, choice.firstId + i);
            EXPECT_EQ (rig.processor.apvts.getRawParameterValue ("b0" + juce::String (choice.suffix))->load(),
                       static_cast<float> (i));
            EXPECT_EQ (rig.host.opened, once (0, {choice.suffix}));
            rig.host.expectSettled();
        }
    EXPECT_EQ (rig.band (0).slope, orveq::slopes[0]);
}

TEST (GraphInteraction, MenuSwitchesSolosAndRemoves)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 0.0);
    rig.add (Type::bell, 200.0, 0.0);
    rig.editor.selection.select (1);

    rig.graph.gestures.applyBandMenu (0, 1);
    EXPECT_FALSE (rig.band (0).on);
    rig.graph.gestures.applyBandMenu (0, 1);
    EXPECT_TRUE (rig.band (0).on);
    EXPECT_EQ (rig.host.opened, (HostLog::Counts{{"b0on", 2}}));
    rig.host.clear();

    rig.graph.gestures.applyBandMenu (0, 4);
    EXPECT_TRUE (rig.processor.dynamics()[0].on);
    rig.graph.gestures.applyBandMenu (0, 4);
    EXPECT_FALSE (rig.processor.dynamics()[0].on);
    EXPECT_EQ (rig.host.opened, (HostLog::Counts{{"b0dyn", 2}}));
    rig.host.clear();

    struct Solo
    {
        int before, after;
    };
    for (const auto& s : {Solo{-1, 0}, Solo{0, -1}, Solo{1, 0}})
    {
        rig.processor.solo = s.before;
        rig.graph.gestures.applyBandMenu (0, 2);
        EXPECT_EQ (rig.processor.solo.load(), s.after) << "solo before " << s.before;
    }
    EXPECT_EQ (rig.editor.selection.band(), 1); // soloing selects nothing
    EXPECT_TRUE (rig.host.written.empty());

    const auto bands = rig.processor.settings();
    rig.graph.gestures.applyBandMenu (0, 0); // dismissed
    EXPECT_EQ (rig.processor.settings(), bands);
    EXPECT_EQ (rig.processor.solo.load(), 0);
    EXPECT_EQ (rig.editor.selection.band(), 1);

    rig.graph.gestures.applyBandMenu (0, 3);
    EXPECT_FALSE (rig.band (0).used);
    EXPECT_EQ (rig.processor.solo.load(), -1);
    EXPECT_EQ (rig.editor.selection.band(), -1);
    EXPECT_EQ (rig.host.opened, once (0, {"used"}));
    rig.host.expectSettled();
}

// Selection and hover -------------------------------------------------------------------------

TEST (GraphInteraction, SelectingGesturesEndAnotherBandsSolo)
{
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> act;
        int selects;
    };
    const Case cases[]{
        {"press on a node", [] (Rig& r) { r.click (r.node (1)); }, 1},
        {"Alt-click on a node", [] (Rig& r) { r.click (r.node (1), left | alt); }, 1},
        {"wheel over a node", [] (Rig& r) { r.wheel (r.node (1), 0.1f); }, 1},
        {"adding a band", [] (Rig& r) { r.graph.gestures.createBandAt (r.at (5000.0, -8.0)); }, 2},
    };
    for (const auto& c : cases)
        for (const int soloed : {0, 1})
        {
            SCOPED_TRACE (juce::String (c.what) + ", band " + juce::String (soloed) + " soloed");
            Rig rig;
            rig.add (Type::bell, 1000.0, 3.0);
            rig.add (Type::bell, 200.0, -3.0);
            rig.processor.solo = soloed;

            c.act (rig);
            EXPECT_EQ (rig.editor.selection.band(), c.selects);
            EXPECT_EQ (rig.processor.solo.load(), soloed == c.selects ? soloed : -1);
        }
}

TEST (GraphInteraction, OnlyAPlainSingleClickOnEmptySpaceDeselects)
{
    struct Case
    {
        const char* what;
        int mods;
        int clicks;
        bool deselects;
    };
    for (const auto& c : {Case{"single click", left, 1, true}, Case{"second press of a double-click", left, 2, false},
                          Case{"right click", juce::ModifierKeys::rightButtonModifier, 1, false}})
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.add (Type::bell, 1000.0, 3.0);
        rig.editor.selection.select (0);
        rig.processor.solo = 0;

        rig.press (rig.at (5000.0, -8.0), c.mods, c.clicks);
        EXPECT_EQ (rig.editor.selection.band(), c.deselects ? -1 : 0);
        EXPECT_EQ (rig.processor.solo.load(), c.deselects ? -1 : 0);
        EXPECT_EQ (rig.graph.gestures.draggedBand(), -1);
    }
}

TEST (GraphInteraction, HoverCursorShowsWhatAPressWouldGrab)
{
    using Cursor = juce::MouseCursor;
    struct Case
    {
        const char* what;
        int selected;
        int band; // whose node (side 0) or Q handle (side -1, +1) is under the pointer; -1: empty space
        int side;
        Cursor::StandardCursorType cursor;
    };
    const Case cases[]{
        {"node", -1, 0, 0, Cursor::DraggingHandCursor},
        {"another band's node", 0, 1, 0, Cursor::DraggingHandCursor},
        {"left Q handle of the selected bell", 0, 0, -1, Cursor::LeftRightResizeCursor},
        {"right Q handle of the selected bell", 0, 0, 1, Cursor::LeftRightResizeCursor},
        {"Q handle of a bell not selected", 1, 0, 1, Cursor::CrosshairCursor},
        {"where a selected shelf would have its handle", 1, 1, 1, Cursor::CrosshairCursor},
        {"empty space", 0, -1, 0, Cursor::CrosshairCursor},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.add (Type::bell, 1000.0, 3.0);
        rig.add (Type::lowShelf, 150.0, -3.0);
        rig.editor.selection.select (c.selected);

        const auto p = c.band < 0    ? rig.at (5000.0, -8.0)
                       : c.side == 0 ? rig.node (c.band)
                                     : rig.handle (c.band, c.side);
        rig.hover (p);
        EXPECT_TRUE (rig.graph.getMouseCursor() == c.cursor);
        EXPECT_EQ (rig.graph.hoveredBand(), c.side == 0 ? c.band : -1);
        rig.graph.mouseExit (rig.event (p, 0, 0));
        EXPECT_EQ (rig.graph.hoveredBand(), -1);
    }
}

} // namespace

// Undo and redo from the keyboard and the header's buttons: a drag is one step, a wheel turn one
// step, and every undone value reaches the host as a closed gesture of its own.
TEST (GraphInteraction, UndoAndRedoTakeBackWholeGestures)
{
    Rig rig;
    rig.add (Type::bell, 1000.0, 3.0);
    const auto node = rig.node (0);
    rig.drag (node, node + Point (60.0f, -40.0f));
    const auto moved = rig.processor.settings()[0];
    for (int click = 0; click < 4; ++click)
        rig.wheel (rig.node (0), 0.1f);
    const auto turned = rig.processor.settings()[0];
    EXPECT_NE (turned.q, moved.q);

    const auto ctrl = juce::ModifierKeys::commandModifier;
    EXPECT_TRUE (rig.editor.keyPressed (juce::KeyPress ('z', ctrl, 0)));
    EXPECT_FLOAT_EQ ((float) rig.processor.settings()[0].q, (float) moved.q); // the whole turn
    EXPECT_TRUE (rig.editor.keyPressed (juce::KeyPress ('z', ctrl, 0)));
    EXPECT_NEAR (rig.processor.settings()[0].freq, 1000.0, 0.01); // the whole drag
    EXPECT_NEAR (rig.processor.settings()[0].gain, 3.0, 0.01);
    rig.host.expectSettled();

    EXPECT_TRUE (rig.editor.redoButton.isEnabled());
    EXPECT_TRUE (rig.editor.keyPressed (juce::KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR (rig.processor.settings()[0].freq, moved.freq, 0.01);
    rig.editor.redoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FLOAT_EQ ((float) rig.processor.settings()[0].q, (float) turned.q);
    EXPECT_FALSE (rig.editor.redoButton.isEnabled());
    EXPECT_TRUE (rig.editor.keyPressed (juce::KeyPress ('y', ctrl, 0))); // nothing left to redo, but taken
    rig.host.expectSettled();
}
