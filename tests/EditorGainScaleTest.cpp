// The header's gain scale knob and auto gain's switch driven with synthesised mouse events, the
// display's curves following the scale, "Invert gains" from the preset menu as one undo step, and a
// snapshot for a person to look at.
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "Snapshots.h"

#include "editor/ValueTexts.h"

namespace
{
// The processor run for a few blocks, so that the audio thread takes the settings, and one tick.
void play (EQProcessor& p, EQEditor& e)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 4; ++k)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    e.refresh();
}

// Whether anything but the header's colour is drawn inside `area`.
bool inked (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != eqtheme::colour::header)
                return true;
    return false;
}
} // namespace

TEST_F (EditorFixture, ScaleKnobDragsTheScaleAndDoubleClickBringsBack100)
{
    auto& knob = editor->scaleKnob;
    ASSERT_TRUE (knob.isVisible());
    EXPECT_GT (knob.getWidth(), 0);
    EXPECT_LT (knob.getRight(), editor->outputKnob.getX()); // beside the output, left of it
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEvent (knob, centre, centre));
    knob.mouseDrag (mouseEvent (knob, centre + juce::Point<float> (0, 120), centre));
    knob.mouseUp (mouseEvent (knob, centre + juce::Point<float> (0, 120), centre));
    const float dragged = plainValue (processor.params.scale());
    EXPECT_LT (dragged, 100.0f); // dragged down: less of the curve
    EXPECT_GE (dragged, -100.0f);
    EXPECT_TRUE (processor.history.canUndo()); // one gesture, one undo step

    knob.mouseDoubleClick (mouseEvent (knob, centre, centre, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (plainValue (processor.params.scale()), 100.0f);
}

// The curves the display draws are the bands' with their gains scaled; the nodes stay at the gains as set.
TEST_F (EditorFixture, TheDisplayFollowsTheScaleTheNodesTheSettings)
{
    const int band = add (orveq::Type::bell, 1000, 12, 1);
    const auto nodeAtSet = node (band);
    const auto peak = [this, band]
    {
        snapshot();
        const auto& curve = graph().responseCurves().response[(size_t) band];
        return *std::max_element (curve.begin(), curve.end());
    };
    const double full = peak();
    EXPECT_NEAR (full, 12.0, 0.1);
    struct Case
    {
        float percent;
        double top; // the curve's highest point in dB
    };
    for (const auto& c : {Case{50, 6}, Case{0, 0}, Case{200, 24}, Case{-100, 0}})
    {
        edit (processor.params.scale(), c.percent);
        editor->refresh();
        EXPECT_NEAR (peak(), c.top, 0.1) << c.percent;
        EXPECT_EQ (node (band), nodeAtSet) << c.percent;
    }
    edit (processor.params.scale(), 100);
    editor->refresh();
    EXPECT_EQ (peak(), full); // back at 100 % exactly as before
}

TEST_F (EditorFixture, AutoSwitchReadsTheCompensationInUse)
{
    add (orveq::Type::bell, 2000, 9, 1);
    auto& button = editor->autoButton;
    play (processor, *editor);
    EXPECT_EQ (button.getButtonText(), "AUTO"); // off: no compensation shown
    press (button);
    EXPECT_TRUE (processor.params.rawAutoGain());
    play (processor, *editor);
    const float db = processor.autoGainDb.load();
    EXPECT_LT (db, -1.0f); // a lift takes a cut
    EXPECT_EQ (button.getButtonText(), autoGainText (db));
    EXPECT_TRUE (button.getButtonText().startsWith ("AUTO -"));

    // in Linear at this size the quality box takes the room the reading needs: the switch keeps its name
    edit (processor.params.phase(), 2);
    play (processor, *editor);
    EXPECT_TRUE (editor->qualityBox.isVisible());
    EXPECT_EQ (button.getButtonText(), "AUTO");
    edit (processor.params.phase(), 0);
    play (processor, *editor);
    EXPECT_EQ (button.getButtonText(), autoGainText (processor.autoGainDb.load()));

    // it follows the curve as it changes
    processor.setBand (0, Field::gain, -9.0f);
    play (processor, *editor);
    EXPECT_GT (processor.autoGainDb.load(), 1.0f);
    EXPECT_EQ (button.getButtonText(), autoGainText (processor.autoGainDb.load()));

    press (button);
    play (processor, *editor);
    EXPECT_FALSE (processor.params.rawAutoGain());
    EXPECT_EQ (button.getButtonText(), "AUTO");
}

TEST_F (EditorFixture, InvertGainsFromThePresetMenuIsOneUndoStep)
{
    editor->applyPresetMenu (presetIndex ("Vocal Clarity") + 2);
    const auto before = processor.settings();
    editor->applyPresetMenu (102); // "Invert gains"
    const auto after = processor.settings();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (after[i].gain, -before[i].gain) << i;
    EXPECT_TRUE (editor->undoButton.isEnabled());
    processor.history.undo();
    EXPECT_EQ (processor.settings(), before);
}

TEST_F (EditorFixture, SnapshotGainScaleAndAutoGain)
{
    editor->applyPresetMenu (presetIndex ("Vocal Clarity") + 2);
    edit (processor.params.scale(), 170);
    edit (processor.params.autoGain(), 1);
    play (processor, *editor);
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "editor-gain-scale.png"));
    EXPECT_TRUE (inked (image, editor->scaleArea())); // the scale's value
    EXPECT_EQ (editor->autoButton.getButtonText(), autoGainText (processor.autoGainDb.load()));
    EXPECT_TRUE (editor->autoButton.getToggleState());
}
