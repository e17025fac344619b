// The header's menus and what they do: presets and the steps through them, A/B, Equalizer APO
// import and export, the analyzer and the phase mode.
#include "editor/Editor.h"

#include "dsp/Presets.h"
#include "editor/Theme.h"
#include "editor/ValueTexts.h"
#include "plugin/ApoText.h"
#include "plugin/Processor.h"

namespace
{
// The preset menu's items past the presets'.
constexpr int importItem = 100, exportItem = 101, invertItem = 102;
// The analyzer menu's switch of the side-chain trace.
constexpr int sideChainItem = 30;
} // namespace

void EQEditor::stepPreset (int direction)
{
    juce::StringArray user;
    for (const auto& e : userpresets::list())
        if (e.readable)
            user.add (e.name);
    // flat (-1), the factory presets, then the user's; a user preset no longer listed counts as flat
    const int last = orveq::numPresets + user.size() - 1;
    const auto current = processor.userPreset();
    const int p = current.isEmpty()         ? processor.preset.load()
                  : user.contains (current) ? orveq::numPresets + user.indexOf (current)
                                            : -1;
    const int next = direction < 0 ? (p >= 0 ? p - 1 : last) : (p < last ? p + 1 : -1);
    if (next < orveq::numPresets)
    {
        processor.loadPreset (next);
        selection.select (-1);
    }
    else
        loadUserPreset (user[next - orveq::numPresets]);
}

void EQEditor::showPresets()
{
    auto menu = presetMenu();
    showMenu (menu, presetButton, &EQEditor::applyPresetMenu);
}

juce::PopupMenu EQEditor::presetMenu()
{
    juce::PopupMenu menu;
    const int current = processor.preset;
    // an import or an edit leaves no preset chosen, and not Flat either while bands are in use
    const bool flat = std::none_of (bands.begin(), bands.end(), [] (const orveq::Band& b) { return b.used; });
    menu.addItem (1, "Flat (no bands)", true, current == -1 && flat && processor.userPreset().isEmpty());
    const auto& table = orveq::presets();
    for (int group = 0; group < 6; ++group)
    {
        juce::PopupMenu sub;
        for (int k = 6 * group; k < 6 * group + 6; ++k)
            sub.addItem (k + 2, table[(size_t) k].name, true, current == k);
        menu.addSubMenu (table[(size_t) (6 * group)].category, sub);
    }
    addUserPresets (menu);
    menu.addSeparator();
    menu.addItem (importItem, juce::String (juce::CharPointer_UTF8 ("Import\xe2\x80\xa6")));
    menu.addItem (exportItem, juce::String (juce::CharPointer_UTF8 ("Export\xe2\x80\xa6")));
    menu.addSeparator();
    menu.addItem (invertItem, "Invert gains");
    return menu;
}

void EQEditor::showHistory()
{
    undoButton.setEnabled (processor.history.canUndo());
    redoButton.setEnabled (processor.history.canRedo());
    abButton.setButtonText (processor.settingBInUse() ? "B" : "A");
}

void EQEditor::showSettingsMenu()
{
    const bool b = processor.settingBInUse();
    juce::PopupMenu menu;
    menu.addItem (1, "A", true, ! b);
    menu.addItem (2, "B", true, b);
    menu.addSeparator();
    menu.addItem (3, b ? "Copy B to A" : "Copy A to B");
    menu.addItem (4, b ? "Copy A to B" : "Copy B to A");
    showMenu (menu, abButton, &EQEditor::applySettingsMenu);
}

void EQEditor::applySettingsMenu (int result)
{
    if ((result == 1 && processor.settingBInUse()) || (result == 2 && ! processor.settingBInUse()))
        processor.switchSettings();
    else if (result == 3)
        processor.copySettingInUseToOther();
    else if (result == 4)
        processor.copyOtherSettingToInUse();
    showHistory();
}

void EQEditor::importApo (const juce::File& file)
{
    if (offerCurve (file))
        return;
    juce::MemoryBlock data;
    if (const auto tooLarge = apotext::sizeError ((size_t) std::max<juce::int64> (0, file.getSize()));
        ! tooLarge.empty())
        importError = tooLarge;
    else if (! file.loadFileAsData (data))
        importError = "cannot read " + file.getFullPathName();
    else
    {
        importApoText (std::string_view (static_cast<const char*> (data.getData()), data.getSize()),
                       file.getFileName());
        return;
    }
    importWarnings.clear();
    importNote.show (importMessage (file.getFileName()), true);
    placeImportNote();
}

void EQEditor::importApoText (std::string_view text, const juce::String& source)
{
    std::vector<std::string> warnings;
    importError = processor.importApo (text, &warnings);
    importWarnings.clear();
    if (importError.isEmpty())
        for (const auto& w : warnings)
            importWarnings.add (w);

    if (importError.isNotEmpty() || ! importWarnings.isEmpty())
    {
        importNote.show (importMessage (source), importError.isNotEmpty());
        placeImportNote();
    }
    else
        importNote.setVisible (false);
    if (importError.isEmpty())
        selection.select (-1);
}

void EQEditor::placeImportNote()
{
    const auto area = graph.getBounds().reduced (20);
    const int w = std::min (area.getWidth(), 640);
    importNote.setBounds (area.withSizeKeepingCentre (w, std::min (area.getHeight(), importNote.heightFor (w))));
}

ImportNote::ImportNote()
{
    addAndMakeVisible (ok);
    ok.onClick = [this] { setVisible (false); };
}

void ImportNote::show (const juce::String& message, bool isRefusal, const juce::String& title)
{
    text = message;
    heading = title;
    refused = isRefusal;
    setVisible (true);
    toFront (false);
    repaint();
}

juce::TextLayout ImportNote::layout (int width) const
{
    juce::AttributedString s;
    s.append ((heading.isNotEmpty() ? heading
               : refused            ? "IMPORT REFUSED"
                                    : "IMPORTED WITH CHANGES") +
                  "\n",
              eqtheme::caption (12.0f), refused ? eqtheme::colour::hot : eqtheme::colour::accent);
    s.append (text, eqtheme::text (14.0f), eqtheme::colour::ink);
    s.setLineSpacing (3.0f);
    juce::TextLayout l;
    l.createLayout (s, (float) std::max (width - 32, 1));
    return l;
}

int ImportNote::heightFor (int width) const
{
    return (int) std::ceil (layout (width).getHeight()) + 32 + 40;
}

void ImportNote::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    g.setColour (eqtheme::colour::raised.withAlpha (0.97f));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (refused ? eqtheme::colour::hot : eqtheme::colour::lineHi);
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);
    layout (getWidth()).draw (g, r.reduced (16.0f).withTrimmedBottom (40.0f));
}

void ImportNote::resized()
{
    ok.setBounds (getWidth() - 16 - 72, getHeight() - 16 - 28, 72, 28);
}

juce::String EQEditor::importMessage (const juce::String& source) const
{
    if (importError.isNotEmpty())
        return source + ": " + importError + "\nNothing was changed.";
    return source + " was imported with " +
           (importWarnings.size() == 1 ? juce::String ("one change")
                                       : juce::String (importWarnings.size()) + " changes") +
           ":\n" + importWarnings.joinIntoString ("\n");
}

void EQEditor::chooseApoFile (bool exporting)
{
    chooser = std::make_unique<juce::FileChooser> (
        exporting ? "Export as Equalizer APO text" : "Import Equalizer APO text", juce::File(), "*.txt");
    const int mode = exporting ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                               : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (mode,
                          [safe = juce::Component::SafePointer<EQEditor> (this), exporting] (const juce::FileChooser& c)
                          {
                              const auto file = c.getResult();
                              if (safe == nullptr || file == juce::File())
                                  return;
                              if (exporting)
                                  file.withFileExtension ("txt").replaceWithText (safe->processor.exportApo());
                              else
                                  safe->importApo (file);
                          });
}

void EQEditor::showMenu (juce::PopupMenu& menu, juce::Component& target, void (EQEditor::*handler) (int))
{
    // The result arrives later: the editor may be gone by then.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safe = juce::Component::SafePointer<EQEditor> (this), handler] (int result)
                        {
                            if (safe != nullptr)
                                (safe.getComponent()->*handler) (result);
                        });
}

void EQEditor::applyPresetMenu (int result)
{
    if (result == 0)
        return;
    if (result == importItem || result == exportItem)
    {
        chooseApoFile (result == exportItem);
        return;
    }
    if (result == invertItem)
    {
        processor.invertGains();
        showHistory();
        return;
    }
    if (applyUserPresetMenu (result))
        return;
    processor.loadPreset (result - 2);
    selection.select (-1);
}

void EQEditor::showAnalyzerMenu()
{
    juce::PopupMenu menu, resolution, speed;
    const char* modes[]{"Off", "Post EQ", "Pre + post EQ"};
    for (int i = 0; i < 3; ++i)
        menu.addItem (1 + i, modes[i], true, processor.analyzer == i);
    menu.addItem (sideChainItem, "Side-chain", true, processor.keyTraceOn.load());
    menu.addSeparator();
    const char* sizes[]{"Low (2048)", "Medium (4096)", "High (8192)", "Maximum (16384)"};
    for (int i = 0; i < 4; ++i)
        resolution.addItem (10 + i, sizes[i], true, processor.resolution == i);
    const char* speeds[]{"Fast", "Medium", "Slow"};
    for (int i = 0; i < 3; ++i)
        speed.addItem (20 + i, speeds[i], true, processor.speed == i);
    menu.addSubMenu ("Resolution", resolution);
    menu.addSubMenu ("Speed", speed);
    showMenu (menu, analyzerButton, &EQEditor::applyAnalyzerMenu);
}

void EQEditor::showPhaseMenu()
{
    juce::PopupMenu menu;
    const char* modes[]{"Classic", "Matched", "Linear"};
    for (int i = 0; i < 3; ++i)
        menu.addItem (1 + i, modes[i], true, static_cast<int> (realisation.phase) == i);
    menu.addSectionHeader ("Linear quality");
    for (int q = 0; q < 3; ++q)
        menu.addItem (11 + q, qualityText (static_cast<orveq::Quality> (q)), true,
                      static_cast<int> (realisation.quality) == q);
    showMenu (menu, phaseButton, &EQEditor::applyPhaseMenu);
}

void EQEditor::applyPhaseMenu (int result)
{
    if (result >= 1 && result <= 3)
        edit (processor.params.phase(), (float) (result - 1));
    else if (result >= 11 && result <= 13)
        edit (processor.params.quality(), (float) (result - 11));
}

void EQEditor::applyAnalyzerMenu (int result)
{
    if (result == 0)
        return;
    if (result == sideChainItem)
        processor.keyTraceOn = ! processor.keyTraceOn.load();
    else if (result >= 20)
        processor.speed = result - 20;
    else if (result < 10)
        processor.analyzer = result - 1;
    else
        processor.resolution = result - 10;
    repaint();
}
