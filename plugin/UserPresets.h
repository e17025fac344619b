#pragma once

#include "PresetFile.h"

#include <string>
#include <vector>

// The user's presets: one file each, "NAME.orveq", in $XDG_DATA_HOME/ORV EQ/Presets, or in
// $HOME/.local/share/ORV EQ/Presets while XDG_DATA_HOME is unset, empty or not an absolute path.
// Those two variables are all this reads of the environment. Message thread (or a tool's).
namespace userpresets
{
inline constexpr int maxNameLength = 48; // characters; in UTF-8 well within a file name's 255 bytes
inline constexpr int maxListed = 500;

// The folder, which may not exist yet, or the reason there is none.
struct Folder
{
    juce::File dir;
    std::string error;
};
Folder folder();

// Why `name` cannot name a preset, or empty. Names are taken trimmed; one that is empty, longer
// than maxNameLength, starts with a dot or holds a path separator or a control character is refused.
std::string nameError (const juce::String& name);

struct Entry
{
    juce::String name;
    bool readable = false; // false: damaged, foreign or of a later format; never loaded
};
// The presets in the folder, by name regardless of case (then by exact name), at most maxListed
// of them from the first 10 * maxListed entries.
// Only regular files count, not links; hidden files (a save's temporary one) and files whose name
// is not a valid preset name are left out.
std::vector<Entry> list();

bool exists (const juce::String& name);
presetfile::Reading load (const juce::String& name);
// Written to a hidden temporary file in the folder, then renamed over the preset, so that a
// crash or a failure leaves the old preset or the new one whole. The folder is made if missing.
std::string save (const juce::String& name, const presetfile::Values& values, bool replace);
// Refused when a preset named `to` exists.
std::string rename (const juce::String& from, const juce::String& to);
std::string remove (const juce::String& name);

// The name of a preset file in the folder, or empty for a file anywhere else.
juce::String nameOf (const juce::File& file);
} // namespace userpresets
