#include "editor/PresetDialog.h"

#include "editor/Theme.h"

namespace
{
constexpr int pad = 16, fieldHeight = 30, buttonHeight = 28, buttonWidth = 84;
} // namespace

PresetDialog::PresetDialog()
{
    name.setFont (eqtheme::text (15.0f));
    name.setIndents (8, 6);
    name.setSelectAllWhenFocused (true);
    name.onReturnKey = [this] { accepted(); };
    name.onEscapeKey = [this] { close(); };
    name.onTextChange = [this]
    {
        // a refusal is about the name as it was
        if (std::exchange (refused, false))
            repaint();
    };
    addChildComponent (name);
    addAndMakeVisible (accept);
    addChildComponent (cancel);
    accept.onClick = [this] { accepted(); };
    cancel.onClick = [this] { close(); };
    setWantsKeyboardFocus (true);
}

void PresetDialog::askName (const juce::String& title, const juce::String& initial, const juce::String& acceptText,
                            std::function<void (const juce::String&)> then)
{
    name.setText (initial, false);
    onAccept = [this, then = std::move (then)] { then (name.getText()); };
    open (title, {}, acceptText, true, true);
}

void PresetDialog::confirm (const juce::String& title, const juce::String& message, const juce::String& acceptText,
                            std::function<void()> then)
{
    onAccept = std::move (then);
    open (title, message, acceptText, false, true);
}

void PresetDialog::tell (const juce::String& title, const juce::String& message)
{
    onAccept = [this] { close(); };
    open (title, message, "OK", false, false);
}

void PresetDialog::refuse (const juce::String& reason)
{
    text = reason;
    refused = true;
    if (auto* parent = getParentComponent())
        parent->resized(); // as tall as the reason needs
    repaint();
}

void PresetDialog::close()
{
    onAccept = nullptr;
    // the editor's shortcuts work again at once
    if (auto* parent = getParentComponent(); parent != nullptr && hasKeyboardFocus (true))
        parent->grabKeyboardFocus();
    setVisible (false);
}

void PresetDialog::open (const juce::String& title, const juce::String& message, const juce::String& acceptText,
                         bool asking, bool withCancel)
{
    heading = title;
    text = message;
    refused = false;
    accept.setButtonText (acceptText);
    name.setVisible (asking);
    cancel.setVisible (withCancel);
    setVisible (true);
    toFront (false);
    if (auto* parent = getParentComponent())
        parent->resized();
    resized();
    if (asking)
        name.grabKeyboardFocus();
    else
        grabKeyboardFocus();
    repaint();
}

void PresetDialog::accepted()
{
    // the action may close this, or ask again
    if (auto action = onAccept)
        action();
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        accepted();
    else if (key == juce::KeyPress::escapeKey)
        close();
    else
        return false;
    return true;
}

juce::TextLayout PresetDialog::layout (int width) const
{
    juce::AttributedString s;
    s.append (heading.toUpperCase(), eqtheme::caption (12.0f),
              refused ? eqtheme::colour::hot : eqtheme::colour::accent);
    if (text.isNotEmpty())
        s.append ("\n" + text, eqtheme::text (14.0f), refused ? eqtheme::colour::hot : eqtheme::colour::ink);
    s.setLineSpacing (3.0f);
    juce::TextLayout l;
    l.createLayout (s, (float) std::max (width - 2 * pad, 1));
    return l;
}

int PresetDialog::heightFor (int width) const
{
    return (int) std::ceil (layout (width).getHeight()) + 2 * pad + (name.isVisible() ? fieldHeight + 12 : 0) + 12 +
           buttonHeight;
}

void PresetDialog::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (eqtheme::colour::raised.withAlpha (0.97f));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (refused ? eqtheme::colour::hot : eqtheme::colour::lineHi);
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);
    const auto l = layout (getWidth());
    l.draw (g, juce::Rectangle<float> ((float) pad, (float) pad, (float) (getWidth() - 2 * pad), l.getHeight()));
}

void PresetDialog::resized()
{
    const int textHeight = (int) std::ceil (layout (getWidth()).getHeight());
    name.setBounds (pad, pad + textHeight + 12, getWidth() - 2 * pad, fieldHeight);
    const int y = getHeight() - pad - buttonHeight;
    accept.setBounds (getWidth() - pad - buttonWidth, y, buttonWidth, buttonHeight);
    cancel.setBounds (accept.getX() - 8 - buttonWidth, y, buttonWidth, buttonHeight);
}
