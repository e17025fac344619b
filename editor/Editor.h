#pragma once

#include "editor/BandPanel.h"
#include "editor/EditorModel.h"
#include "editor/GraphView.h"
#include "editor/MatchPanel.h"
#include "editor/PresetDialog.h"
#include "editor/Theme.h"
#include "plugin/MatchSession.h"
#include "plugin/UserPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

class AnalyzerFifo;
class EQProcessor;

// What an import had to tell, the values it changed or why it changed nothing, over the display
// until its button dismisses it.
class ImportNote : public juce::Component
{
public:
    ImportNote();
    // The heading is the import's, or the one given.
    void show (const juce::String& message, bool refused, const juce::String& heading = {});
    const juce::String& message() const { return text; }
    // The height that shows the whole message at this width.
    int heightFor (int width) const;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton ok{"OK"};

private:
    juce::TextLayout layout (int width) const;

    juce::String text, heading;
    bool refused = false;
};

// The plug-in window: header with undo and redo, presets, analyzer menu, phase mode, display range, gain scale,
// auto gain, output and bypass;
// the frequency display; the band panel. A 60 Hz timer drives everything that moves, and repaints only what changed.
// Once nothing has moved for a second the timer stops, and the window's own vertical blanks, which JUCE runs anyway,
// look for the next change ten times a second: a quiet editor wakes the machine no more than an empty window does.
class EQEditor : public juce::AudioProcessorEditor, public EditorModel, private juce::Timer
{
public:
    explicit EQEditor (EQProcessor&);
    ~EQEditor() override;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    // A vertical blank of the display: a tick when the timer has stopped and one is due.
    void watch();
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // One tick of the display; returns the area it marked for repainting.
    juce::RectangleList<int> refresh();
    // Where the header draws the output gain's text and meter, the parts of it that move.
    juce::Rectangle<int> readingsArea() const;
    // Where it draws the gain scale's value; empty where the header has no room for it.
    juce::Rectangle<int> scaleArea() const;
    // Milliseconds between ticks: 60 a second while anything moves, fewer once nothing has for a second.
    int tickInterval() const { return isTimerRunning() ? getTimerInterval() : watchInterval; }
    void showPresets();
    // The preset menu as it stands, which showPresets shows.
    juce::PopupMenu presetMenu();
    void showAnalyzerMenu();
    void showPhaseMenu();
    void showSettingsMenu();
    // What the two menus' results do; their callbacks end here.
    void applyPresetMenu (int result);
    void applyAnalyzerMenu (int result);
    void applyPhaseMenu (int result);
    void applySettingsMenu (int result);
    // Steps through flat, the factory presets, the readable user presets and back to flat (-1
    // previous, +1 next).
    void stepPreset (int direction);
    // User presets: the preset menu's section (its items listed as in `userPresets`) and what its
    // items do; a load, a save under a name asked for, a rename or a deletion, each refusal told
    // in the dialog.
    void addUserPresets (juce::PopupMenu& menu);
    bool applyUserPresetMenu (int result);
    void loadUserPreset (const juce::String& name);
    void saveUserPreset();
    void renameUserPreset (const juce::String& from);
    void deleteUserPreset (const juce::String& name);
    // A preset file from anywhere (dropped on the display), applied or refused whole.
    void loadPresetFile (const juce::File& file);
    // Equalizer APO / AutoEQ text: a file applied (a refusal shown with its reason), or chosen
    // with JUCE's file chooser to import or to export to.
    void importApo (const juce::File&);
    // Text applied as an import of `source` (a file's name), with the same notes.
    void importApoText (std::string_view text, const juce::String& source);
    // Ctrl+C and Ctrl+V: the selected bands (all in use when none is) to the clipboard, and bands
    // from it into the free slots as one step; text from elsewhere is imported as a file is.
    void copyBands();
    void pasteBands();
    // The system clipboard, replaced in tests: JUCE's needs a display.
    struct Clipboard
    {
        std::function<void (const juce::String&)> write = juce::SystemClipboard::copyTextToClipboard;
        std::function<juce::String()> read = juce::SystemClipboard::getTextFromClipboard;
    } clipboard;
    // The undo and redo buttons enabled as the history allows.
    void showHistory();
    void chooseApoFile (bool exporting);

    // Match (EditorMatch.cpp): the match panel shown in place of the band panel, or back; a
    // reference file, a target curve (only a text that is one, for offerCurve), the file chooser
    // for either; and what the session had to say, shown as the import's note shows its messages.
    void showMatch (bool show);
    void loadReference (const juce::File&);
    void loadCurve (const juce::File&);
    bool offerCurve (const juce::File&);
    void chooseReference();
    void tellMatch (const juce::String& message);

    using EditorModel::processor; // not JUCE's AudioProcessor reference of the same name
    eqtheme::LookAndFeel lookAndFeel;
    GraphView graph;
    BandPanel panel;
    MatchPanel matchPanel;
    std::unique_ptr<juce::Drawable> logo;
    juce::DrawableButton undoButton{"Undo", juce::DrawableButton::ImageOnButtonBackground};
    juce::DrawableButton redoButton{"Redo", juce::DrawableButton::ImageOnButtonBackground};
    juce::TextButton abButton{"A"};
    juce::TextButton prevButton{"<"};
    juce::TextButton nextButton{">"};
    juce::TextButton presetButton{"FLAT"};
    juce::TextButton analyzerButton{"ANALYZER"};
    // The bottom strip's tabs: the band panel or the match panel.
    juce::TextButton bandsTab{"BANDS"};
    juce::TextButton matchTab{"MATCH"};
    juce::ComboBox rangeBox;
    // The phase mode, with the linear path's latency; its menu also chooses the quality, which the
    // box beside it shows while Linear is chosen and the header has room.
    juce::TextButton phaseButton{"CLASSIC"};
    juce::ComboBox qualityBox;
    juce::Slider outputKnob;
    // The gain scale, and auto gain's switch, which reads the compensation in use while it is on.
    juce::Slider scaleKnob;
    juce::TextButton autoButton{"AUTO"};
    juce::ToggleButton bypassButton{"BYPASS"};
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> scaleAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> qualityAttachment;
    std::vector<float> scratch;
    float outHold = 0.0f;
    // JUCE's tooltip window polls the pointer several times a second, so it exists only while the
    // pointer has moved over the editor in the last ten seconds. A window that opens under a resting
    // pointer gets an enter without any movement, which does not count.
    std::optional<juce::TooltipWindow> tooltips;
    std::unique_ptr<juce::FileChooser> chooser;
    // The reason the last import was refused, or what it had to change, as last shown.
    juce::String importError;
    juce::StringArray importWarnings;
    // What the editor tells after importing from `source`, and where.
    juce::String importMessage (const juce::String& source) const;
    ImportNote importNote;
    PresetDialog presetDialog;
    std::vector<userpresets::Entry> userPresets; // as the preset menu last listed them

private:
    // The header's moving parts: the output gain's text, the meter's width and its overload colour.
    struct Readings
    {
        juce::String output;
        juce::String scale;
        juce::String autoGain; // the switch's text
        float meter = 0.0f;
        bool hot = false;
        bool operator== (const Readings&) const = default;
    };
    Readings readings() const;

    void timerCallback() override;
    // What follows every preset load: no solo, no selection.
    void afterPresetLoad();
    void drain (AnalyzerFifo& fifo, Analyzer& analyzer);
    // The import's note over the middle of the display, as tall as its message.
    void placeImportNote();
    void placePresetDialog();
    // Saves under a checked name; `replace` once the user has agreed to replace one.
    void savePresetAs (const juce::String& name, bool replace);
    void showMenu (juce::PopupMenu& menu, juce::Component& target, void (EQEditor::*handler) (int));

    // What the display and the header last showed.
    // The display's inputs besides the bands and the analyzer.
    struct GraphState
    {
        int solo = -1, mode = 0, range = 0;
        double rate = 0.0;
        // while the match layer shows: the session's revision and the options
        unsigned match = 0;
        orveq::MatchOptions matchOptions;
        bool operator== (const GraphState&) const = default;
    };
    Readings shown;
    GraphState shownGraph;
    juce::Rectangle<int> scaleTextArea; // the gain scale's caption and value, or empty
    int quietTicks = 0;
    static constexpr int watchInterval = 1000 / 10;
    juce::uint32 lastTick = 0;
    juce::uint32 pointerMoved = 0;
    juce::Point<int> pointer;
    juce::VBlankAttachment vblank{this, [this] { watch(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQEditor)
};
