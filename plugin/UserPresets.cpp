#include "UserPresets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace userpresets
{
namespace
{
namespace fs = std::filesystem;

fs::path pathOf (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}

// An absolute path from the environment, or empty.
juce::String absoluteVariable (const char* name)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    return juce::File::isAbsolutePath (value) ? value : juce::String();
}

juce::String quoted (const juce::String& name)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + name +
           juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}

// The preset's file, or the reason there is none: no folder, or a name that cannot be one.
std::pair<juce::File, std::string> fileOf (const juce::String& name)
{
    const auto where = folder();
    if (! where.error.empty())
        return {{}, where.error};
    if (auto bad = nameError (name); ! bad.empty())
        return {{}, bad};
    return {where.dir.getChildFile (name + presetfile::extension), {}};
}

bool isPresetFile (const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status (path, error).type() == fs::file_type::regular;
}

// Every byte written and on the disk, or why not. JUCE's stream lets a short write pass unnoticed.
std::string writeWhole (const juce::File& file, const std::string& text)
{
    // a new file only: never through a link or over something already there
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror (errno);
    int error = 0;
    for (size_t done = 0; done < text.size() && error == 0;)
    {
        const auto n = ::write (fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += (size_t) n;
        else if (n == 0 || errno != EINTR)
            error = n < 0 ? errno : EIO;
    }
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    return error == 0 ? std::string() : std::strerror (error);
}

bool anyEntry (const juce::File& file)
{
    std::error_code error;
    return fs::symlink_status (pathOf (file), error).type() != fs::file_type::not_found;
}
} // namespace

Folder folder()
{
    auto base = absoluteVariable ("XDG_DATA_HOME");
    if (base.isEmpty())
    {
        const auto home = absoluteVariable ("HOME");
        if (home.isEmpty())
            return {{}, "There is no folder for user presets: HOME is not set to an absolute path."};
        base = juce::File (home).getChildFile (".local/share").getFullPathName();
    }
    return {juce::File (base).getChildFile ("ORV EQ").getChildFile ("Presets"), {}};
}

std::string nameError (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A preset needs a name.";
    if (name != name.trim())
        return "A preset's name cannot start or end with a space.";
    if (name.length() > maxNameLength)
        return "A preset's name can have at most " + std::to_string (maxNameLength) + " characters.";
    if (name.startsWithChar ('.'))
        return "A preset's name cannot start with a dot.";
    if (name.containsAnyOf ("/\\"))
        return "A preset's name cannot contain / or \\.";
    for (auto c : name)
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return "A preset's name cannot contain control characters.";
    return {};
}

std::vector<Entry> list()
{
    std::vector<Entry> entries;
    const auto where = folder();
    std::error_code error;
    if (! where.error.empty() || ! fs::is_directory (pathOf (where.dir), error))
        return entries;
    // a folder of many other files is looked through only so far
    int scanned = 0;
    for (fs::directory_iterator it (pathOf (where.dir), error), end;
         ! error && it != end && ++scanned <= 10 * maxListed; it.increment (error))
    {
        const auto& path = it->path();
        const auto fileName = juce::String::fromUTF8 (path.filename().c_str());
        if (! fileName.endsWith (presetfile::extension) || ! isPresetFile (path))
            continue;
        const auto name = fileName.dropLastCharacters ((int) std::strlen (presetfile::extension));
        if (nameError (name).empty())
            entries.push_back ({name, false});
    }
    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b)
               {
                   const int folded = a.name.compareIgnoreCase (b.name);
                   return folded != 0 ? folded < 0 : a.name.compare (b.name) < 0;
               });
    if (entries.size() > (size_t) maxListed)
        entries.resize ((size_t) maxListed);
    for (auto& e : entries)
        e.readable = load (e.name).values.has_value();
    return entries;
}

bool exists (const juce::String& name)
{
    const auto [file, error] = fileOf (name);
    return error.empty() && anyEntry (file);
}

presetfile::Reading load (const juce::String& name)
{
    const auto [file, error] = fileOf (name);
    if (! error.empty())
        return {std::nullopt, error};
    if (! isPresetFile (pathOf (file)))
        return {std::nullopt, "There is no preset named " + quoted (name).toStdString() + "."};
    auto reading = presetfile::readFile (file);
    if (! reading.values)
        reading.error = "The preset " + quoted (name).toStdString() + " " + reading.error + ".";
    return reading;
}

std::string save (const juce::String& name, const presetfile::Values& values, bool replace)
{
    const auto [file, bad] = fileOf (name);
    if (! bad.empty())
        return bad;
    const auto dir = file.getParentDirectory();
    if (const auto made = dir.createDirectory(); made.failed() || ! dir.isDirectory())
        return "Cannot make the preset folder " + dir.getFullPathName().toStdString() + ": " +
               (made.failed() ? made.getErrorMessage() : juce::String ("a file is in its way")).toStdString();
    if (! replace && anyEntry (file))
        return "A preset named " + quoted (name).toStdString() + " exists already.";

    const auto cannotWrite = [&dir] (const juce::String& why)
    { return "Cannot write to the preset folder " + dir.getFullPathName().toStdString() + ": " + why.toStdString(); };
    // hidden, so that no listing takes it for a preset
    const auto temp = dir.getChildFile ("." + name + ".tmp" + juce::String::toHexString (juce::Random().nextInt64()));
    if (const auto why = writeWhole (temp, presetfile::write (values)); ! why.empty())
    {
        temp.deleteFile();
        return cannotWrite (why);
    }
    // rename(2) replaces the old preset in one step; JUCE's move deletes it first
    if (std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        const auto why = juce::String (std::strerror (errno));
        temp.deleteFile();
        return cannotWrite (why);
    }
    return {};
}

std::string rename (const juce::String& from, const juce::String& to)
{
    const auto [source, badSource] = fileOf (from);
    const auto [target, badTarget] = fileOf (to);
    if (! badSource.empty() || ! badTarget.empty())
        return badSource.empty() ? badTarget : badSource;
    if (! isPresetFile (pathOf (source)))
        return "There is no preset named " + quoted (from).toStdString() + ".";
    if (from != to && anyEntry (target))
        return "A preset named " + quoted (to).toStdString() + " exists already.";
    if (std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return "Cannot rename the preset " + quoted (from).toStdString() + ": " + std::strerror (errno);
    return {};
}

std::string remove (const juce::String& name)
{
    const auto [file, bad] = fileOf (name);
    if (! bad.empty())
        return bad;
    if (! isPresetFile (pathOf (file)))
        return "There is no preset named " + quoted (name).toStdString() + ".";
    if (std::remove (file.getFullPathName().toRawUTF8()) != 0)
        return "Cannot delete the preset " + quoted (name).toStdString() + ": " + std::strerror (errno);
    return {};
}

juce::String nameOf (const juce::File& file)
{
    const auto where = folder();
    const auto fileName = file.getFileName();
    if (! where.error.empty() || file.getParentDirectory() != where.dir || ! fileName.endsWith (presetfile::extension))
        return {};
    const auto name = fileName.dropLastCharacters ((int) std::strlen (presetfile::extension));
    return nameError (name).empty() ? name : juce::String();
}
} // namespace userpresets
