#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class EQEditor;

// The selected band's controls along the bottom of the window.
class BandPanel : public juce::Component
{
public:
    explicit BandPanel (EQEditor&);

    // Brings the panel in line with the editor's selection.
    void bind();

    EQEditor& editor;
};
