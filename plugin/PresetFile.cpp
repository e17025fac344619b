#include "PresetFile.h"

#include "Params.h"
#include "StateText.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>

namespace presetfile
{
namespace
{
// The whole text is one finite number.
std::optional<double> exactNumber (const juce::String& text)
{
    const auto s = text.toStdString();
    double v = 0.0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), v);
    if (s.empty() || error != std::errc() || end != s.data() + s.size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

Reading refused (std::string why)
{
    return {std::nullopt, std::move (why)};
}
} // namespace

std::string write (const Values& values)
{
    juce::XmlElement root ("ORVEQPRESET");
    root.setAttribute ("version", version);
    for (const auto& [id, value] : values)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", statetext::text ((float) value));
    }
    return root.toString().toStdString();
}

Reading read (std::string_view text)
{
    const auto foreign = "is not an ORV EQ preset";
    // text editors of some systems put a byte order mark first
    if (text.starts_with ("\xef\xbb\xbf"))
        text.remove_prefix (3);
    if (text.find ('\0') != std::string_view::npos)
        return refused (foreign);
    // JUCE's reader takes an element cut off inside its tag as whole
    const auto end = text.find_last_not_of (" \t\r\n");
    const auto xml = end != std::string_view::npos && text[end] == '>' ? statetext::readXmlText (text) : nullptr;
    if (xml == nullptr)
        return refused ("is damaged: not whole XML");
    if (xml->getTagName() != "ORVEQPRESET")
        return refused (foreign);
    const auto format = exactNumber (xml->getStringAttribute ("version"));
    if (! format || *format != std::floor (*format) || *format < 1)
        return refused ("is damaged: it names no preset format version");
    if (*format > version)
        return refused ("was saved by a later ORV EQ (preset format " +
                        juce::String ((int) std::min (*format, 1e9)).toStdString() + ")");

    Values values;
    std::set<juce::String> seen;
    for (const auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const auto value = exactNumber (child->getStringAttribute ("value"));
        const auto where = " (entry " + std::to_string (values.size() + 1) + ")";
        if (! child->hasTagName ("PARAM") || id.isEmpty() || ! value)
            return refused ("is damaged: an entry without a parameter ID and a number" + where);
        if (! seen.insert (id).second)
            return refused ("is damaged: it names a parameter twice" + where);
        values.emplace_back (id, *value);
    }
    return {std::move (values), {}};
}

Reading readFile (const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());
    if (! std::filesystem::is_regular_file (path, error))
        return refused ("is not a file that can be read");
    if (const auto size = std::filesystem::file_size (path, error); error || (juce::int64) size > maxSize)
        return refused ("is larger than a preset can be (" + std::to_string (maxSize / 1024) + " KB)");

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return refused ("cannot be read: " + in.getStatus().getErrorMessage().toStdString());
    juce::MemoryBlock data;
    // the size may have changed since it was looked at: never more than the limit
    in.readIntoMemoryBlock (data, (size_t) maxSize + 1);
    if ((juce::int64) data.getSize() > maxSize)
        return refused ("is larger than a preset can be (" + std::to_string (maxSize / 1024) + " KB)");
    return read (std::string_view (static_cast<const char*> (data.getData()), data.getSize()));
}

Values of (juce::AudioProcessor& processor)
{
    Values values;
    for (auto* p : processor.getParameters())
        if (p != processor.getBypassParameter())
            if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p))
                values.emplace_back (param->getParameterID(), plainValue (*param));
    return values;
}

std::vector<float> setting (const Values& values, juce::AudioProcessor& processor)
{
    std::vector<float> result;
    const auto& all = processor.getParameters();
    for (auto* p : all)
    {
        auto& param = *static_cast<juce::RangedAudioParameter*> (p);
        result.push_back (p == processor.getBypassParameter() ? plainValue (param) : plainDefault (param));
    }
    for (const auto& [id, value] : values)
        for (int i = 0; i < all.size(); ++i)
            if (auto& param = *static_cast<juce::RangedAudioParameter*> (all[i]);
                param.getParameterID() == id && all[i] != processor.getBypassParameter())
                result[(size_t) i] = legalValue (param, value);
    return result;
}
} // namespace presetfile
