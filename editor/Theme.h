#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's palette, font roles and look-and-feel. All painting takes its colours and fonts
// from here.
namespace eqtheme
{
namespace colour
{
inline const juce::Colour bg{0xff121519};
inline const juce::Colour header{0xff181c21};
inline const juce::Colour panel{0xff1a1e23};
inline const juce::Colour raised{0xff232830};
inline const juce::Colour line{0xff2c323a};
inline const juce::Colour lineHi{0xff3a414b};
inline const juce::Colour glassTop{0xff151a20};
inline const juce::Colour glassBot{0xff0b0e12};
inline const juce::Colour ink{0xffe9edf0};
inline const juce::Colour dim{0xffa9b1b9};
inline const juce::Colour faint{0xff6e7782};
inline const juce::Colour accent{0xffe0673f};
inline const juce::Colour curve{0xfff3f5f6};
inline const juce::Colour analyzer{0xff6fb8ff};
inline const juce::Colour sideChain{0xffc38bff}; // the side-chain's trace
inline const juce::Colour hot{0xffff5d6c};
// Match: the two learned spectra and the curve the bands are fitted to.
inline const juce::Colour reference{0xff5fd3a8};
inline const juce::Colour current{0xffe8c35a};
inline const juce::Colour target{0xffff9a6b};

// Slot i's colour; wraps every 12.
juce::Colour band (int i);
} // namespace colour

// Inter Regular, or Inter Medium when medium is set.
juce::Font text (float height, bool medium = false);
// Inter SemiBold.
juce::Font bold (float height);
// Space Grotesk Medium, or Space Grotesk Bold when heavy is set.
juce::Font numbers (float height, bool heavy = false);
// Inter SemiBold, tracked out for small upper-case labels.
juce::Font caption (float height);

// A combo box with this property set draws its text in the small caption font, for narrow places.
inline const juce::Identifier compactBox{"compact"};

class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool mouseOver, bool dragging) override;
};
} // namespace eqtheme
