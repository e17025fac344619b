#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

struct EditorModel;

// The strip along the bottom of the window: the twelve band chips with "+", and the selected
// band's shape, slope and placement boxes, on, solo and remove buttons, and either its frequency,
// gain and Q knobs or its dynamics (the DYN switch and the KEY box, threshold, range, attack and
// release), as the EQ and DYNAMICS tabs choose; all attached to that band's parameters.
class BandPanel : public juce::Component
{
public:
    explicit BandPanel (EditorModel&);
    ~BandPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Brings the panel in line with the selection; re-attaches only when it changed.
    void bind();
    // Repaints the side-chain note when it comes or goes; the editor's tick calls it.
    void followKeySignal();
    // Chip i (0..11) in two rows of six.
    static juce::Rectangle<int> chipBounds (int i);

    EditorModel& model;
    juce::ComboBox shapeBox;
    juce::ComboBox slopeBox;
    juce::ComboBox placeBox;
    juce::Slider freqKnob;
    juce::Slider gainKnob;
    juce::Slider qKnob;
    juce::ToggleButton onButton{"ON"};
    juce::ToggleButton soloButton{"SOLO"};
    juce::TextButton removeButton{"REMOVE"};
    juce::TextButton addButton{"+"};
    juce::TextButton eqTab{"EQ"};
    juce::TextButton dynamicsTab{"DYNAMICS"};
    juce::ToggleButton dynButton{"DYN"};
    juce::ComboBox keyBox;
    juce::Slider threshKnob;
    juce::Slider rangeKnob;
    juce::Slider attackKnob;
    juce::Slider releaseKnob;
    // Declared after the controls, so they are destroyed before them.
    std::unique_ptr<juce::SliderParameterAttachment> freqAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> gainAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> qAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> typeAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> slopeAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> placeAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> onAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> dynAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> keyAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> threshAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> rangeAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> attackAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> releaseAttachment;
    int boundBand = -2; // -1 none, -2 never bound

    // Shows the dynamics controls in place of the frequency, gain and Q knobs, or back.
    void showDynamics (bool dynamics);
    // The DYN switch, the KEY box and the four dynamics knobs.
    std::array<juce::Component*, 6> dynamicsControls();
    // Whether the panel says "No side-chain signal": the band shown is keyed to a side-chain that
    // carries nothing.
    bool missesKey() const;

private:
    // The attachments install the parameters' own texts and defaults; these replace them.
    void formatKnobs();
    // Ends the gesture of a knob drag that its attachment can no longer end.
    void endOpenGesture();

    // The parameter whose knob is being dragged, while its gesture is open.
    juce::RangedAudioParameter* openGesture = nullptr;
    bool dynamicsShown = false;
    bool keyMissedWhenPainted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandPanel)
};
