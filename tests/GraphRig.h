#pragma once

#include "MouseEvents.h"
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace graphrig
{
using orveq::Type;
using Point = juce::Point<float>;

inline constexpr int left = juce::ModifierKeys::leftButtonModifier;
inline constexpr int shift = juce::ModifierKeys::shiftModifier;
inline constexpr int alt = juce::ModifierKeys::altModifier;

// Per parameter ID: the change gestures and value writes a host receives.
struct HostLog final : juce::AudioProcessorListener
{
    using Counts = std::map<std::string, int>;

    Counts opened, closed, written;
    std::set<std::string> open;
    int strayWrites = 0; // writes while that parameter had no gesture open

    void clear()
    {
        opened.clear();
        closed.clear();
        written.clear();
        open.clear();
        strayWrites = 0;
    }

    static std::string idOf (juce::AudioProcessor* processor, int index)
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID&> (*processor->getParameters()[index])
            .paramID.toStdString();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
    {
        const auto id = idOf (p, index);
        ++written[id];
        strayWrites += open.count (id) == 0 ? 1 : 0;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
    {
        const auto id = idOf (p, index);
        ++opened[id];
        open.insert (id);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
    {
        const auto id = idOf (p, index);
        ++closed[id];
        open.erase (id);
    }

    // Every gesture opened was closed again and every write fell inside one.
    void expectSettled() const
    {
        EXPECT_TRUE (open.empty());
        EXPECT_EQ (closed, opened);
        EXPECT_EQ (strayWrites, 0);
    }
};

// Each listed band parameter had exactly one gesture.
inline HostLog::Counts once (int band, std::initializer_list<const char*> suffixes)
{
    HostLog::Counts counts;
    for (const char* suffix : suffixes)
        counts[("b" + juce::String (band) + suffix).toStdString()] = 1;
    return counts;
}

// A processor with its editor, the host's view of its parameters, and mouse events on the graph
// in the graph's own coordinates.
struct Rig
{
    HostLog host;
    EQProcessor processor;
    EQEditor editor{processor};
    GraphView& graph = editor.graph;

    Rig() { processor.addListener (&host); }
    ~Rig() { processor.removeListener (&host); }

    // Adds a band and lets the editor see it; the host forgets the writes that made it.
    int add (Type type, double hz, double db, double q = 1.0)
    {
        const int band = processor.addBand (type, hz, db, q);
        editor.refresh();
        host.clear();
        return band;
    }

    orveq::Band band (int index) const { return processor.settings()[(size_t) index]; }
    Point at (double hz, double db) const { return {graph.mapping().freqX (hz), graph.mapping().gainY (db)}; }
    Point node (int index) const { return graph.mapping().nodePos (editor.bands[(size_t) index]); }
    Point handle (int index, int side) const
    {
        return {graph.mapping().qHandleX (editor.bands[(size_t) index], side), node (index).y};
    }

    juce::MouseEvent event (Point p, int mods, int clicks)
    {
        return mouseEvent (graph, p, p, juce::ModifierKeys (mods), clicks);
    }

    void press (Point p, int mods = left, int clicks = 1) { graph.mouseDown (event (p, mods, clicks)); }
    void moveTo (Point p, int mods = left) { graph.mouseDrag (event (p, mods, 1)); }
    void release (Point p, int mods = left, int clicks = 1) { graph.mouseUp (event (p, mods, clicks)); }
    void hover (Point p) { graph.mouseMove (event (p, 0, 0)); }

    void click (Point p, int mods = left)
    {
        press (p, mods);
        release (p, mods);
    }

    // Press, two drag events on the way, release.
    void drag (Point from, Point to, int mods = left)
    {
        press (from, mods);
        moveTo (from + (to - from) / 2.0f, mods);
        moveTo (to, mods);
        release (to, mods);
    }

    // As the framework delivers it: two presses and releases, then the double-click.
    void doubleClick (Point p)
    {
        click (p);
        press (p, left, 2);
        release (p, left, 2);
        graph.mouseDoubleClick (event (p, left, 2));
    }

    void wheel (Point p, float deltaY, int mods = 0)
    {
        graph.mouseWheelMove (event (p, mods, 0), juce::MouseWheelDetails{0.0f, deltaY, false, false, false});
    }

    // Expects a band parameter to hold x as its range stores it.
    void expectStored (int index, const char* suffix, double x) const
    {
        const auto id = "b" + juce::String (index) + suffix;
        const auto* p = processor.apvts.getParameter (id);
        const float want = p->convertFrom0to1 (p->convertTo0to1 (static_cast<float> (x)));
        // A stepped range rounds to its interval; a continuous one keeps single precision through its skew.
        const float interval = p->getNormalisableRange().interval;
        const double tolerance = interval > 0.0f ? interval : 1e-5 * std::abs (want);
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), want, tolerance) << id;
    }
};
} // namespace graphrig
