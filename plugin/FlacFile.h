#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// FLAC files decoded with libFLAC (Debian's JUCE is built without its FLAC reader), block by
// block: only one block is ever in memory.
namespace flacfile
{
bool looksLikeFlac (const juce::File&);

using Blocks = std::function<void (const float* const* channels, int numChannels, int numSamples, double sampleRate)>;

// Every block of the file to `blocks`; "" on success, else why not (without the file's name).
juce::String decode (const juce::File&, const Blocks& blocks);
} // namespace flacfile
