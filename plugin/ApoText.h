#pragma once

#include "dsp/Band.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Equalizer APO's parametric text, as AutoEQ publishes it for headphones ("ParametricEQ.txt"), as
// Room EQ Wizard exports its filters and as Equalizer APO's configuration reference documents it:
//
//     Preamp: -6.2 dB
//     Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70
//
// read into bands and an output gain, and written from them.
namespace apotext
{
// Correction texts are a few kilobytes; anything larger than this is not one.
inline constexpr std::size_t maxBytes = 1 << 20;
// Why a file of this size is not read, or nothing: what to tell before loading it.
std::string sizeError (std::size_t bytes);

// Printable ASCII as it is and every other byte as \xNN: what a message may show of outside text.
std::string printable (std::string_view text);

struct Settings
{
    orveq::Bands bands = orveq::idleBands();
    double outputDb = 0.0;
};

// What a text reads as, with a line for every value it had to change, or why it does not read:
// one line naming the line at fault. Messages hold printable ASCII only.
struct Reading
{
    std::optional<Settings> settings;
    std::string error;
    std::vector<std::string> warnings;
    // The line each band came from (1 for the first), 0 for the bands left unused.
    std::array<int, orveq::numBands> lines{};
};

// UTF-8 with or without a byte-order mark, or UTF-16 with one; no-break and other Unicode spaces
// count as spaces. The forms read and their meanings are listed in the README's import table.
// Values outside a band's range are brought into it with a warning. More than twelve filters, no
// filter, a command that cannot be honoured (Include:, Copy:, GraphicEQ: ...), an unknown type
// or a line that does not read is refused.
Reading read (std::string_view bytes);

// A warning for each band that Classic cannot place where the text puts it at this rate: above
// 0.45 of it, where every design stops.
std::vector<std::string> classicWarnings (const Reading& reading, double sampleRate);

// The bands the format can express (bells, shelves, 12 dB/oct cuts, notches and band-passes on
// both channels, left or right, not dynamic), with numbers that read back to the same doubles, and
// a comment naming each band it cannot.
std::string write (const orveq::Bands& bands, const orveq::DynamicsSet& dynamics, double outputDb);
} // namespace apotext
