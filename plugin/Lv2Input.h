// What the LV2 entry points let through of a host's input to JUCE's wrapper, which trusts it: the
// events of the control sequence that lie wholly inside it, and saved state strings that decode to
// what they claim. A broken session file or a faulty host must not crash or hang the host.
// copyWellFormed runs on the audio thread, inside the plug-in's run, and allocates nothing.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lv2input
{
// The types the checks tell apart.
struct Types
{
    explicit Types (const LV2_URID_Map&);
    LV2_URID sequence, object, blank, urid, intType, longType, floatType, doubleType, boolType, set, value;
};

// Appends to the sequence `out`, which has room for `capacity` bytes with its header, the events of `in` that
// the plug-in reads (objects, blank ones too: patch:Set, patch:Get, time:Position) and that are whole: inside the
// sequence, every property inside its object, every number and URID of its own size, and no
// patch:Set of a value that is not finite. Their frame times are moved into the block of `frames`
// samples and into order, after the events `out` holds (which are at frame 0). Everything else is left out, MIDI too:
// the plug-in takes none and so passes none on. Returns the number of events left out; counting stops at a broken
// event, since nothing after it can be found. `in` may be null.
uint32_t copyWellFormed (const LV2_Atom_Sequence* in, LV2_Atom_Sequence& out, uint32_t capacity, uint32_t frames,
                         const Types&);

// The value of a number atom (float, double, int, long or bool), if it is one.
std::optional<float> number (const LV2_Atom&, const Types&);

// True when `size` bytes at `data` are a state string as JUCE's wrapper writes it: text ending in
// its only NUL, "N." and then exactly the characters of JUCE's base64 that N bytes take.
bool isStateString (const void* data, size_t size);
} // namespace lv2input
