#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The user presets' questions over the display, inside the plug-in's window rather than a window of
// its own, which some hosts lose behind theirs: a name to give (with the reason the last one was
// refused), a confirmation, or a message. Enter accepts, Escape cancels. Message thread.
class PresetDialog : public juce::Component
{
public:
    PresetDialog();

    // Asks for a name, `name` given to start with; `onAccept` gets the text as typed.
    void askName (const juce::String& title, const juce::String& name, const juce::String& acceptText,
                  std::function<void (const juce::String&)> onAccept);
    // Asks before an action that cannot be undone.
    void confirm (const juce::String& title, const juce::String& message, const juce::String& acceptText,
                  std::function<void()> onAccept);
    // A message with an OK button.
    void tell (const juce::String& title, const juce::String& message);
    // Keeps the question open with the reason its answer was refused.
    void refuse (const juce::String& reason);
    void close();

    const juce::String& title() const { return heading; }
    const juce::String& message() const { return text; }
    // The height that shows the whole message at this width.
    int heightFor (int width) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    juce::TextEditor name;
    juce::TextButton accept{"OK"}, cancel{"Cancel"};

private:
    void open (const juce::String& title, const juce::String& message, const juce::String& acceptText, bool asking,
               bool withCancel);
    void accepted();
    juce::TextLayout layout (int width) const;

    juce::String heading, text;
    bool refused = false;
    std::function<void()> onAccept;
};
