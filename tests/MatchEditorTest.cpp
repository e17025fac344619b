// The editor's Match: the tabs, the display's spectra, curve and range handles, files dropped by
// what they hold, and what the session has to say shown in the note.
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "Snapshots.h"

#include "editor/Theme.h"

#include <cmath>
#include <functional>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
using Side = Matching::Side;

// Stereo noise through a one-pole low-pass as a 24-bit WAV file.
void writeWav (const juce::File& file, double seconds, double rate)
{
    juce::AudioBuffer<float> noise (2, (int) (seconds * rate));
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> white (-0.5f, 0.5f);
    float smooth = 0.0f;
    for (int i = 0; i < noise.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            noise.setSample (c, i, smooth = 0.95f * smooth + 0.2f * white (rng));
    file.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (out->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (out.get(), rate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    out.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
}

struct MatchEditor : EditorFixture
{
    void click (juce::Button& button) { button.setToggleState (! button.getToggleState(), juce::sendNotificationSync); }

    void awaitFit()
    {
        for (int i = 0; i < 1000 && processor.matching.fitting(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        editor->refresh();
    }

    // Pixels of the display within a few steps of `colour`.
    int pixelsOf (const juce::Image& image, juce::Colour colour)
    {
        const auto area = graph().getBounds();
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                n += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) +
                         std::abs (p.getBlue() - colour.getBlue()) <
                     60;
            }
        return n;
    }

    // The reference from a file, the current learned from the input while pink noise plays.
    void learnBoth()
    {
        const juce::TemporaryFile reference (".wav");
        writeWav (reference.getFile(), 4.0, 44100.0);
        editor->showMatch (true);
        editor->loadReference (reference.getFile());
        click (editor->matchPanel.learnCurrent);
        ASSERT_TRUE (processor.matching.learning (Side::current));
        playPinkNoise (200); // 3.3 s
        click (editor->matchPanel.learnCurrent);
        editor->refresh();
    }
};
} // namespace

TEST_F (MatchEditor, TheTabsSwapTheBandPanelForTheMatchPanel)
{
    EXPECT_TRUE (editor->panel.isVisible());
    EXPECT_FALSE (editor->matchPanel.isVisible());
    click (editor->matchTab);
    EXPECT_TRUE (editor->matchPanel.isVisible());
    EXPECT_FALSE (editor->panel.isVisible());
    EXPECT_TRUE (editor->matchShown);
    EXPECT_EQ (editor->matchPanel.getBounds(), editor->panel.getBounds());
    click (editor->bandsTab);
    EXPECT_TRUE (editor->panel.isVisible());
    EXPECT_FALSE (editor->matchShown);
}

TEST_F (MatchEditor, SnapshotsWhileLearningAndAfterMatch)
{
    learnBoth();
    EXPECT_DOUBLE_EQ (processor.matching.session.seconds (Side::reference), 4.0);
    EXPECT_NEAR (processor.matching.session.seconds (Side::current), 200 * 800 / 48000.0, 1e-9);
    auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-match-learned.png"));
    EXPECT_GT (pixelsOf (image, eqtheme::colour::reference), 300);
    EXPECT_GT (pixelsOf (image, eqtheme::colour::current), 300);
    EXPECT_GT (pixelsOf (image, eqtheme::colour::target), 100);

    const auto before = processor.settings();
    editor->matchPanel.matchButton.onClick();
    EXPECT_FALSE (editor->matchPanel.matchButton.isEnabled()); // while the fit runs
    awaitFit();
    EXPECT_TRUE (editor->matchPanel.matchButton.isEnabled());
    EXPECT_FALSE (editor->importNote.isVisible()) << editor->importNote.message();
    EXPECT_NE (processor.settings(), before);
    EXPECT_TRUE (
        std::any_of (editor->bands.begin(), editor->bands.end(), [] (const orveq::Band& b) { return b.used; }));
    image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-match-fitted.png"));
    EXPECT_GT (pixelsOf (image, eqtheme::colour::curve), 300); // the curve the bands realise
}

TEST_F (MatchEditor, DraggingAHandleMovesTheRangeAndOnlyThat)
{
    struct Case
    {
        int handle;
        double toHz;
    };
    for (const auto& c : {Case{0, 100.0}, Case{1, 6000.0}, Case{0, 20.0}})
    {
        SCOPED_TRACE (c.handle);
        processor.matching.options = {};
        editor->showMatch (true);
        const auto bands = processor.settings();
        const float y = graph().plotArea().getCentreY();
        const juce::Point<float> from{graph().rangeHandles()[(size_t) c.handle], y};
        const juce::Point<float> to{mapping().freqX (c.toHz), y};
        ASSERT_EQ (graph().rangeHandleAt (from), c.handle);
        graph().mouseDown (mouseEvent (graph(), from, from));
        graph().mouseDrag (mouseEvent (graph(), to, from));
        graph().mouseUp (mouseEvent (graph(), to, from));
        const auto& o = processor.matching.options;
        const orveq::MatchOptions defaults;
        EXPECT_NEAR (c.handle == 0 ? o.low : o.high, c.toHz, c.toHz * 0.01);
        EXPECT_EQ (c.handle == 0 ? o.high : o.low, c.handle == 0 ? defaults.high : defaults.low);
        EXPECT_EQ (processor.settings(), bands);
        editor->refresh();
        EXPECT_TRUE (editor->matchPanel.isVisible());
    }
    // a double-click on a handle adds no band, one beside it does
    const auto bands = processor.settings();
    const float y = graph().plotArea().getCentreY();
    for (const float x : {graph().rangeHandles()[1], graph().plotArea().getCentreX()})
        graph().mouseDoubleClick (mouseEvent (graph(), {x, y}, {x, y}, juce::ModifierKeys::leftButtonModifier, 2));
    const auto after = processor.settings();
    EXPECT_EQ (std::count_if (after.begin(), after.end(), [] (const orveq::Band& b) { return b.used; }),
               std::count_if (bands.begin(), bands.end(), [] (const orveq::Band& b) { return b.used; }) + 1);

    // with the band panel shown there are no handles to take
    editor->showMatch (false);
    EXPECT_EQ (graph().rangeHandleAt ({graph().rangeHandles()[0], graph().plotArea().getCentreY()}), -1);
}

TEST_F (MatchEditor, DropsAreOpenedByWhatTheFileHolds)
{
    struct Case
    {
        const char* name;
        const char* extension;
        std::function<void (const juce::File&)> write;
        bool reference, curve, bands;
        const char* note; // part of the note's message, or empty for no note
    };
    const auto text = [] (const char* t) { return [t] (const juce::File& f) { f.replaceWithText (t); }; };
    const Case cases[]{
        {"audio", ".wav", [] (const juce::File& f) { writeWav (f, 1.0, 96000.0); }, true, false, false, ""},
        {"curve", ".txt", text ("# a target\n20 0\n1000 3\n20000 -2\n"), false, true, false, ""},
        {"GraphicEQ", ".txt", text ("GraphicEQ: 20 -1; 1000 0; 20000 2\n"), false, true, false, ""},
        {"parametric", ".txt", text ("Filter 1: ON PK Fc 300 Hz Gain 4 dB Q 1.5\n"), false, false, true, ""},
        {"bad curve line", ".txt", text ("20 0\n100 x\n"), false, false, false, "Line 2"},
        {"not audio", ".wav", text ("hello"), false, false, false, ".wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EQProcessor p;
        p.prepareToPlay (48000.0, 512);
        EQEditor e (p);
        const juce::TemporaryFile temp (c.extension);
        c.write (temp.getFile());
        ASSERT_TRUE (e.graph.isInterestedInFileDrag ({temp.getFile().getFullPathName()}));
        e.graph.filesDropped ({temp.getFile().getFullPathName()}, 100, 100);
        e.refresh();
        EXPECT_EQ (p.matching.session.seconds (Side::reference) > 0.0, c.reference);
        EXPECT_EQ (p.matching.session.hasCurve(), c.curve);
        EXPECT_EQ (e.bands[0].used, c.bands);
        EXPECT_EQ (e.matchShown, ! c.bands); // everything but parametric text is for Match
        EXPECT_EQ (e.importNote.isVisible(), *c.note != 0);
        if (*c.note != 0)
        {
            EXPECT_TRUE (e.importNote.message().contains (c.note)) << e.importNote.message();
            EXPECT_TRUE (e.importNote.message().contains (temp.getFile().getFileName())) << e.importNote.message();
        }
    }
}

TEST_F (MatchEditor, WhatTheSessionSaysIsShownAndNothingChanges)
{
    editor->showMatch (true);
    processor.loadPreset (1);
    editor->refresh();
    const auto bands = processor.settings();
    editor->matchPanel.matchButton.onClick(); // nothing learned
    awaitFit();
    EXPECT_TRUE (editor->importNote.isVisible());
    EXPECT_TRUE (editor->importNote.message().contains ("Nothing was changed")) << editor->importNote.message();
    EXPECT_EQ (processor.settings(), bands);
    EXPECT_TRUE (snapshots::write (snapshot(), "editor-match-refused.png"));
}

// The preset menu's import meeting AutoEQ's GraphicEQ file takes it as the target curve.
TEST_F (MatchEditor, TheImportMeetingAGraphicEqLineSetsTheTarget)
{
    processor.loadPreset (4);
    editor->refresh();
    const auto bands = processor.settings();
    editor->importApo (juce::File (ORVEQ_APO_FILES).getChildFile ("autoeq_akg_k701_GraphicEQ.txt"));
    editor->refresh();
    EXPECT_TRUE (processor.matching.session.hasCurve());
    EXPECT_GT (processor.matching.session.curvePoints().size(), 100u);
    EXPECT_EQ (processor.matching.curveName(), "autoeq_akg_k701_GraphicEQ.txt");
    EXPECT_TRUE (editor->matchShown);
    EXPECT_FALSE (editor->importNote.isVisible()) << editor->importNote.message();
    EXPECT_EQ (processor.settings(), bands);
    const float outputBefore = processor.params.rawOutput();
    editor->matchPanel.matchButton.onClick();
    awaitFit();
    EXPECT_NE (processor.settings(), bands);
    // the preset's low cut is more than the free bands can undo: the fit does what it can with
    // them, rather than lowering everything and lifting the output to its limit
    EXPECT_LT (std::abs (processor.params.rawOutput() - outputBefore), 3.0f);
    EXPECT_TRUE (snapshots::write (snapshot(), "editor-match-curve.png"));
}
