// Copying bands to the clipboard and pasting them, into this instance or another.
#include "editor/Editor.h"

#include "plugin/ApoText.h"
#include "plugin/BandText.h"
#include "plugin/Processor.h"

#include <algorithm>

namespace
{
const juce::String pastedSource = "The pasted text";
}

void EQEditor::copyBands()
{
    const auto now = processor.settings();
    std::vector<int> chosen = selection.bands();
    if (chosen.empty())
        for (int b = 0; b < orveq::numBands; ++b)
            if (now[(size_t) b].used)
                chosen.push_back (b);
    if (chosen.empty())
        return;
    std::sort (chosen.begin(), chosen.end());
    clipboard.write (
        juce::String::fromUTF8 (bandtext::write (processor.params, chosen, now, processor.dynamics()).c_str()));
}

void EQEditor::pasteBands()
{
    const auto refuse = [this] (const juce::String& why)
    {
        importNote.show (why + "\nNothing was pasted.", true, "PASTE REFUSED");
        placeImportNote();
    };
    const auto pasted = clipboard.read();
    if (pasted.trim().isEmpty())
        return;
    const auto text = pasted.toStdString();
    if (const auto tooLarge = apotext::sizeError (text.size()); ! tooLarge.empty())
    {
        refuse (pastedSource + ": " + tooLarge);
        return;
    }
    const auto reading = bandtext::read (processor.params, text);
    if (! reading.found)
    {
        importApoText (text, pastedSource);
        return;
    }
    if (! reading.error.empty())
    {
        refuse ("The pasted bands do not read: " + juce::String (reading.error) + ".");
        return;
    }

    const auto now = processor.settings();
    std::vector<int> slots;
    for (int b = 0; b < orveq::numBands; ++b)
        if (! now[(size_t) b].used)
            slots.push_back (b);
    const auto needed = reading.bands.size();
    if (slots.size() < needed)
    {
        refuse ("Not enough free bands: " + juce::String ((int) needed) + " needed, " +
                juce::String ((int) slots.size()) + " free.");
        return;
    }
    slots.resize (needed);
    {
        const History::Step step (processor.history);
        for (size_t k = 0; k < needed; ++k)
        {
            // each value exactly as copied
            const auto put = [&] (Field field)
            {
                auto& param = processor.params.band (slots[k], field);
                const Gesture change (param);
                setPlainNotifyingHost (param, reading.bands[k][(size_t) field]);
            };
            for (int f = 0; f < numFields; ++f)
                if (static_cast<Field> (f) != Field::used)
                    put (static_cast<Field> (f));
            put (Field::used); // last, so that the band is heard only once it is whole
        }
    }
    importNote.setVisible (false);
    bands = processor.settings();
    selection.choose (slots);
}
