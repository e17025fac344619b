#include "StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace statetext
{
namespace
{
// JUCE's UTF-8 reader steps over as many bytes as a lead byte announces, past the end of the
// text when they are missing; a saved state is whole UTF-8.
bool wholeUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto lead = (unsigned char) text[i];
        if (lead < 0x80)
            continue;
        if (lead < 0xc0 || lead >= 0xf8)
            return false;
        const size_t following = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : 1;
        for (size_t k = 0; k < following; ++k)
            if (++i >= text.size() || ((unsigned char) text[i] & 0xc0) != 0x80)
                return false;
    }
    return true;
}

// Whether JUCE's reader can take the text safely: after the XML declaration that JUCE's writer
// puts first, no "<!" or "<?", no tag holding '<', no quoted value holding '>' (a saved state
// escapes both, and either would hide where a tag ends from this count), nesting within maxDepth.
bool plainMarkup (std::string_view text)
{
    size_t i = 0;
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first != std::string_view::npos && text.substr (first).starts_with ("<?xml"))
    {
        i = text.find ("?>", first);
        if (i == std::string_view::npos)
            return false;
        i += 2;
    }

    int depth = 0;
    for (; (i = text.find ('<', i)) != std::string_view::npos; ++i)
    {
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (next == '!' || next == '?')
            return false;
        if (next == '/')
        {
            depth = std::max (0, depth - 1);
            continue;
        }
        char quote = 0;
        size_t end = i + 1;
        for (; end < text.size(); ++end)
        {
            const char c = text[end];
            if (c == '<' || (c == '>' && quote != 0))
                return false;
            if (c == '>')
                break;
            if (quote == 0 && (c == '"' || c == '\''))
                quote = c;
            else if (c == quote)
                quote = 0;
        }
        if (text[end - 1] != '/' && ++depth > maxDepth)
            return false;
        i = end;
    }
    return true;
}

// JUCE's reader of attributes named "base64:..." allocates whatever size the text before the dot
// names, negative ones wrapped to huge sizes, and throws when that fails. A binary value is taken
// only when its size is plain digits that the encoded characters after the dot can fill.
bool binaryValuesFit (const juce::XmlElement& element)
{
    for (int a = 0; a < element.getNumAttributes(); ++a)
    {
        const auto value = element.getAttributeValue (a);
        const int dot = value.indexOfChar ('.');
        if (! element.getAttributeName (a).startsWith ("base64:") || dot < 0)
            continue;
        const auto size = value.substring (0, dot);
        if (size.isEmpty() || size.length() > 9 || ! size.containsOnly ("0123456789") ||
            size.getIntValue() > (juce::int64) (value.length() - dot - 1) * 6 / 8 + 1)
            return false;
    }
    for (const auto* child : element.getChildIterator())
        if (! binaryValuesFit (*child))
            return false;
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    // the text as JUCE's container reader takes it: after the magic number and the length
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const std::string_view text (static_cast<const char*> (data) + 8, (size_t) std::min (sizeInBytes - 8, length));
        if (length > 0 && ! (wholeUtf8 (text) && plainMarkup (text)))
            return nullptr;
    }
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    return xml != nullptr && binaryValuesFit (*xml) ? std::move (xml) : nullptr;
}

std::unique_ptr<juce::XmlElement> readXmlText (std::string_view text)
{
    if (text.size() > (size_t) std::numeric_limits<int>::max() || ! (wholeUtf8 (text) && plainMarkup (text)))
        return nullptr;
    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return xml != nullptr && binaryValuesFit (*xml) ? std::move (xml) : nullptr;
}

double number (const juce::var& value)
{
    if (! value.isString())
    {
        // numbers put there by the restore itself; binary data is not a number
        const double v = value.isInt() || value.isInt64() || value.isDouble() || value.isBool() ? (double) value : 0.0;
        return std::isnan (v) ? 0.0 : v;
    }
    const auto text = value.toString().toStdString();
    const char* s = text.c_str();
    const char* const end = s + text.size();
    while (s < end && juce::CharacterFunctions::isWhitespace (*s))
        ++s;
    if (s < end && *s == '+' && ! (s + 1 < end && s[1] == '-'))
        ++s;

    double v = 0.0;
    const auto [stop, error] = std::from_chars (s, end, v);
    if (error == std::errc::result_out_of_range)
    {
        // too small with a negative exponent, or without one as a fraction below one; else too large
        const std::string_view digits (s, (size_t) (stop - s));
        const auto exponent = digits.find_first_of ("eE");
        const auto first = digits.find_first_not_of ("-0");
        const bool small = exponent != std::string_view::npos ? digits.substr (exponent + 1).starts_with ('-')
                                                              : first == std::string_view::npos || digits[first] == '.';
        const double huge = std::numeric_limits<double>::infinity();
        return small ? 0.0 : *s == '-' ? -huge : huge;
    }
    return error == std::errc() && ! std::isnan (v) ? v : 0.0;
}

juce::String text (float value)
{
    char digits[32];
    const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
    return juce::String (digits, (size_t) (end - digits));
}
} // namespace statetext
