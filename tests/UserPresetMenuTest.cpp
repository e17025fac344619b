// User presets from the editor: the preset menu's section, the name dialog driven with typed keys
// and clicks, replacing, renaming, deleting, the header's steps and caption, and preset files
// dropped on the display.
#include "EditorFixture.h"
#include "Snapshots.h"
#include "plugin/UserPresets.h"

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked, header, hasSubMenu;
};

// The menu's items in order, a submenu's after its own item, indented by its depth in `text`.
void itemsOf (const juce::PopupMenu& menu, std::vector<MenuItem>& items, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        items.push_back ({item.itemID, indent + item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                          item.subMenu != nullptr});
        if (item.subMenu != nullptr)
            itemsOf (*item.subMenu, items, indent + "  ");
    }
}

struct UserPresetMenu : EditorFixture
{
    std::vector<MenuItem> menu()
    {
        std::vector<MenuItem> items;
        itemsOf (editor->presetMenu(), items);
        return items;
    }
    // The ID of the item with this text (with its indent), chosen as the menu's result.
    void choose (const juce::String& text)
    {
        for (const auto& item : menu())
            if (item.text == text)
            {
                ASSERT_TRUE (item.enabled) << text;
                editor->applyPresetMenu (item.id);
                editor->refresh();
                return;
            }
        FAIL() << "no item " << text;
    }
    PresetDialog& dialog() { return editor->presetDialog; }
    // Typed into the dialog's name field, key by key, replacing what it holds.
    void type (const juce::String& text)
    {
        auto& field = dialog().name;
        field.selectAll();
        for (auto c : text)
            field.keyPressed (juce::KeyPress (0, 0, c));
    }
    // A key as the field gets it; it answers Return and Escape with a message of its own.
    void press (int key)
    {
        dialog().name.keyPressed (juce::KeyPress (key));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor->refresh();
    }
    void click (juce::Button& button)
    {
        ASSERT_TRUE (button.isVisible()) << button.getButtonText();
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor->refresh();
    }
    // Saves the setting as it stands under `name` through the menu and the dialog.
    void saveAs (const juce::String& name)
    {
        choose (juce::String (juce::CharPointer_UTF8 ("Save Preset\xe2\x80\xa6")));
        type (name);
        click (dialog().accept);
    }
    static orveq::Bands factory (const char* name)
    {
        EQProcessor p;
        p.loadPreset (presetIndex (name));
        return p.settings();
    }
    // Loads a factory preset and saves it as `name`.
    void saveFactoryAs (const char* factoryName, const juce::String& name)
    {
        processor.loadPreset (presetIndex (factoryName));
        saveAs (name);
    }
};
} // namespace

TEST_F (UserPresetMenu, TheUserSectionFollowsTheFactoryPresets)
{
    saveFactoryAs ("Kick Weight", "Kick Mine");
    saveFactoryAs ("Vocal Clarity", "air");
    ASSERT_TRUE (folder.presets().getChildFile ("Broken.orveq").replaceWithText ("<ORVEQPRESET version="));
    choose ("Kick Mine");
    EXPECT_EQ (processor.userPreset(), "Kick Mine");

    juce::StringArray texts;
    int user = -1;
    const auto items = menu();
    for (const auto& item : items)
    {
        if (item.header)
            user = texts.size();
        texts.add (item.text);
    }
    ASSERT_GE (user, 0);
    EXPECT_EQ (texts[0], "Flat (no bands)");
    EXPECT_EQ (texts[user - 1], "  " + juce::String (orveq::presets().back().name)); // after the last factory one
    EXPECT_EQ (texts.joinIntoString ("|", user),
               juce::String (juce::CharPointer_UTF8 ("User|air|Broken (unreadable)|Kick Mine|Save Preset\xe2\x80\xa6|"
                                                     "Rename|  air|  Broken|  Kick Mine|"
                                                     "Delete|  air|  Broken|  Kick Mine|"
                                                     "Import\xe2\x80\xa6|Export\xe2\x80\xa6|Invert gains")));
    const auto find = [&items] (const juce::String& text)
    { return *std::find_if (items.begin(), items.end(), [&] (const MenuItem& i) { return i.text == text; }); };
    EXPECT_FALSE (find ("Broken (unreadable)").enabled); // greyed, never loaded
    EXPECT_TRUE (find ("Kick Mine").ticked);
    EXPECT_FALSE (find ("air").ticked);
    EXPECT_FALSE (find ("Flat (no bands)").ticked);
    EXPECT_EQ (editor->presetButton.getButtonText(), "USER  /  Kick Mine");

    // with none saved yet, the section says so, and Rename and Delete are greyed
    for (const auto& f : folder.presets().findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (f.deleteFile());
    texts.clear();
    for (const auto& item : menu())
        if (! item.enabled)
            texts.add (item.text);
    EXPECT_EQ (texts.joinIntoString ("|"), "No presets saved yet|Rename|Delete");
}

TEST_F (UserPresetMenu, SavingAsksForANameAndRefusesBadOnesInTheDialog)
{
    processor.loadPreset (presetIndex ("Vocal Clarity"));
    choose (juce::String (juce::CharPointer_UTF8 ("Save Preset\xe2\x80\xa6")));
    ASSERT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().title(), "Save preset");
    EXPECT_TRUE (dialog().name.isVisible());

    struct Case
    {
        juce::String typed;
        const char* refusal;
    };
    const Case cases[]{
        {"../escape", "A preset's name cannot start with a dot."},
        {"a/b", "A preset's name cannot contain / or \\."},
        {"   ", "A preset needs a name."},
        {juce::String::repeatedString ("x", 60), "A preset's name can have at most 48 characters."},
    };
    for (const auto& c : cases)
    {
        type (c.typed);
        EXPECT_EQ (dialog().name.getText(), c.typed);
        click (dialog().accept);
        EXPECT_TRUE (dialog().isVisible()) << c.typed; // still asking
        EXPECT_EQ (dialog().message(), c.refusal);
    }
    EXPECT_FALSE (folder.data().exists());
    const auto snapshotWithRefusal = snapshot();

    // Return accepts; the name is taken trimmed; the header names the preset
    type ("  Bright Vox ");
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Bright Vox.orveq");
    EXPECT_EQ (processor.userPreset(), "Bright Vox");
    EXPECT_EQ (editor->presetButton.getButtonText(), "USER  /  Bright Vox");
    const auto header = snapshot();

    // Escape cancels, writing nothing
    choose (juce::String (juce::CharPointer_UTF8 ("Save Preset\xe2\x80\xa6")));
    EXPECT_EQ (dialog().name.getText(), "Bright Vox"); // offered the preset in use
    type ("Other");
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Bright Vox.orveq");

    EXPECT_TRUE (snapshots::write (snapshotWithRefusal, "user-preset-save-refused.png"));
    EXPECT_TRUE (snapshots::write (header, "user-preset-header.png"));
    // the refusal in the alarm colour inside the dialog, over the display
    const auto area = dialog().getBounds();
    int hot = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            hot += snapshotWithRefusal.getPixelAt (x, y) == eqtheme::colour::hot;
    EXPECT_GT (hot, 50);
}

// A name at the length limit, in the header of the smallest window.
TEST_F (UserPresetMenu, SnapshotOfALongNameInTheSmallestHeader)
{
    editor->setSize (860, 540);
    const auto name = juce::String ("Mastering Bus Glue Wide Air Version") + " 2 (final)";
    saveFactoryAs ("Vocal Clarity", name);
    EXPECT_EQ (editor->presetButton.getButtonText(), "USER  /  " + name);
    const auto image = snapshot();
    EXPECT_TRUE (snapshots::write (image, "user-preset-long-name.png"));
    // the caption stays between the arrows
    EXPECT_LE (editor->prevButton.getRight(), editor->presetButton.getX());
    EXPECT_LE (editor->presetButton.getRight(), editor->nextButton.getX());
}

TEST_F (UserPresetMenu, SavingOverAPresetAsksFirst)
{
    saveFactoryAs ("Kick Weight", "Mine");
    const auto first = folder.presets().getChildFile ("Mine.orveq").loadFileAsString();
    saveFactoryAs ("Vocal Clarity", "Mine");
    ASSERT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().title(), "Replace preset");
    EXPECT_FALSE (dialog().name.isVisible());
    EXPECT_EQ (dialog().accept.getButtonText(), "Replace");
    EXPECT_TRUE (snapshots::write (snapshot(), "user-preset-replace.png"));
    click (dialog().cancel);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (folder.presets().getChildFile ("Mine.orveq").loadFileAsString(), first);

    saveAs ("Mine");
    click (dialog().accept);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_NE (folder.presets().getChildFile ("Mine.orveq").loadFileAsString(), first);
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Mine.orveq");
    processor.loadPreset (-1);
    choose ("Mine");
    EXPECT_EQ (processor.settings(), factory ("Vocal Clarity"));
}

TEST_F (UserPresetMenu, RenameAndDeleteFromTheMenu)
{
    saveAs ("First");
    saveFactoryAs ("Kick Weight", "Second");

    choose ("  First"); // Rename's submenu
    ASSERT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().title(), "Rename preset");
    EXPECT_EQ (dialog().name.getText(), "First");
    type ("Second");
    click (dialog().accept);
    EXPECT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().message(),
               juce::String (juce::CharPointer_UTF8 ("A preset named \xe2\x80\x9cSecond\xe2\x80\x9d exists already.")));
    type ("Third");
    click (dialog().accept);
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Second.orveq,Third.orveq");
    EXPECT_EQ (processor.userPreset(), "Second"); // the preset in use was not the one renamed

    // renaming the preset in use renames it in the header too
    std::vector<MenuItem> items = menu();
    const auto renameOf = [&items] (const juce::String& name)
    {
        bool inRename = false;
        for (const auto& i : items)
        {
            inRename = i.text == "Rename" ? true : i.text == "Delete" ? false : inRename;
            if (inRename && i.text == "  " + name)
                return i.id;
        }
        return 0;
    };
    editor->applyPresetMenu (renameOf ("Second"));
    type ("Kick Two");
    click (dialog().accept);
    EXPECT_EQ (editor->presetButton.getButtonText(), "USER  /  Kick Two");

    // Delete asks; Cancel keeps it, Delete removes it, and the header no longer names it
    items = menu();
    int deleteKick = 0;
    for (const auto& i : items)
        if (i.text == "  Kick Two" && i.id != renameOf ("Kick Two"))
            deleteKick = i.id;
    ASSERT_NE (deleteKick, 0);
    editor->applyPresetMenu (deleteKick);
    EXPECT_EQ (dialog().title(), "Delete preset");
    EXPECT_EQ (dialog().accept.getButtonText(), "Delete");
    click (dialog().cancel);
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Kick Two.orveq,Third.orveq");
    editor->applyPresetMenu (deleteKick);
    click (dialog().accept);
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Third.orveq");
    EXPECT_EQ (processor.userPreset(), "");
    EXPECT_EQ (editor->presetButton.getButtonText(), "CUSTOM");
}

TEST_F (UserPresetMenu, HeaderStepsRunThroughFactoryThenUserPresetsAndWrap)
{
    saveFactoryAs ("Kick Weight", "B kick");
    saveFactoryAs ("Vocal Clarity", "a vocal");
    ASSERT_TRUE (folder.presets().getChildFile ("c broken.orveq").replaceWithText ("not a preset"));
    const int last = orveq::numPresets - 1;

    const auto step = [this] (juce::TextButton& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor->refresh();
        return processor.userPreset().isNotEmpty() ? processor.userPreset() : juce::String (processor.preset.load());
    };
    processor.loadPreset (last);
    EXPECT_EQ (step (editor->nextButton), "a vocal");
    EXPECT_EQ (editor->presetButton.getButtonText(), "USER  /  a vocal");
    EXPECT_EQ (processor.settings(), factory ("Vocal Clarity"));
    EXPECT_EQ (step (editor->nextButton), "B kick");
    EXPECT_EQ (step (editor->nextButton), "-1"); // the unreadable one is skipped, then flat
    EXPECT_EQ (step (editor->prevButton), "B kick");
    EXPECT_EQ (step (editor->prevButton), "a vocal");
    EXPECT_EQ (step (editor->prevButton), juce::String (last));
    processor.loadPreset (-1);
    EXPECT_EQ (step (editor->prevButton), "B kick");
}

TEST_F (UserPresetMenu, APresetFileDroppedOnTheDisplayLoadsOrIsRefusedWhole)
{
    EQProcessor source;
    source.loadPreset (presetIndex ("Old Radio"));
    juce::TemporaryFile good (presetfile::extension), bad (presetfile::extension);
    ASSERT_TRUE (good.getFile().replaceWithText (presetfile::write (presetfile::of (source))));
    ASSERT_TRUE (bad.getFile().replaceWithText (presetfile::write (presetfile::of (source)).substr (0, 900)));
    ASSERT_TRUE (graph().isInterestedInFileDrag ({good.getFile().getFullPathName()}));
    EXPECT_TRUE (graph().isInterestedInFileDrag ({"/somewhere/Preset.ORVEQ"}));
    EXPECT_FALSE (graph().isInterestedInFileDrag ({good.getFile().getFullPathName(), bad.getFile().getFullPathName()}));

    graph().filesDropped ({good.getFile().getFullPathName()}, 100, 100);
    editor->refresh();
    EXPECT_EQ (processor.settings(), source.settings());
    EXPECT_EQ (editor->presetButton.getButtonText(), "CUSTOM"); // a file from elsewhere names no preset
    EXPECT_TRUE (processor.history.undo());
    EXPECT_NE (processor.settings(), source.settings());
    EXPECT_TRUE (processor.history.redo());

    processor.loadPreset (presetIndex ("Kick Weight"));
    const auto before = processor.settings();
    graph().filesDropped ({bad.getFile().getFullPathName()}, 100, 100);
    editor->refresh();
    EXPECT_EQ (processor.settings(), before);
    ASSERT_TRUE (dialog().isVisible());
    EXPECT_EQ (dialog().title(), "Preset not loaded");
    EXPECT_EQ (dialog().message(), bad.getFile().getFileName() + " is damaged: not whole XML.\nNothing was changed.");
    click (dialog().accept);
    EXPECT_FALSE (dialog().isVisible());

    // a file of the preset folder is that preset
    saveAs ("Dropped");
    processor.loadPreset (-1);
    graph().filesDropped ({folder.presets().getChildFile ("Dropped.orveq").getFullPathName()}, 100, 100);
    editor->refresh();
    EXPECT_EQ (editor->presetButton.getButtonText(), "USER  /  Dropped");
}

// The menu's top level drawn item by item with the editor's look-and-feel, as its window draws it
// (a menu's own window needs a display), for a person to look at.
TEST_F (UserPresetMenu, SnapshotOfTheMenu)
{
    saveFactoryAs ("Kick Weight", "Kick Mine");
    saveAs ("Bus Glue");
    ASSERT_TRUE (folder.presets().getChildFile ("Damaged.orveq").replaceWithText ("<ORVEQPRESET"));
    choose ("Kick Mine");

    auto& lf = editor->lookAndFeel;
    const int width = 240;
    std::vector<std::pair<const juce::PopupMenu::Item*, int>> rows;
    const auto menu = editor->presetMenu();
    int height = 8;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize (it.getItem().text, it.getItem().isSeparator, -1, w, h);
        rows.emplace_back (&it.getItem(), h);
        height += h;
    }
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    lf.drawPopupMenuBackground (g, width, height);
    int y = 4;
    for (const auto& [item, h] : rows)
    {
        const juce::Rectangle<int> area (0, y, width, h);
        if (item->isSectionHeader)
            lf.drawPopupMenuSectionHeader (g, area.reduced (4, 0), item->text);
        else
            lf.drawPopupMenuItem (g, area, item->isSeparator, item->isEnabled, false, item->isTicked,
                                  item->subMenu != nullptr, item->text, {}, nullptr, nullptr);
        y += h;
    }
    EXPECT_TRUE (snapshots::write (image, "user-preset-menu.png"));

    // a greyed row is dimmer than a readable one
    const auto inkOf = [&] (const juce::String& text)
    {
        int top = 4;
        for (const auto& [item, h] : rows)
        {
            if (item->text == text)
            {
                float brightest = 0.0f;
                for (int yy = top; yy < top + h; ++yy)
                    for (int x = 0; x < width; ++x)
                        brightest = std::max (brightest, image.getPixelAt (x, yy).getBrightness());
                return brightest;
            }
            top += h;
        }
        return -1.0f;
    };
    EXPECT_GT (inkOf ("Bus Glue"), inkOf ("Damaged (unreadable)") + 0.2f);
}
