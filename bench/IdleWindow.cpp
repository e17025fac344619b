// A bare JUCE window the size of the editor, with nothing in it: what the idle measurement of the
// Standalone is compared with, the share of a core that JUCE's own window machinery takes.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Window : juce::DocumentWindow
{
    Window() : juce::DocumentWindow ("JUCE idle window", juce::Colours::black, allButtons)
    {
        setUsingNativeTitleBar (true);
        auto* content = new juce::Component();
        content->setSize (1120, 700);
        setContentOwned (content, true);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

struct App : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "idle_window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override { window = std::make_unique<Window>(); }
    void shutdown() override { window = nullptr; }

    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION (App)
