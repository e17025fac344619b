#include "GraphRig.h"
#include "JuceEnvironment.h"
#include "Snapshots.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/ApoText.h"
#include "plugin/BandText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using namespace graphrig;

constexpr int ctrl = juce::ModifierKeys::commandModifier;

// Whether the last undo step is still the one that added `band`: nothing since made a step.
bool lastStepAdded (Rig& rig, int band)
{
    return rig.processor.history.undo() && ! rig.processor.settings()[(size_t) band].used;
}

bool key (Rig& rig, int code, int mods = 0)
{
    return rig.editor.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
}

// Every band parameter of every band, as held.
std::vector<bandtext::Values> everything (const EQProcessor& p)
{
    std::vector<int> all (orveq::numBands);
    for (int b = 0; b < orveq::numBands; ++b)
        all[(size_t) b] = b;
    return bandtext::take (p.params, all);
}

// Three bands spread over the display, selected as `chosen`.
struct Three : Rig
{
    explicit Three (std::vector<int> chosen = {})
    {
        add (Type::bell, 100.0, 3.0, 1.0);
        add (Type::highShelf, 1000.0, -6.0, 0.7);
        add (Type::bell, 5000.0, 9.0, 2.0);
        editor.selection.choose (chosen);
        host.clear();
    }

    // A click on the band panel's numbered chip of a band.
    void chip (int band, int mods)
    {
        const auto at = BandPanel::chipBounds (band).getCentre().toFloat();
        editor.panel.mouseDown (mouseEvent (editor.panel, at, at, juce::ModifierKeys (mods)));
    }
};

// Selecting -------------------------------------------------------------------------------------

// Shift-clicks add a band or take it out; a plain click on a band of several selects it alone; a
// click on empty space or Escape selects none, Shift-click on empty space keeps the selection.
TEST (MultiSelect, ClicksAndKeysChangeTheSelection)
{
    Three rig;
    const std::vector<int> none;
    struct Step
    {
        const char* what;
        std::function<void (Three&)> act;
        std::vector<int> after;
    };
    const Step steps[]{
        {"click 1", [] (Three& r) { r.click (r.node (0)); }, {0}},
        {"shift-click 2", [] (Three& r) { r.click (r.node (1), left | shift); }, {0, 1}},
        {"shift-click 3", [] (Three& r) { r.click (r.node (2), left | shift); }, {0, 1, 2}},
        {"shift-click 2 again", [] (Three& r) { r.click (r.node (1), left | shift); }, {0, 2}},
        {"shift-click empty", [] (Three& r) { r.click (r.at (300.0, -10.0), left | shift); }, {0, 2}},
        {"click 3 of two", [] (Three& r) { r.click (r.node (2)); }, {2}},
        {"shift-click chip 1", [] (Three& r) { r.chip (0, left | shift); }, {2, 0}},
        {"shift-click chip 3", [] (Three& r) { r.chip (2, left | shift); }, {0}},
        {"click chip 2", [] (Three& r) { r.chip (1, left); }, {1}},
        {"ctrl+A", [] (Three& r) { EXPECT_TRUE (key (r, 'a', ctrl)); }, {0, 1, 2}},
        {"click empty", [] (Three& r) { r.click (r.at (300.0, -10.0)); }, none},
        {"ctrl+A again", [] (Three& r) { EXPECT_TRUE (key (r, 'a', ctrl)); }, {0, 1, 2}},
        {"escape", [] (Three& r) { EXPECT_TRUE (key (r, juce::KeyPress::escapeKey)); }, none},
    };
    for (const auto& step : steps)
    {
        step.act (rig);
        EXPECT_EQ (rig.editor.selection.bands(), step.after) << step.what;
        EXPECT_EQ (rig.editor.panel.boundBand, step.after.empty() ? -1 : step.after.front()) << step.what;
    }
    // none of it moved a band or made a step
    EXPECT_TRUE (rig.host.written.empty());
    EXPECT_TRUE (lastStepAdded (rig, 2));
}

// A drag on empty space selects the nodes inside its rectangle as it goes; with Shift it adds them.
TEST (MultiSelect, RectangleSelectsTheNodesInside)
{
    Three rig ({2});
    const auto from = rig.at (60.0, 10.0), past1 = rig.at (1500.0, -10.0);
    rig.press (from);
    EXPECT_TRUE (rig.editor.selection.bands().empty()); // a new rectangle starts afresh
    rig.moveTo (rig.at (300.0, 0.0));
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{0}));
    rig.moveTo (past1);
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{0, 1}));
    EXPECT_EQ (rig.graph.gestures.lasso(), juce::Rectangle<float> (from, past1));
    rig.release (past1);
    EXPECT_TRUE (rig.graph.gestures.lasso().isEmpty());
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{0, 1}));

    // Shift: added to what was selected; drawn back, the rectangle lets go of what it leaves
    rig.editor.selection.select (2);
    rig.press (from, left | shift);
    rig.moveTo (past1, left | shift);
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{2, 0, 1}));
    rig.moveTo (rig.at (300.0, 0.0), left | shift);
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{2, 0}));
    rig.release (rig.at (300.0, 0.0), left | shift);
    EXPECT_TRUE (rig.host.written.empty());
    EXPECT_TRUE (lastStepAdded (rig, 2));
}

// Moving ----------------------------------------------------------------------------------------

// Dragging one selected node moves all: the frequencies by the dragged one's ratio, the gains by
// its offset, each held in its range; the whole drag is one undo step that restores every value.
TEST (MultiSelect, GroupDragMovesAllInsideTheirRanges)
{
    struct Case
    {
        const char* what;
        Point travel;
        int mods;
    };
    const Case cases[]{
        {"right and up", {80.0f, -30.0f}, left},
        {"far right and up: the top band stops at 20 kHz and +24 dB", {400.0f, -400.0f}, left},
        {"far left and down: the lowest stops at 20 Hz", {-300.0f, 300.0f}, left},
        {"fine, a tenth as far", {80.0f, -30.0f}, left | shift},
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.add (Type::bell, 100.0, 3.0);
        rig.add (Type::lowCut, 40.0, 0.0, 0.7);
        rig.add (Type::bell, 8000.0, 18.0, 2.0);
        rig.add (Type::bell, 2000.0, -4.0); // not selected: stays
        rig.editor.selection.choose ({0, 1, 2});
        rig.host.clear();
        const auto before = rig.processor.settings();
        const auto held = everything (rig.processor);

        const auto m = rig.graph.mapping();
        const auto travel = (c.mods & shift) != 0 ? c.travel * 0.1f : c.travel;
        const double f = m.xFreq (m.freqX (100.0) + travel.x), g = m.yGain (m.gainY (3.0) + travel.y);
        rig.drag (rig.node (0), rig.node (0) + c.travel, c.mods);
        const auto after = rig.processor.settings();

        for (int b : {0, 1, 2})
        {
            const auto& was = before[(size_t) b];
            const auto& now = after[(size_t) b];
            EXPECT_NEAR (now.freq, std::clamp (was.freq * f / 100.0, 20.0, 20000.0), 1e-3 * now.freq)
                << c.what << ", band " << b;
            const double gain = orveq::hasGain (was.type) ? std::clamp (was.gain + g - 3.0, -24.0, 24.0) : was.gain;
            EXPECT_NEAR (now.gain, gain, 0.0051) << c.what << ", band " << b; // gains snap to 0.01 dB
            EXPECT_EQ (now.q, was.q) << c.what;
        }
        EXPECT_EQ (after[3], before[3]) << c.what;
        // one gesture on each moved parameter, all closed
        HostLog::Counts expected;
        for (int b : {0, 1, 2})
            for (const auto& [id, n] : once (b, {"freq", "gain"}))
                expected[id] = n;
        EXPECT_EQ (rig.host.opened, expected) << c.what;
        rig.host.expectSettled();
        EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{0, 1, 2})) << c.what; // a drag keeps them

        EXPECT_TRUE (key (rig, 'z', ctrl));
        EXPECT_EQ (everything (rig.processor), held) << c.what;
        EXPECT_TRUE (lastStepAdded (rig, 3)) << c.what;
    }
}

// The wheel over a selected node multiplies every selected band's Q by one factor, each held in its
// range; one turn is one undo step. Over a band not selected it turns that band alone.
TEST (MultiSelect, WheelScalesEverySelectedQ)
{
    Rig rig;
    rig.add (Type::bell, 100.0, 3.0, 1.0);
    rig.add (Type::bell, 1000.0, 3.0, 30.0);
    rig.add (Type::bell, 8000.0, 3.0, 0.2);
    rig.add (Type::bell, 300.0, -3.0, 5.0);
    rig.editor.selection.choose ({0, 1, 2});
    const auto held = everything (rig.processor);
    const auto before = rig.processor.settings();

    for (int click = 0; click < 3; ++click)
        rig.wheel (rig.node (0), 0.05f);
    const double factor = std::exp (3 * 0.05 * 3.0);
    const auto after = rig.processor.settings();
    EXPECT_NEAR (after[0].q, before[0].q * factor, 1e-4);
    EXPECT_NEAR (after[1].q, 40.0, 1e-4); // held at the top
    EXPECT_NEAR (after[2].q, before[2].q * factor, 1e-4);
    EXPECT_EQ (after[3], before[3]);
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{0, 1, 2}));
    rig.host.expectSettled();

    EXPECT_TRUE (key (rig, 'z', ctrl)); // the whole turn at once
    EXPECT_EQ (everything (rig.processor), held);
    EXPECT_TRUE (rig.processor.history.redo());

    // over empty space the wheel turns the selection too
    rig.wheel (rig.at (40.0, -10.0), 0.05f);
    EXPECT_NEAR (rig.processor.settings()[0].q, after[0].q * std::exp (0.15), 1e-4);
    EXPECT_NEAR (rig.processor.settings()[2].q, after[2].q * std::exp (0.15), 1e-4);
    EXPECT_TRUE (rig.processor.history.undo());

    rig.wheel (rig.node (3), -0.05f);
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{3}));
    EXPECT_NEAR (rig.processor.settings()[3].q, 5.0 * std::exp (-0.15), 1e-4);
    EXPECT_EQ (rig.processor.settings()[0].q, after[0].q); // the selection let go of it
}

// Delete removes every selected band as one step; undone, all come back as they were.
TEST (MultiSelect, DeleteRemovesAllSelectedAsOneStep)
{
    Three rig ({2, 0});
    const auto held = everything (rig.processor);
    EXPECT_TRUE (key (rig, juce::KeyPress::deleteKey));
    const auto after = rig.processor.settings();
    EXPECT_FALSE (after[0].used);
    EXPECT_TRUE (after[1].used);
    EXPECT_FALSE (after[2].used);
    EXPECT_TRUE (rig.editor.selection.bands().empty());
    rig.host.expectSettled();
    EXPECT_TRUE (key (rig, 'z', ctrl));
    EXPECT_EQ (everything (rig.processor), held);
    EXPECT_TRUE (lastStepAdded (rig, 2));
}

// Copying and pasting ---------------------------------------------------------------------------

// Two instances sharing one clipboard, each with its editor.
struct Pair
{
    juce::String clipboard;
    Rig from, to;

    Pair()
    {
        for (auto* rig : {&from, &to})
            rig->editor.clipboard = {[this] (const juce::String& s) { clipboard = s; }, [this] { return clipboard; }};
    }
};

// A bell, a dynamic side-chained bell on the side, a 24 dB/oct low cut off, a tilt: every kind of
// parameter, most of which Equalizer APO text cannot carry.
void fill (Rig& rig)
{
    rig.add (Type::bell, 1234.5, 3.25, 1.7);
    const int dynamic = rig.add (Type::bell, 345.6, -2.0, 0.9);
    rig.processor.setBand (dynamic, Field::place, (float) orveq::Place::side);
    rig.processor.setDynamics (
        dynamic,
        {.on = true, .key = orveq::Key::sideChain, .thresh = -31.5, .range = -7.25, .attack = 3.5, .release = 250.0});
    const int cut = rig.add (Type::lowCut, 42.0, 0.0, 0.707);
    rig.processor.setBand (cut, Field::slope, 3.0f);
    rig.processor.setBand (cut, Field::on, 0.0f);
    rig.add (Type::tiltShelf, 2500.0, 4.5, 0.7);
    rig.editor.refresh();
}

TEST (CopyPaste, BandsGoIntoFreeSlotsOfAnotherInstanceExactlyAsOneStep)
{
    Pair pair;
    fill (pair.from);
    pair.from.editor.selection.choose ({1, 0});
    EXPECT_TRUE (key (pair.from, 'c', ctrl));

    // as text, the APO part reads as the one band the format can express (band 2 is dynamic)
    const auto text = pair.clipboard.toStdString();
    const auto apo = apotext::read (text);
    ASSERT_TRUE (apo.settings.has_value()) << text;
    EXPECT_EQ (std::count_if (apo.settings->bands.begin(), apo.settings->bands.end(),
                              [] (const orveq::Band& b) { return b.used; }),
               1)
        << text;
    EXPECT_NEAR (apo.settings->bands[0].freq, 1234.5, 1e-3);
    EXPECT_NE (text.find ("# Band 2 is not written"), std::string::npos) << text;

    pair.to.add (Type::bell, 500.0, 1.0);
    pair.to.add (Type::bell, 700.0, 1.0);
    pair.to.processor.removeBand (0); // a free slot before a used one
    pair.to.editor.refresh();
    const auto held = everything (pair.to.processor);
    EXPECT_TRUE (key (pair.to, 'v', ctrl));

    const auto source = bandtext::take (pair.from.processor.params, {0, 1});
    const auto pasted = bandtext::take (pair.to.processor.params, {0, 2});
    EXPECT_EQ (pasted, source);
    EXPECT_EQ (pair.to.editor.selection.bands(), (std::vector<int>{0, 2}));
    EXPECT_FALSE (pair.to.editor.importNote.isVisible());
    EXPECT_EQ (pair.to.processor.dynamics()[2].key, orveq::Key::sideChain);
    pair.to.host.expectSettled();

    EXPECT_TRUE (key (pair.to, 'z', ctrl));
    EXPECT_EQ (everything (pair.to.processor), held);
    pair.to.editor.refresh(); // the next tick lets go of the bands gone
    EXPECT_TRUE (pair.to.editor.selection.bands().empty());
}

// Nothing selected copies every band in use; pasted into the same instance they fill its free slots.
TEST (CopyPaste, NothingSelectedCopiesEveryBandAndTheSameInstanceTakesThem)
{
    Pair pair;
    fill (pair.from);
    EXPECT_TRUE (key (pair.from, 'c', ctrl));
    EXPECT_TRUE (key (pair.from, 'v', ctrl));
    EXPECT_EQ (bandtext::take (pair.from.processor.params, {4, 5, 6, 7}),
               bandtext::take (pair.from.processor.params, {0, 1, 2, 3}));
    EXPECT_EQ (pair.from.editor.selection.bands(), (std::vector<int>{4, 5, 6, 7}));

    // and with no band in use there is nothing to copy: the clipboard keeps what it had
    pair.clipboard = "kept";
    EXPECT_TRUE (key (pair.to, 'c', ctrl));
    EXPECT_EQ (pair.clipboard, "kept");
}

TEST (CopyPaste, TooFewFreeSlotsPasteNothing)
{
    Pair pair;
    fill (pair.from);
    pair.from.editor.selection.choose ({0, 1, 2});
    EXPECT_TRUE (key (pair.from, 'c', ctrl));
    for (int b = 0; b < orveq::numBands - 2; ++b)
        pair.to.add (Type::bell, 100.0 + 100.0 * b, 1.0);
    const auto held = everything (pair.to.processor);
    const bool couldUndo = pair.to.processor.history.canUndo();
    EXPECT_TRUE (key (pair.to, 'v', ctrl));
    EXPECT_EQ (everything (pair.to.processor), held);
    EXPECT_TRUE (pair.to.editor.importNote.isVisible());
    EXPECT_EQ (pair.to.editor.importNote.message(), "Not enough free bands: 3 needed, 2 free.\nNothing was pasted.");
    EXPECT_EQ (pair.to.processor.history.canUndo(), couldUndo);
    pair.to.editor.setSize (1100, 640);
    ASSERT_TRUE (snapshots::write (pair.to.editor.createComponentSnapshot (pair.to.editor.getLocalBounds(), true, 1.0f),
                                   "paste-refused.png"));
    pair.to.processor.history.undo();
    EXPECT_EQ (pair.to.processor.settings()[9].used, false); // the last undo step was the last band added
}

// Text from elsewhere is imported as a file would be, with the import's notes.
TEST (CopyPaste, ForeignTextImportsLikeAFile)
{
    struct Case
    {
        const char* text;
        int used;
        const char* message; // how the note begins, "" when none is shown, null for a refusal
    };
    const Case cases[]{
        {"Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain 2 dB Q 1\nFilter 2: ON LSC Fc 80 Hz Gain 4 dB Q 0.7\n", 2, ""},
        {"Filter 1: ON PK Fc 1000 Hz Gain 40 dB Q 1\n", 1, "The pasted text was imported with one change:\nline 1: "},
        {"Filter 1: ON XX Fc 1000 Hz\n", 0,
         "The pasted text: line 1: unknown filter type \"XX\"\nNothing was changed."},
        {"shopping list: milk, eggs", 0, nullptr},
    };
    for (const auto& c : cases)
    {
        Pair pair;
        pair.to.add (Type::bell, 5000.0, 1.0);
        const auto held = everything (pair.to.processor);
        pair.clipboard = c.text;
        EXPECT_TRUE (key (pair.to, 'v', ctrl));
        const auto now = pair.to.processor.settings();
        if (c.used > 0)
        {
            EXPECT_EQ (std::count_if (now.begin(), now.end(), [] (const orveq::Band& b) { return b.used; }), c.used)
                << c.text;
            EXPECT_NEAR (now[0].freq, 1000.0, 1e-3) << c.text;
        }
        else
            EXPECT_EQ (everything (pair.to.processor), held) << c.text;
        if (c.message == nullptr)
        {
            EXPECT_TRUE (pair.to.editor.importNote.message().endsWith ("\nNothing was changed.")) << c.text;
        }
        else if (*c.message == 0)
        {
            EXPECT_FALSE (pair.to.editor.importNote.isVisible()) << c.text;
        }
        else
        {
            EXPECT_TRUE (pair.to.editor.importNote.message().startsWith (c.message))
                << pair.to.editor.importNote.message();
        }
    }
}

// A damaged line of ours is refused whole with a reason; nothing changes and nothing crashes.
TEST (CopyPaste, DamagedTextIsRefusedWhole)
{
    Pair pair;
    pair.from.add (Type::bell, 1000.0, 3.0);
    EXPECT_TRUE (key (pair.from, 'c', ctrl));
    const auto good = pair.clipboard.toStdString();
    const auto line = good.substr (good.find (bandtext::marker));
    const auto values = line.substr (line.find (':') + 1, line.find ('\n') - line.find (':') - 1);
    std::string thirteen = std::string (bandtext::marker) + " v1:";
    for (int b = 0; b < 13; ++b)
        thirteen += (b == 0 ? "" : ";") + values;

    struct Case
    {
        std::string text;
        const char* reason;
    };
    const Case cases[]{
        {std::string (bandtext::marker) + " v2: 1 2 3", "the band line is of another version"},
        {std::string (bandtext::marker) + " v1:", "the band line holds no band"},
        {std::string (bandtext::marker) + " v1: 1000 3 1 1", "band 1 has too few values"},
        {std::string (bandtext::marker) + " v1:" + values + " 7", "band 1 has more than 13 values"},
        {std::string (bandtext::marker) + " v1:" + values + "; 1000 3", "band 2 has too few values"},
        {std::string (bandtext::marker) + " v1: 1000 3 1 1 0 1 0 0 -20 -6 x1 100 0", "\"x1\" is not a number"},
        {std::string (bandtext::marker) + " v1: 1000 nan 1 1 0 1 0 0 -20 -6 10 100 0",
         "band 1: gain nan is out of range"},
        {std::string (bandtext::marker) + " v1: 1e9 3 1 1 0 1 0 0 -20 -6 10 100 0", "band 1: freq 1e9 is out of range"},
        {std::string (bandtext::marker) + " v1: 1000 3 1 1 0 99 0 0 -20 -6 10 100 0",
         "band 1: slope 99 is out of range"},
        {std::string (bandtext::marker) + " v1: 1000 3 1 0.5 0 1 0 0 -20 -6 10 100 0",
         "band 1: on 0.5 is out of range"},
        {thirteen, "more than 12 bands"},
        {std::string (bandtext::marker) + " v1: 1000 3 1 1 0 1 0 0 -20 -6 10 100 \xc3\xa9",
         "\"\\xC3\\xA9\" is not a number"},
    };
    for (const auto& c : cases)
    {
        pair.clipboard = juce::String::fromUTF8 (c.text.c_str());
        const auto held = everything (pair.to.processor);
        EXPECT_TRUE (key (pair.to, 'v', ctrl));
        EXPECT_EQ (everything (pair.to.processor), held) << c.text;
        EXPECT_EQ (pair.to.editor.importNote.message(),
                   "The pasted bands do not read: " + juce::String (c.reason) + ".\nNothing was pasted.")
            << c.text;
    }

    // larger than any correction text: refused before it is read
    pair.clipboard = juce::String::repeatedString ("# ", (int) apotext::maxBytes);
    EXPECT_TRUE (key (pair.to, 'v', ctrl));
    EXPECT_TRUE (pair.to.editor.importNote.message().startsWith ("The pasted text: "));
    EXPECT_FALSE (pair.to.processor.settings()[0].used);

    // a good copy with random bytes changed: pasted whole or refused whole, never half
    std::mt19937 rng (7);
    for (int round = 0; round < 200; ++round)
    {
        auto text = good;
        for (int k = 0; k < 3; ++k)
            text[rng() % text.size()] = static_cast<char> (32 + rng() % 95);
        Pair fresh;
        fresh.clipboard = text;
        EXPECT_TRUE (key (fresh.to, 'v', ctrl));
        const auto now = fresh.to.processor.settings();
        const auto used = std::count_if (now.begin(), now.end(), [] (const orveq::Band& b) { return b.used; });
        EXPECT_LE (used, 1) << text;
        if (used == 0)
        {
            EXPECT_TRUE (fresh.to.editor.importNote.isVisible()) << text;
        }
        fresh.to.host.expectSettled();
    }
}

// Written and read back, any legal values come back exactly, whichever bands are chosen.
TEST (CopyPaste, TheBandLineKeepsEveryValue)
{
    EQProcessor a, b;
    std::mt19937 rng (11);
    for (int round = 0; round < 50; ++round)
    {
        std::vector<int> chosen;
        for (int band = 0; band < orveq::numBands; ++band)
        {
            for (int f = 0; f < numFields; ++f)
            {
                auto& param = a.params.band (band, static_cast<Field> (f));
                const auto& range = param.getNormalisableRange();
                setPlainNotifyingHost (
                    param,
                    legalValue (param, range.convertFrom0to1 (std::uniform_real_distribution<float> (0, 1) (rng))));
            }
            if (rng() % 3 == 0)
                chosen.push_back (band);
        }
        const auto text = bandtext::write (a.params, chosen, a.settings(), a.dynamics());
        const auto reading = bandtext::read (b.params, text);
        if (chosen.empty())
        {
            EXPECT_FALSE (reading.error.empty());
            continue;
        }
        ASSERT_TRUE (reading.found);
        ASSERT_EQ (reading.error, "") << text;
        auto expected = bandtext::take (a.params, chosen);
        for (auto& v : expected)
            v[(size_t) Field::used] = 1.0f;
        EXPECT_EQ (reading.bands, expected) << text;
    }
}

// Through the real system clipboard, where there is a display to hold one.
TEST (CopyPaste, ThroughTheSystemClipboard)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display, so no system clipboard";
    Rig from, to;
    from.add (Type::bell, 1234.0, 3.0);
    EXPECT_TRUE (key (from, 'c', ctrl));
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains (juce::String (bandtext::marker.data())));
    EXPECT_TRUE (key (to, 'v', ctrl));
    EXPECT_EQ (bandtext::take (to.processor.params, {0}), bandtext::take (from.processor.params, {0}));
}

// Pictures --------------------------------------------------------------------------------------

juce::Image picture (Rig& rig)
{
    rig.editor.setSize (1100, 640);
    return rig.editor.createComponentSnapshot (rig.editor.getLocalBounds(), true, 1.0f);
}

TEST (MultiSelectPictures, SeveralSelectedAndTheRectangle)
{
    Rig rig;
    rig.editor.setSize (1100, 640);
    rig.add (Type::bell, 100.0, 3.0);
    rig.add (Type::highShelf, 1000.0, -6.0, 0.7);
    rig.add (Type::bell, 5000.0, 9.0, 2.0);
    rig.add (Type::bell, 300.0, -9.0, 2.0);
    rig.editor.refresh();
    rig.editor.selection.choose ({1, 0, 2});
    rig.editor.refresh();
    const auto selected = picture (rig);
    ASSERT_TRUE (snapshots::write (selected, "multi-select-three.png"));

    // a ring around each selected node, none around the fourth
    const auto ringAt = [&] (const juce::Image& image, int band)
    {
        const auto p = (rig.node (band) + rig.graph.getPosition().toFloat()).toInt();
        return image.getPixelAt (p.x + 11, p.y);
    };
    for (int b : {0, 1, 2})
        EXPECT_GT (ringAt (selected, b).getBrightness(), 0.8f) << b;
    EXPECT_LT (ringAt (selected, 3).getBrightness(), 0.8f);

    rig.press (rig.at (60.0, 10.0));
    rig.moveTo (rig.at (2000.0, -10.0));
    const auto lasso = picture (rig);
    ASSERT_TRUE (snapshots::write (lasso, "multi-select-rectangle.png"));
    const auto edge = (rig.at (600.0, 10.0) + rig.graph.getPosition().toFloat()).toInt();
    EXPECT_NE (lasso.getPixelAt (edge.x, edge.y), selected.getPixelAt (edge.x, edge.y));
    rig.release (rig.at (2000.0, -10.0));
    EXPECT_EQ (rig.editor.selection.bands(), (std::vector<int>{0, 1, 3}));
}

// The readouts name the note: the band's, and the cursor's.
TEST (Notes, ReadoutsNameTheNote)
{
    Rig rig;
    rig.editor.setSize (1100, 640);
    const int band = rig.add (Type::bell, 452.0, 3.0);
    EXPECT_EQ (rig.graph.readoutLines (rig.processor.settings()[(size_t) band])[0],
               juce::String::fromUTF8 ("452 Hz \u00b7 A4 +47 ct"));
    const auto m = rig.graph.mapping();
    EXPECT_TRUE (rig.graph.cursorText ({m.freqX (110.0), m.gainY (-12.0)})
                     .startsWith (juce::String::fromUTF8 ("110 Hz \u00b7 A2   ")));
    rig.hover (rig.node (band));
    ASSERT_TRUE (snapshots::write (picture (rig), "readout-note.png"));

    // every first line fits the box's text width, whatever the note
    const auto font = eqtheme::numbers (13.5f, false);
    for (double hz = 20.0; hz <= 20000.0; hz *= 1.003)
        EXPECT_LE (font.getStringWidthFloat (freqNoteText (hz)), 150.0f) << freqNoteText (hz);
}
} // namespace

namespace
{
// The empty panel's hints, which name the shortcuts, at the smallest window.
TEST (MultiSelectPictures, HintsAtTheSmallestSize)
{
    Rig rig;
    rig.editor.setSize (860, 540);
    ASSERT_TRUE (snapshots::write (rig.editor.createComponentSnapshot (rig.editor.getLocalBounds(), true, 1.0f),
                                   "band-panel-hints-min.png"));
}
} // namespace
