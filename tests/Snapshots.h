#pragma once

#include <juce_graphics/juce_graphics.h>

// Rendered images that tests leave in the build tree for a person to look at.
namespace snapshots
{
inline juce::File dir()
{
    return juce::File (ORVEQ_SNAPSHOT_DIR);
}

inline bool write (const juce::Image& image, const juce::String& name)
{
    const auto file = dir().getChildFile (name);
    if (! dir().createDirectory() || ! file.deleteFile())
        return false;
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace snapshots
