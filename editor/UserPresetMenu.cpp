// The preset menu's user presets: the list, loading, saving under a name, renaming and deleting,
// and preset files dropped on the display.
#include "editor/Editor.h"

#include "plugin/Processor.h"

namespace
{
// The menu's items of the user presets: each preset's load, rename and delete by its place in the list.
constexpr int saveItem = 999, noneItem = 998, loadBase = 1000, renameBase = 2000, deleteBase = 3000;
static_assert (userpresets::maxListed <= renameBase - loadBase);

juce::String ellipsis (const char* text)
{
    return juce::String (text) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

juce::String quoted (const juce::String& name)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name +
           juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}
} // namespace

void EQEditor::addUserPresets (juce::PopupMenu& menu)
{
    userPresets = userpresets::list();
    const auto current = processor.userPreset();
    menu.addSectionHeader ("User");
    juce::PopupMenu rename, remove;
    for (int i = 0; i < (int) userPresets.size(); ++i)
    {
        const auto& e = userPresets[(size_t) i];
        menu.addItem (loadBase + i, e.readable ? e.name : e.name + " (unreadable)", e.readable, e.name == current);
        rename.addItem (renameBase + i, e.name);
        remove.addItem (deleteBase + i, e.name);
    }
    if (userPresets.empty())
        menu.addItem (noneItem, "No presets saved yet", false);
    menu.addItem (saveItem, ellipsis ("Save Preset"));
    menu.addSubMenu ("Rename", rename, ! userPresets.empty());
    menu.addSubMenu ("Delete", remove, ! userPresets.empty());
}

bool EQEditor::applyUserPresetMenu (int result)
{
    const auto listed = [this] (int index)
    { return index >= 0 && index < (int) userPresets.size() ? userPresets[(size_t) index].name : juce::String(); };
    if (result == saveItem)
        saveUserPreset();
    else if (const auto name = listed (result - loadBase); name.isNotEmpty())
        loadUserPreset (name);
    else if (const auto from = listed (result - renameBase); from.isNotEmpty())
        renameUserPreset (from);
    else if (const auto doomed = listed (result - deleteBase); doomed.isNotEmpty())
        deleteUserPreset (doomed);
    // past the factory presets' items, a result is always the user presets', even when stale
    return result >= noneItem;
}

void EQEditor::loadUserPreset (const juce::String& name)
{
    const auto reading = userpresets::load (name);
    if (! reading.values)
    {
        presetDialog.tell ("Preset not loaded", juce::String (reading.error) + "\nNothing was changed.");
        return;
    }
    processor.loadUserPreset (*reading.values, name);
    selection.select (-1);
}

void EQEditor::loadPresetFile (const juce::File& file)
{
    const auto reading = presetfile::readFile (file);
    if (! reading.values)
    {
        presetDialog.tell ("Preset not loaded", file.getFileName() + " " + reading.error + ".\nNothing was changed.");
        return;
    }
    // a file of the preset folder is that preset; one from elsewhere is a setting like an import
    processor.loadUserPreset (*reading.values, userpresets::nameOf (file));
    selection.select (-1);
}

void EQEditor::saveUserPreset()
{
    presetDialog.askName ("Save preset", processor.userPreset(), "Save",
                          [this] (const juce::String& typed) { savePresetAs (typed.trim(), false); });
}

void EQEditor::savePresetAs (const juce::String& name, bool replace)
{
    if (const auto bad = userpresets::nameError (name); ! bad.empty())
    {
        presetDialog.refuse (bad);
        return;
    }
    if (! replace && userpresets::exists (name))
    {
        presetDialog.confirm ("Replace preset", "A preset named " + quoted (name) + " exists. Replace it?", "Replace",
                              [this, name] { savePresetAs (name, true); });
        return;
    }
    if (const auto error = userpresets::save (name, presetfile::of (processor), true); ! error.empty())
    {
        presetDialog.tell ("Preset not saved", error);
        return;
    }
    processor.nameUserPreset (name);
    presetDialog.close();
}

void EQEditor::renameUserPreset (const juce::String& from)
{
    presetDialog.askName (
        "Rename preset", from, "Rename",
        [this, from] (const juce::String& typed)
        {
            const auto to = typed.trim();
            if (const auto bad = to == from ? std::string() : userpresets::nameError (to); ! bad.empty())
                presetDialog.refuse (bad);
            else if (const auto error = to == from ? std::string() : userpresets::rename (from, to); ! error.empty())
                presetDialog.refuse (error);
            else
            {
                if (processor.userPreset() == from)
                    processor.nameUserPreset (to);
                presetDialog.close();
            }
        });
}

void EQEditor::deleteUserPreset (const juce::String& name)
{
    presetDialog.confirm ("Delete preset", "Delete the preset " + quoted (name) + "? This cannot be undone.", "Delete",
                          [this, name]
                          {
                              if (const auto error = userpresets::remove (name); ! error.empty())
                                  presetDialog.tell ("Preset not deleted", error);
                              else
                              {
                                  if (processor.userPreset() == name)
                                      processor.nameUserPreset ({});
                                  presetDialog.close();
                              }
                          });
}

void EQEditor::placePresetDialog()
{
    const auto area = graph.getBounds().reduced (20);
    const int w = std::min (area.getWidth(), 440);
    presetDialog.setBounds (area.withSizeKeepingCentre (w, std::min (area.getHeight(), presetDialog.heightFor (w))));
}
