#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// HOME and XDG_DATA_HOME pointed into a temporary folder for the life of the object, so that
// user presets are made there and the user's own are never seen; both restored afterwards.
class UserFolder
{
public:
    UserFolder()
    {
        root.createDirectory();
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            if (const char* value = std::getenv (name))
                saved.emplace_back (name, value);
            else
                saved.emplace_back (name, std::nullopt);
        set ("HOME", home().getFullPathName());
        set ("XDG_DATA_HOME", data().getFullPathName());
    }
    ~UserFolder()
    {
        for (const auto& [name, value] : saved)
            if (value)
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        root.deleteRecursively();
    }
    UserFolder (const UserFolder&) = delete;
    UserFolder& operator= (const UserFolder&) = delete;

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File data() const { return root.getChildFile ("data"); }
    // Where user presets go while XDG_DATA_HOME points at data().
    juce::File presets() const { return data().getChildFile ("ORV EQ/Presets"); }
    // Every entry in the presets' folder, hidden ones included, sorted.
    juce::StringArray presetFiles() const
    {
        juce::StringArray names;
        for (const auto& f : presets().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    static void set (const char* name, const juce::String& value) { setenv (name, value.toRawUTF8(), 1); }

private:
    juce::TemporaryFile holder;
    juce::File root = holder.getFile();
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};
