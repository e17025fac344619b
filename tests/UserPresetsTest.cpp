// User presets: the file format (whole or refused), the folder by the XDG rule, names from
// outside, saves that never leave half a file, and loads as one undoable step.
#include "JuceEnvironment.h"
#include "StateSettings.h"
#include "UserFolder.h"
#include "plugin/Processor.h"
#include "plugin/UserPresets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

std::vector<float> valuesOf (EQProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (plainValue (*static_cast<juce::RangedAudioParameter*> (param)));
    return values;
}

void randomise (EQProcessor& p, unsigned seed)
{
    std::mt19937 rng (seed);
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
}

std::string textOf (EQProcessor& p)
{
    return presetfile::write (presetfile::of (p));
}

struct UserPresets : ::testing::Test
{
    UserFolder folder;
    EQProcessor processor;

    juce::File fileOf (const juce::String& name) const
    {
        return folder.presets().getChildFile (name + presetfile::extension);
    }
};
} // namespace

TEST_F (UserPresets, FileHoldsEveryParameterButBypassExactly)
{
    randomise (processor, 7);
    const auto text = textOf (processor);
    EXPECT_TRUE (juce::String (text).startsWith ("<?xml")) << text.substr (0, 60);
    const auto reading = presetfile::read (text);
    ASSERT_TRUE (reading.values) << reading.error;
    EXPECT_EQ ((int) reading.values->size(), processor.getParameters().size() - 1);
    for (const auto& [id, value] : *reading.values)
    {
        EXPECT_NE (id, "bypass");
        auto* param = processor.apvts.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ ((float) value, plainValue (*param)) << id; // shortest text, read back exactly
    }
    // readable: one line per parameter, by ID
    EXPECT_TRUE (juce::String (text).contains ("<PARAM id=\"b0freq\" value=\"")) << text.substr (0, 200);
    EXPECT_TRUE (juce::String (text).contains ("<ORVEQPRESET version=\"1\">"));
}

TEST_F (UserPresets, LoadSetsEveryParameterAsOneUndoStepAndKeepsBypass)
{
    EQProcessor source;
    randomise (source, 3);
    const auto saved = valuesOf (source);
    const auto reading = presetfile::read (textOf (source));
    ASSERT_TRUE (reading.values);

    randomise (processor, 11);
    processor.params.bypass().setValueNotifyingHost (1.0f);
    const auto before = valuesOf (processor);
    processor.loadUserPreset (*reading.values, "Mine");
    const auto after = valuesOf (processor);
    const int bypass = processor.params.bypass().getParameterIndex();
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ (after[i], (int) i == bypass ? before[i] : saved[i]) << i;
    EXPECT_EQ (processor.userPreset(), "Mine");
    EXPECT_EQ (processor.preset, -1);

    ASSERT_TRUE (processor.history.undo());
    EXPECT_EQ (valuesOf (processor), before);
    ASSERT_TRUE (processor.history.redo());
    EXPECT_EQ (valuesOf (processor), after);
    EXPECT_FALSE (processor.history.redo());

    // a factory preset or an import ends it
    processor.loadPreset (2);
    EXPECT_EQ (processor.userPreset(), "");
    processor.loadUserPreset (*reading.values, "Mine");
    EXPECT_TRUE (processor.importApo ("Filter 1: ON PK Fc 300 Hz Gain 4 dB Q 1.5\n").empty());
    EXPECT_EQ (processor.userPreset(), "");
}

// A preset from before a parameter existed leaves it at its default; IDs of no parameter are
// passed over; values outside a range are limited to it, choices to a choice.
TEST_F (UserPresets, MissingParametersTakeDefaultsUnknownIgnoredValuesLimited)
{
    randomise (processor, 5);
    const auto reading = presetfile::read (R"(<?xml version="1.0" encoding="UTF-8"?>
<ORVEQPRESET version="1">
  <PARAM id="b0freq" value="1e9"/>
  <PARAM id="b0gain" value="-7.25"/>
  <PARAM id="b0type" value="2.6"/>
  <PARAM id="b1q" value="-3"/>
  <PARAM id="futureKnob" value="12"/>
</ORVEQPRESET>
)");
    ASSERT_TRUE (reading.values) << reading.error;
    processor.loadUserPreset (*reading.values, "Old");
    auto& params = processor.params;
    EXPECT_EQ (plainValue (params.band (0, Field::freq)), 20000.0f);
    EXPECT_EQ (plainValue (params.band (0, Field::gain)), -7.25f);
    EXPECT_EQ (plainValue (params.band (0, Field::type)), 3.0f);
    EXPECT_EQ (plainValue (params.band (1, Field::q)), 0.1f);
    for (auto* param : processor.getParameters())
    {
        auto& ranged = *static_cast<juce::RangedAudioParameter*> (param);
        const auto id = ranged.getParameterID();
        if (id != "b0freq" && id != "b0gain" && id != "b0type" && id != "b1q" && id != "bypass")
        {
            EXPECT_EQ (plainValue (ranged), plainDefault (ranged)) << id;
        }
    }
}

TEST_F (UserPresets, DamagedOrForeignFilesAreRefusedWhole)
{
    randomise (processor, 9);
    const auto good = textOf (processor);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case
    {
        std::string text, error;
    };
    const Case cases[]{
        {"", "is damaged: not whole XML"},
        {"<ORVEQPRESET version=\"1\"", "is damaged: not whole XML"},
        {"Filter 1: ON PK Fc 300 Hz Gain 4 dB Q 1.5\n", "is damaged: not whole XML"},
        {head + "<ORVEQ version=\"6\"><PARAM id=\"b0gain\" value=\"3\"/></ORVEQ>", "is not an ORV EQ preset"},
        {head + "<ORVEQPRESET><PARAM id=\"b0gain\" value=\"3\"/></ORVEQPRESET>", "names no preset format version"},
        {head + "<ORVEQPRESET version=\"1.5\"/>", "names no preset format version"},
        {head + "<ORVEQPRESET version=\"2\"/>", "was saved by a later ORV EQ (preset format 2)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM id=\"b0gain\" value=\"three\"/></ORVEQPRESET>",
         "an entry without a parameter ID and a number (entry 1)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM id=\"b0gain\" value=\"nan\"/></ORVEQPRESET>", "(entry 1)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM id=\"b0gain\" value=\"1e999\"/></ORVEQPRESET>", "(entry 1)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM id=\"b0gain\" value=\" 3\"/></ORVEQPRESET>", "(entry 1)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM value=\"3\"/></ORVEQPRESET>", "(entry 1)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM id=\"b0q\" value=\"1\"/><BAND id=\"b0gain\" value=\"3\"/>"
                "</ORVEQPRESET>",
         "(entry 2)"},
        {head + "<ORVEQPRESET version=\"1\"><PARAM id=\"b0gain\" value=\"3\"/><PARAM id=\"b0gain\" value=\"4\"/>"
                "</ORVEQPRESET>",
         "names a parameter twice (entry 2)"},
        {head + "<!DOCTYPE x [<!ENTITY e \"3\">]><ORVEQPRESET version=\"1\"/>", "not whole XML"},
        {good.substr (0, 100) + std::string (1, '\0') + good.substr (100), "is not an ORV EQ preset"},
        {good.substr (0, 200) + "\xff\xfe" + good.substr (200), "not whole XML"},
    };
    for (const auto& c : cases)
    {
        const auto reading = presetfile::read (c.text);
        EXPECT_FALSE (reading.values) << c.text;
        EXPECT_TRUE (juce::String (reading.error).contains (c.error)) << reading.error << " / " << c.error;
    }

    // cut off anywhere before its end, a file is refused, not loaded in part
    const auto end = good.rfind ("</ORVEQPRESET>");
    for (size_t cut = 0; cut < end; ++cut)
        EXPECT_FALSE (presetfile::read (good.substr (0, cut)).values) << cut;
    EXPECT_TRUE (presetfile::read (good).values);
    // as a text editor may save it: a byte order mark, Windows line ends
    EXPECT_TRUE (presetfile::read ("\xef\xbb\xbf" + good).values);
    EXPECT_TRUE (presetfile::read (juce::String (good).replace ("\n", "\r\n").toStdString()).values);
}

TEST_F (UserPresets, ReadingAFileIsBoundedAndTakesOnlyRegularFiles)
{
    ASSERT_TRUE (folder.data().createDirectory());
    const auto big = folder.data().getChildFile ("big.orveq");
    const auto good = textOf (processor);
    ASSERT_TRUE (big.replaceWithText (good + std::string ((size_t) presetfile::maxSize, ' ')));
    EXPECT_EQ (presetfile::readFile (big).error, "is larger than a preset can be (256 KB)");
    EXPECT_EQ (presetfile::readFile (folder.data()).error, "is not a file that can be read");
    EXPECT_EQ (presetfile::readFile (folder.data().getChildFile ("none.orveq")).error,
               "is not a file that can be read");
    const auto fifo = folder.data().getChildFile ("fifo.orveq");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (presetfile::readFile (fifo).error, "is not a file that can be read"); // never blocks on it
    const auto small = folder.data().getChildFile ("small.orveq");
    ASSERT_TRUE (small.replaceWithText (good));
    EXPECT_TRUE (presetfile::readFile (small).values);
}

TEST_F (UserPresets, FolderFollowsTheXdgRule)
{
    const auto base = folder.home().getParentDirectory();
    const auto homeDefault = folder.home().getChildFile (".local/share/ORV EQ/Presets");
    struct Case
    {
        const char* xdg; // null: unset
        juce::File expected;
    };
    const Case cases[]{
        {"/somewhere/else", juce::File ("/somewhere/else/ORV EQ/Presets")},
        {"", homeDefault},
        {"relative/data", homeDefault},
        {nullptr, homeDefault},
    };
    for (const auto& c : cases)
    {
        if (c.xdg != nullptr)
            UserFolder::set ("XDG_DATA_HOME", c.xdg);
        else
            unsetenv ("XDG_DATA_HOME");
        const auto where = userpresets::folder();
        EXPECT_TRUE (where.error.empty()) << where.error;
        EXPECT_EQ (where.dir, c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    for (const char* home : {"", "relative"})
    {
        UserFolder::set ("HOME", home);
        EXPECT_EQ (userpresets::folder().error,
                   "There is no folder for user presets: HOME is not set to an absolute path.");
        EXPECT_TRUE (userpresets::list().empty());
        EXPECT_EQ (userpresets::save ("x", {}, false), userpresets::folder().error);
    }
    unsetenv ("HOME");
    EXPECT_FALSE (userpresets::folder().error.empty());
    EXPECT_FALSE (base.getChildFile ("relative").exists());
}

TEST_F (UserPresets, HostileNamesAreRefusedAndWriteNothing)
{
    struct Case
    {
        juce::String name;
        const char* error;
    };
    const Case cases[]{
        {"", "A preset needs a name."},
        {"   ", "A preset needs a name."},
        {" padded ", "A preset's name cannot start or end with a space."},
        {"../x", "A preset's name cannot start with a dot."},
        {"a/b", "A preset's name cannot contain / or \\."},
        {"..", "A preset's name cannot start with a dot."},
        {".hidden", "A preset's name cannot start with a dot."},
        {"a\\b", "A preset's name cannot contain / or \\."},
        {"/etc/passwd", "A preset's name cannot contain / or \\."},
        {"line\nbreak", "A preset's name cannot contain control characters."},
        {"tab\there", "A preset's name cannot contain control characters."},
        {"bell\x7f", "A preset's name cannot contain control characters."},
        {juce::String (juce::CharPointer_UTF8 ("c1\xc2\x85")), "A preset's name cannot contain control characters."},
        {juce::String::repeatedString ("n", userpresets::maxNameLength + 1),
         "A preset's name can have at most 48 characters."},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (userpresets::nameError (c.name), c.error) << c.name;
        EXPECT_EQ (userpresets::save (c.name, presetfile::of (processor), true), c.error) << c.name;
        EXPECT_FALSE (userpresets::load (c.name).values) << c.name;
        EXPECT_EQ (userpresets::rename ("x", c.name), c.error) << c.name;
        EXPECT_EQ (userpresets::remove (c.name), c.error) << c.name;
    }
    // nothing was written anywhere, not even the folder
    EXPECT_FALSE (folder.data().exists());
    EXPECT_EQ (folder.home().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // at the limit, in any script, with spaces and punctuation inside: fine
    for (const auto& name : {juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 48),
                             juce::String ("Vocal: warm (v2) & bright!"), juce::String ("a.b")})
    {
        EXPECT_EQ (userpresets::save (name, presetfile::of (processor), false), "") << name;
        EXPECT_TRUE (userpresets::load (name).values) << name;
    }
}

TEST_F (UserPresets, SaveListLoadRenameDelete)
{
    EXPECT_TRUE (userpresets::list().empty()); // no folder yet
    EXPECT_FALSE (folder.presets().exists());

    randomise (processor, 21);
    const auto first = valuesOf (processor);
    ASSERT_EQ (userpresets::save ("bright", presetfile::of (processor), false), "");
    EXPECT_TRUE (folder.presets().isDirectory()); // made on the first save
    randomise (processor, 22);
    ASSERT_EQ (userpresets::save ("Air", presetfile::of (processor), false), "");
    ASSERT_EQ (userpresets::save ("Bright", presetfile::of (processor), false), "");
    EXPECT_EQ (userpresets::save ("bright", presetfile::of (processor), false), "A preset named \xe2\x80\x9c"
                                                                                "bright\xe2\x80\x9d exists already.");

    const auto names = []
    {
        juce::StringArray result;
        for (const auto& e : userpresets::list())
            result.add (e.name + (e.readable ? "" : "?"));
        return result.joinIntoString (",");
    };
    EXPECT_EQ (names(), "Air,Bright,bright"); // regardless of case, then capitals first

    const auto loaded = userpresets::load ("bright");
    ASSERT_TRUE (loaded.values) << loaded.error;
    processor.loadUserPreset (*loaded.values, "bright");
    EXPECT_EQ (valuesOf (processor), first);

    EXPECT_EQ (userpresets::rename ("bright", "Air"), "A preset named \xe2\x80\x9c"
                                                      "Air\xe2\x80\x9d exists already.");
    EXPECT_EQ (userpresets::rename ("missing", "Other"), "There is no preset named \xe2\x80\x9cmissing\xe2\x80\x9d.");
    ASSERT_EQ (userpresets::rename ("bright", "Crisp"), "");
    EXPECT_EQ (names(), "Air,Bright,Crisp");
    const auto renamed = userpresets::load ("Crisp");
    ASSERT_TRUE (renamed.values);
    EXPECT_EQ (*renamed.values, *loaded.values);

    ASSERT_EQ (userpresets::remove ("Air"), "");
    EXPECT_EQ (userpresets::remove ("Air"), "There is no preset named \xe2\x80\x9c"
                                            "Air\xe2\x80\x9d.");
    EXPECT_EQ (names(), "Bright,Crisp");
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "Bright.orveq,Crisp.orveq"); // no temporary files left
}

// Damaged and foreign files are listed as unreadable and never loaded; what is not a preset
// file (other names, hidden files, folders, links) is not listed.
TEST_F (UserPresets, ListingMarksUnreadableFilesAndSkipsTheRest)
{
    ASSERT_EQ (userpresets::save ("good", presetfile::of (processor), false), "");
    const auto text = textOf (processor);
    const auto dir = folder.presets();
    ASSERT_TRUE (dir.getChildFile ("cut.orveq").replaceWithText (text.substr (0, text.size() / 2)));
    ASSERT_TRUE (dir.getChildFile ("foreign.orveq").replaceWithText ("<?xml version=\"1.0\"?><SOMETHING/>"));
    ASSERT_TRUE (dir.getChildFile ("Later.orveq").replaceWithText ("<ORVEQPRESET version=\"9\"/>"));
    ASSERT_TRUE (dir.getChildFile ("notes.txt").replaceWithText (text));
    ASSERT_TRUE (dir.getChildFile (".hidden.orveq").replaceWithText (text));
    ASSERT_TRUE (dir.getChildFile ("folder.orveq").createDirectory());
    ASSERT_TRUE (dir.getChildFile ("good.orveq").createSymbolicLink (dir.getChildFile ("link.orveq"), true));

    juce::StringArray names;
    for (const auto& e : userpresets::list())
        names.add (e.name + (e.readable ? "" : " (unreadable)"));
    EXPECT_EQ (names.joinIntoString (","), "cut (unreadable),foreign (unreadable),good,Later (unreadable)");
    for (const char* name : {"cut", "foreign", "Later", "link", "folder"})
        EXPECT_FALSE (userpresets::load (name).values) << name;
    EXPECT_EQ (userpresets::load ("cut").error, "The preset \xe2\x80\x9c"
                                                "cut\xe2\x80\x9d is damaged: not whole XML.");
}

// A folder holding more than the menu can list gives the first ones by name.
TEST_F (UserPresets, ListingStopsAtItsLimit)
{
    ASSERT_TRUE (folder.presets().createDirectory());
    for (int i = userpresets::maxListed; i >= 0; --i)
        ASSERT_TRUE (folder.presets()
                         .getChildFile ("p" + juce::String (i).paddedLeft ('0', 4) + presetfile::extension)
                         .replaceWithText ("<ORVEQPRESET version=\"1\"/>"));
    const auto listed = userpresets::list();
    ASSERT_EQ ((int) listed.size(), userpresets::maxListed);
    EXPECT_EQ (listed.front().name, "p0000");
    EXPECT_EQ (listed.back().name, "p" + juce::String (userpresets::maxListed - 1).paddedLeft ('0', 4));
    EXPECT_TRUE (std::all_of (listed.begin(), listed.end(), [] (const auto& e) { return e.readable; }));
}

TEST_F (UserPresets, AFolderThatCannotBeMadeOrWrittenIsToldAndChangesNothing)
{
    // a file where the folder would go
    ASSERT_TRUE (folder.data().createDirectory());
    ASSERT_TRUE (folder.data().getChildFile ("ORV EQ").replaceWithText ("in the way"));
    const auto error = userpresets::save ("x", presetfile::of (processor), false);
    EXPECT_TRUE (
        juce::String (error).startsWith ("Cannot make the preset folder " + folder.presets().getFullPathName()))
        << error;
    EXPECT_EQ (folder.data().getChildFile ("ORV EQ").loadFileAsString(), "in the way");

    if (geteuid() != 0) // permissions do not hold back root
    {
        ASSERT_TRUE (folder.data().getChildFile ("ORV EQ").deleteFile());
        ASSERT_TRUE (folder.presets().createDirectory());
        ASSERT_EQ (chmod (folder.presets().getFullPathName().toRawUTF8(), 0555), 0);
        EXPECT_TRUE (juce::String (userpresets::save ("x", presetfile::of (processor), false))
                         .startsWith ("Cannot write to the preset folder"));
        chmod (folder.presets().getFullPathName().toRawUTF8(), 0755);
        EXPECT_TRUE (folder.presetFiles().isEmpty());
    }
}

// A save that fails on the way (the disk full, here a file size limit) leaves the preset it
// would have replaced as it was, and no temporary file.
TEST_F (UserPresets, AFailedSaveLeavesTheOldPresetWholeAndNoTemporaryFile)
{
    randomise (processor, 1);
    ASSERT_EQ (userpresets::save ("keep", presetfile::of (processor), false), "");
    const auto before = fileOf ("keep").loadFileAsString();
    randomise (processor, 2);

    rlimit old{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 512;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tiny), 0);
    const auto error = userpresets::save ("keep", presetfile::of (processor), true);
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldSignal);

    EXPECT_TRUE (juce::String (error).startsWith ("Cannot write to the preset folder")) << error;
    EXPECT_EQ (fileOf ("keep").loadFileAsString(), before);
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "keep.orveq");

    // a rename that cannot happen (a folder in the preset's place) leaves nothing behind either
    ASSERT_TRUE (fileOf ("blocked").createDirectory());
    EXPECT_TRUE (juce::String (userpresets::save ("blocked", presetfile::of (processor), true))
                     .startsWith ("Cannot write to the preset folder"));
    EXPECT_EQ (folder.presetFiles().joinIntoString (","), "blocked.orveq,keep.orveq");

    // and a save that works replaces the old one whole
    ASSERT_EQ (userpresets::save ("keep", presetfile::of (processor), true), "");
    EXPECT_EQ (fileOf ("keep").loadFileAsString(), juce::String (textOf (processor)));
}

// A user preset is remembered by name in the saved state, which older states do not have; a
// name that could not be a preset's is not taken from a state.
TEST_F (UserPresets, TheStateRemembersAUserPresetByName)
{
    const auto reading = presetfile::read (textOf (processor));
    ASSERT_TRUE (reading.values);
    processor.loadUserPreset (*reading.values, "Warm Bus");
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    EQProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.userPreset(), "Warm Bus");
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    const std::pair<const char*, const char*> cases[]{
        {nullptr, ""}, {"../../etc/passwd", ""}, {"", ""}, {"Fine", "Fine"}};
    for (const auto& [name, expected] : cases)
    {
        auto copy = *xml;
        if (name == nullptr)
            copy.removeAttribute ("userPreset");
        else
            copy.setAttribute ("userPreset", name);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (copy, block);
        restored.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (restored.userPreset(), expected) << (name ? name : "(none)");
    }
    // a factory preset in the state wins over a name
    auto copy = *xml;
    copy.setAttribute ("preset", 3);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (copy, block);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.userPreset(), "");
    EXPECT_EQ (restored.preset, 3);
}
