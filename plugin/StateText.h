#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

// Reading a saved state's text without the faults that JUCE 7.0.5's readers have with hostile text.
namespace statetext
{
// Deeper than a saved state ever nests (a root and its PARAMs), with room for foreign content.
inline constexpr int maxDepth = 32;

// The XML element in JUCE's binary container, or null when there is none or when JUCE's readers
// could not take it safely: JUCE 7.0.5's XML reader loops forever on a processing instruction
// followed by text, expands DTD entities and recurses once per nesting level, its UTF-8 reader
// runs past the end of a cut-off character, and its reader of binary attributes allocates any
// size the text names. So text that is not whole UTF-8, that holds a document type, comment,
// CDATA section or processing instruction after the leading XML declaration, that nests deeper
// than maxDepth or has a binary attribute whose size its data cannot fill is not read; a saved
// state has none of these.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
// The same for XML text on its own (a preset file).
std::unique_ptr<juce::XmlElement> readXmlText (std::string_view text);

// An attribute read as a number the way JUCE reads text (leading blanks and a sign, "nan" and
// "inf" included), but without its integer overflows on long exponents and digit strings. Values
// beyond a double's range read as infinity or 0; NaN, and anything that is not a number (binary
// data included), read as 0.
double number (const juce::var& value);

// The shortest decimal text that reads back as exactly `value`, for a value a saved state holds.
juce::String text (float value);
} // namespace statetext
