#pragma once

#include <algorithm>
#include <functional>
#include <vector>

// The selected bands, in the order they were selected: one value that the editor owns and hands to
// the display and the band panel. The first is the one the band panel shows. Whoever selects sets
// it here and the owner hears of it, so no part calls the editor.
class Selection
{
public:
    // The first selected band, -1 for none.
    int band() const { return chosen.empty() ? -1 : chosen.front(); }
    const std::vector<int>& bands() const { return chosen; }
    int count() const { return static_cast<int> (chosen.size()); }
    bool contains (int band) const { return std::find (chosen.begin(), chosen.end(), band) != chosen.end(); }

    // Selects a band alone, or none with -1; a band that may not be selected selects none.
    void select (int band) { choose (band >= 0 ? std::vector<int>{band} : std::vector<int>{}); }

    // Selects these bands, in this order, leaving out those that may not be selected and repeats.
    void choose (const std::vector<int>& bands)
    {
        std::vector<int> next;
        for (const int b : bands)
            if (b >= 0 && (! selectable || selectable (b)) && std::find (next.begin(), next.end(), b) == next.end())
                next.push_back (b);
        chosen = std::move (next);
        if (onSelect)
            onSelect (band());
    }

    // Adds a band to the selection, or takes it out when it is in already (a Shift-click).
    void toggle (int band)
    {
        auto next = chosen;
        if (const auto at = std::find (next.begin(), next.end(), band); at != next.end())
            next.erase (at);
        else
            next.push_back (band);
        choose (next);
    }

    // Drops the bands that may no longer be selected (removed by the host or an undo); tells the
    // owner only when that changed anything.
    void prune()
    {
        if (selectable && std::any_of (chosen.begin(), chosen.end(), [this] (int b) { return ! selectable (b); }))
            choose (chosen);
    }

    // Tells the owner that a band changed in place (from the band menu), the selection staying.
    void touch()
    {
        if (onTouch)
            onTouch();
    }

    // Set by the owner: which bands may be selected, what follows every selection (with the first
    // selected band), and what follows a change in place.
    std::function<bool (int)> selectable;
    std::function<void (int)> onSelect;
    std::function<void()> onTouch;

private:
    std::vector<int> chosen;
};
