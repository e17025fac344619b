// Undo and redo of the editor's edits: what makes one step, what is never recorded, and what the
// host sees of an undo.
#include "GestureLog.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

float raw (EQProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

struct HistoryFixture : ::testing::Test
{
    EQProcessor p;
    History& history = p.history;

    // A drag as the display makes one: two gestures open together, several values, both closed.
    void drag (int band, float freq, float gain)
    {
        Gesture f (p.params.band (band, Field::freq)), g (p.params.band (band, Field::gain));
        for (int step = 1; step <= 5; ++step)
        {
            f.set (100.0f + (freq - 100.0f) * (float) step / 5);
            g.set (gain * (float) step / 5);
        }
    }
};
} // namespace

TEST_F (HistoryFixture, ADragIsOneStepUndoneAndRedone)
{
    const int band = p.addBand (orveq::Type::bell, 100, 0, 1);
    EXPECT_TRUE (history.canUndo()); // adding the band
    drag (band, 2000, 6);
    EXPECT_NEAR (raw (p, "b0freq"), 2000, 0.1);
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (raw (p, "b0freq"), 100, 0.01);
    EXPECT_NEAR (raw (p, "b0gain"), 0, 0.01);
    EXPECT_TRUE (p.settings()[0].used);
    ASSERT_TRUE (history.undo()); // the band's addition, its nine values at once
    EXPECT_FALSE (p.settings()[0].used);
    EXPECT_FALSE (history.canUndo());

    ASSERT_TRUE (history.redo());
    ASSERT_TRUE (history.redo());
    EXPECT_NEAR (raw (p, "b0freq"), 2000, 0.1);
    EXPECT_NEAR (raw (p, "b0gain"), 6, 0.01);
    EXPECT_FALSE (history.canRedo());
}

TEST_F (HistoryFixture, ANewEditAfterAnUndoClearsTheRedo)
{
    p.setBand (0, Field::gain, 3);
    p.setBand (0, Field::gain, 5);
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (history.canRedo());
    p.setBand (0, Field::q, 2);
    EXPECT_FALSE (history.canRedo());
    EXPECT_NEAR (raw (p, "b0gain"), 3, 0.01);
}

TEST_F (HistoryFixture, APresetAnImportAndADynamicsChangeAreOneStepEach)
{
    const auto inUse = [&]
    {
        juce::String used;
        for (const auto& b : p.settings())
            used << (b.used ? "1" : "0");
        return used;
    };
    p.loadPreset (7);
    const auto preset = inUse();
    EXPECT_EQ (p.importApo ("Preamp: -2 dB\nFilter 1: ON PK Fc 300 Hz Gain 4 dB Q 1.5"), "");
    EXPECT_EQ (inUse(), "100000000000");
    p.setDynamics (0, {.on = true, .thresh = -30});
    ASSERT_TRUE (history.undo());
    EXPECT_FALSE (p.dynamics()[0].on);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (inUse(), preset);
    EXPECT_NEAR (raw (p, "output"), orveq::presets()[7].output, 1e-4);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (inUse(), "000000000000");
    EXPECT_FALSE (history.canUndo());
}

// Host automation, host program changes and restored states are the host's, not the user's.
TEST_F (HistoryFixture, WhatTheHostDoesIsNotRecorded)
{
    p.params.band (0, Field::gain).setValueNotifyingHost (0.8f);
    p.setCurrentProgram (5);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (history.canUndo());
}

// Each value an undo or redo writes reaches the host as its own begin, set and end; none is left
// open, and an undo waits while a gesture is.
TEST_F (HistoryFixture, UndoWritesEditsTheHostSees)
{
    drag (0, 500, -3);
    GestureLog log (p);
    ASSERT_TRUE (history.undo());
    auto ids = log.writes();
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ({"b0freq", "b0gain"}));

    Gesture open (p.params.band (1, Field::q));
    open.set (3);
    EXPECT_FALSE (history.redo());
    open.end();
    EXPECT_TRUE (history.canUndo());
}

TEST_F (HistoryFixture, KeepsAHundredSteps)
{
    for (int i = 0; i < 120; ++i)
        p.setBand (i % 12, Field::gain, (float) (i % 24) - 12);
    int undone = 0;
    while (history.undo())
        ++undone;
    EXPECT_GE (undone, History::steps);
}

// The clicks of one wheel turn on one band join; another band, or a pause, starts a new step.
TEST_F (HistoryFixture, WheelClicksJoinIntoOneStep)
{
    const auto click = [&] (int band, float q)
    {
        history.joinWithin (band);
        edit (p.params.band (band, Field::q), q);
    };
    click (0, 1), click (0, 2), click (0, 3);
    click (1, 4);
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (raw (p, "b1q"), 0.707, 1e-3);
    EXPECT_NEAR (raw (p, "b0q"), 3, 1e-3);
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (raw (p, "b0q"), 0.707, 1e-3);
    EXPECT_FALSE (history.canUndo());
}

// A/B: two settings, one in use; switching swaps them (bypass stays), as one undoable step of
// edits the host sees; copying either way; both kept in the saved state.
TEST_F (HistoryFixture, SwitchingSettingsSwapsEverythingButBypass)
{
    p.setBand (0, Field::gain, 4);
    edit (p.params.bypass(), 1);
    p.switchSettings(); // B starts as A
    EXPECT_TRUE (p.settingBInUse());
    EXPECT_NEAR (raw (p, "b0gain"), 4, 1e-4);
    p.setBand (0, Field::gain, -7);
    edit (p.params.phase(), 2);

    GestureLog log (p);
    p.switchSettings();
    EXPECT_FALSE (p.settingBInUse());
    EXPECT_NEAR (raw (p, "b0gain"), 4, 1e-4);
    EXPECT_EQ (raw (p, "phase"), 0.0f);
    EXPECT_EQ (raw (p, "bypass"), 1.0f);
    auto ids = log.writes();
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ({"b0gain", "phase"}));

    ASSERT_TRUE (history.undo()); // back to B, with B's values
    EXPECT_TRUE (p.settingBInUse());
    EXPECT_NEAR (raw (p, "b0gain"), -7, 1e-4);
    ASSERT_TRUE (history.redo());
    EXPECT_FALSE (p.settingBInUse());
    EXPECT_NEAR (raw (p, "b0gain"), 4, 1e-4);

    p.copyOtherSettingToInUse(); // B over A
    EXPECT_NEAR (raw (p, "b0gain"), -7, 1e-4);
    p.setBand (0, Field::gain, 1);
    p.copySettingInUseToOther(); // A over B
    p.switchSettings();
    EXPECT_NEAR (raw (p, "b0gain"), 1, 1e-4);
}

TEST_F (HistoryFixture, BothSettingsComeBackWithTheState)
{
    p.setBand (0, Field::gain, 4);
    p.switchSettings();
    p.setBand (0, Field::gain, -5);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    EQProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.settingBInUse());
    EXPECT_NEAR (raw (restored, "b0gain"), -5, 1e-4);
    EXPECT_FALSE (restored.history.canUndo()); // the history is not saved
    restored.switchSettings();
    EXPECT_NEAR (raw (restored, "b0gain"), 4, 1e-4);

    // an older state has B equal to A
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->deleteAllChildElementsWithTagName ("OTHER");
    xml->setAttribute ("version", 4);
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);
    EQProcessor old;
    old.setStateInformation (older.getData(), (int) older.getSize());
    EXPECT_FALSE (old.settingBInUse());
    old.switchSettings();
    EXPECT_NEAR (raw (old, "b0gain"), -5, 1e-4);
}
