#include "editor/Theme.h"

#include "EQAssets.h"

#include <array>

namespace eqtheme
{
namespace
{
struct Faces
{
    juce::Typeface::Ptr interRegular, interMedium, interSemiBold, groteskMedium, groteskBold;
};

juce::Typeface::Ptr load (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

// Loaded once per process on first use; a function-local static is initialised exactly once even
// when several threads ask at the same time.
const Faces& faces()
{
    static const Faces f{load (EQAssets::InterRegular_ttf, EQAssets::InterRegular_ttfSize),
                         load (EQAssets::InterMedium_ttf, EQAssets::InterMedium_ttfSize),
                         load (EQAssets::InterSemiBold_ttf, EQAssets::InterSemiBold_ttfSize),
                         load (EQAssets::SpaceGroteskMedium_ttf, EQAssets::SpaceGroteskMedium_ttfSize),
                         load (EQAssets::SpaceGroteskBold_ttf, EQAssets::SpaceGroteskBold_ttfSize)};
    return f;
}

// The one place that builds a font from a typeface. JUCE 8 spells this
// juce::Font(juce::FontOptions(face).withHeight(height)); JUCE 7's height means the same.
juce::Font make (const juce::Typeface::Ptr& face, float height)
{
    return juce::Font (face).withHeight (height);
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

juce::Colour colour::band (int i)
{
    static constexpr std::array<juce::uint32, 12> table{0xff4fd1c5, 0xffffb44f, 0xff9b8cff, 0xff5fb4ff,
                                                        0xffff7a6b, 0xff7fe08a, 0xffff79c6, 0xffffe066,
                                                        0xff4fe0ff, 0xffff9f45, 0xffc49bff, 0xffb8f05a};
    return juce::Colour (table[static_cast<unsigned> (i) % table.size()]);
}

juce::Font text (float height, bool medium)
{
    const auto& f = faces();
    return make (medium ? f.interMedium : f.interRegular, height);
}

juce::Font bold (float height)
{
    return make (faces().interSemiBold, height);
}

juce::Font numbers (float height, bool heavy)
{
    const auto& f = faces();
    return make (heavy ? f.groteskBold : f.groteskMedium, height);
}

juce::Font caption (float height)
{
    auto font = make (faces().interSemiBold, height);
    font.setExtraKerningFactor (0.12f);
    return font;
}

LookAndFeel::LookAndFeel()
{
    setDefaultSansSerifTypeface (faces().interRegular);

    const auto white = juce::Colours::white;
    const auto clear = juce::Colours::transparentBlack;
    const std::pair<int, juce::Colour> colourIds[]{
        {juce::ResizableWindow::backgroundColourId, colour::bg},
        {juce::TextButton::buttonColourId, colour::raised},
        {juce::TextButton::buttonOnColourId, colour::accent},
        {juce::TextButton::textColourOffId, colour::ink},
        {juce::TextButton::textColourOnId, white},
        {juce::ComboBox::backgroundColourId, colour::raised},
        {juce::ComboBox::textColourId, colour::ink},
        {juce::ComboBox::outlineColourId, colour::line},
        {juce::ComboBox::arrowColourId, colour::dim},
        {juce::PopupMenu::backgroundColourId, colour::panel},
        {juce::PopupMenu::textColourId, colour::ink},
        {juce::PopupMenu::headerTextColourId, colour::faint},
        {juce::PopupMenu::highlightedBackgroundColourId, colour::raised.brighter (0.15f)},
        {juce::PopupMenu::highlightedTextColourId, white},
        {juce::Slider::textBoxTextColourId, colour::ink},
        {juce::Slider::textBoxOutlineColourId, clear},
        {juce::Slider::textBoxBackgroundColourId, clear},
        {juce::Slider::textBoxHighlightColourId, colour::accent.withAlpha (0.4f)},
        {juce::Label::textColourId, colour::ink},
        {juce::Label::textWhenEditingColourId, colour::ink},
        {juce::Label::backgroundWhenEditingColourId, colour::raised},
        {juce::Label::outlineWhenEditingColourId, colour::accent},
        {juce::TextEditor::textColourId, colour::ink},
        {juce::TextEditor::highlightColourId, colour::accent.withAlpha (0.4f)},
        {juce::CaretComponent::caretColourId, colour::accent},
        {juce::TooltipWindow::textColourId, colour::ink},
        {juce::ToggleButton::textColourId, colour::ink},
    };
    for (const auto& [id, c] : colourIds)
        setColour (id, c);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                        bool down)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool on = button.getToggleState();
    auto base = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (highlighted)
        base = base.brighter (0.08f);
    if (down)
        base = base.darker (0.1f);
    g.setColour (base);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (on ? base.brighter (0.2f) : colour::line);
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return bold (std::min (0.42f * static_cast<float> (buttonHeight), 13.0f));
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const auto id = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (id).withAlpha (button.isEnabled() ? 1.0f : 0.35f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (6, 0), juce::Justification::centred, 1);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);
    const float radius = bounds.getHeight() / 2.0f;
    const auto tick = button.findColour (juce::ToggleButton::tickColourId);
    const bool ticked = button.getToggleState();

    g.setColour (ticked ? tick.withAlpha (0.16f) : highlighted ? colour::raised.brighter (0.05f) : colour::raised);
    g.fillRoundedRectangle (bounds, radius);
    g.setColour (ticked ? tick.withAlpha (0.7f) : colour::line);
    g.drawRoundedRectangle (bounds, radius, 1.0f);

    g.setColour (ticked ? tick : colour::faint.withAlpha (0.6f));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({bounds.getX() + 13.0f, bounds.getCentreY()}));

    g.setFont (caption (10.5f));
    g.setColour (ticked ? colour::ink : colour::dim);
    const float left = bounds.getX() + 22.0f;
    const auto area = juce::Rectangle<float> (left, bounds.getY(), std::max (0.0f, bounds.getRight() - 8.0f - left),
                                              bounds.getHeight());
    g.drawText (button.getButtonText(), area, juce::Justification::centredLeft, true);
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colour::raised);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height), 4.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colour::accent);
    g.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f, 4.0f,
                            1.0f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colour::panel);
    g.setColour (colour::lineHi);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return text (14.0f, false);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const juce::Rectangle<float> bounds (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f));
    g.setColour (box.isMouseOver (true) ? colour::raised.brighter (0.06f) : colour::raised);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colour::line);
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);

    juce::Path arrow;
    arrow.startNewSubPath (w - 18.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 14.0f, h / 2.0f + 2.0f);
    arrow.lineTo (w - 10.0f, h / 2.0f - 2.0f);
    g.setColour (colour::dim.withAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return box.getProperties()[compactBox] ? caption (10.5f) : text (13.5f, true);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (4, 0, box.getWidth() - (box.getProperties()[compactBox] ? 20 : 26), box.getHeight());
    label.setFont (getComboBoxFont (box));
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    const float d = std::min (area.getWidth(), area.getHeight());
    const float r = d / 2.0f;
    const auto centre = area.getCentre();
    const auto c = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const float alpha = slider.isEnabled() ? 1.0f : 0.25f;

    g.setColour (colour::line);
    strokeArc (g, centre, r - 2.0f, startAngle, endAngle, 3.0f);

    float origin = startAngle;
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        origin += (endAngle - startAngle) * static_cast<float> (slider.valueToProportionOfLength (0.0));
    const float v = startAngle + sliderPos * (endAngle - startAngle);
    if (std::abs (v - origin) > 0.001f)
    {
        g.setColour (c.withAlpha (0.25f * alpha));
        strokeArc (g, centre, r - 2.0f, std::min (origin, v), std::max (origin, v), 7.0f);
        g.setColour (c.withAlpha (alpha));
        strokeArc (g, centre, r - 2.0f, std::min (origin, v), std::max (origin, v), 3.0f);
    }

    const float f = d - std::max (0.2f * d, 10.0f);
    const auto face = juce::Rectangle<float> (f, f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient::vertical (colour::lineHi, face.getY(), colour::panel, face.getBottom()));
    g.fillEllipse (face);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawEllipse (face, 1.0f);

    const auto at = [&] (float rho) { return centre + juce::Point<float> (rho * std::sin (v), -rho * std::cos (v)); };
    g.setColour (colour::ink.withAlpha (alpha));
    g.drawLine (juce::Line<float> (at (0.18f * f), at (0.42f * f)), 2.2f);
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (numbers (13.5f, false));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

juce::Slider::SliderLayout LookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeel_V2::getSliderLayout (slider);
    if (slider.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        auto bounds = slider.getLocalBounds();
        layout.textBoxBounds = bounds.removeFromBottom (std::min (20, bounds.getHeight()));
        layout.sliderBounds = bounds;
    }
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (text (13.0f, false), tipText, 0.0f, 0.0f);
    const int tw = static_cast<int> (glyphs.getBoundingBox (0, -1, true).getWidth());

    const int w = std::min (std::min (tw, 336) + 24, parentArea.getWidth());
    const int h = std::min (tw >= 336 ? 52 : 30, parentArea.getHeight());
    const int x =
        juce::jlimit (parentArea.getX(), parentArea.getX() + std::max (parentArea.getWidth() - w, 0), screenPos.x + 12);
    const int y = juce::jlimit (parentArea.getY(), parentArea.getY() + std::max (parentArea.getHeight() - h, 0),
                                screenPos.y + 18);
    return {x, y, w, h};
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tipText, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    g.setColour (colour::raised);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (colour::lineHi);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f, 1.0f);
    g.setColour (colour::ink);
    g.setFont (text (13.0f, false));
    g.drawFittedText (tipText, {10, 6, std::max (0, width - 20), std::max (0, height - 12)},
                      juce::Justification::centredLeft, 4);
}

void LookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool mouseOver, bool)
{
    const auto fw = static_cast<float> (w);
    const auto fh = static_cast<float> (h);
    g.setColour ((mouseOver ? colour::dim : colour::faint).withAlpha (0.7f));
    for (const float step : {4.0f, 8.0f, 12.0f})
        g.drawLine (fw - step, fh - 2.0f, fw - 2.0f, fh - step, 1.2f);
}
} // namespace eqtheme
