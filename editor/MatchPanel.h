#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

struct EditorModel;

// The strip the header's MATCH shows in place of the band panel: the reference row (Learn from the
// side-chain, a file, clear, the time learned or the curve's name), the current row (Learn from
// the input, clear, the time), the fit's options and Match. The range's limits are dragged on the
// display; the panel shows them.
class MatchPanel : public juce::Component
{
public:
    explicit MatchPanel (EditorModel&);

    void paint (juce::Graphics&) override;
    void resized() override;
    // The controls in line with the session and the options; the editor's tick calls it.
    void follow();

    // The editor shows what the session had to say and opens the file chooser.
    std::function<void (const juce::String& message)> onMessage;
    std::function<void()> onLoadReference;

    EditorModel& model;
    juce::ToggleButton learnReference{"Learn"};
    juce::TextButton loadButton{juce::CharPointer_UTF8 ("Load reference\xe2\x80\xa6")};
    juce::TextButton clearReference{juce::CharPointer_UTF8 ("\xc3\x97")};
    juce::ToggleButton learnCurrent{"Learn"};
    juce::TextButton clearCurrent{juce::CharPointer_UTF8 ("\xc3\x97")};
    juce::ComboBox bandsBox;
    juce::ToggleButton replaceButton{"replace the bands in use"};
    juce::ComboBox smoothingBox;
    juce::Slider amountKnob;
    juce::Slider maxGainKnob;
    juce::TextButton matchButton{"Match"};

    // The smoothing widths the box offers, in octaves.
    static constexpr double smoothings[]{1.0 / 12, 1.0 / 6, 1.0 / 3, 1.0 / 2, 1.0};

private:
    // What the rows last showed, to repaint only when it changes.
    struct Shown
    {
        juce::String reference, current, range;
        bool operator== (const Shown&) const = default;
    };
    Shown texts() const;
    Shown shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatchPanel)
};
