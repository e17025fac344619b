#pragma once

#include <functional>

// The selected band, -1 for none: one value that the editor owns and hands to the display and the
// band panel. Whoever selects sets it here and the owner hears of it, so no part calls the editor.
class Selection
{
public:
    int band() const { return current; }

    // Selects a band, or none with -1; a band that may not be selected selects none.
    void select (int band)
    {
        current = band >= 0 && selectable && ! selectable (band) ? -1 : band;
        if (onSelect)
            onSelect (current);
    }

    // Tells the owner that a band changed in place (from the band menu), the selection staying.
    void touch()
    {
        if (onTouch)
            onTouch();
    }

    // Set by the owner: which bands may be selected, what follows every selection, and what
    // follows a change in place.
    std::function<bool (int)> selectable;
    std::function<void (int)> onSelect;
    std::function<void()> onTouch;

private:
    int current = -1;
};
