#pragma once

#include "dsp/Band.h"

#include <optional>
#include <string>
#include <string_view>

// Equalizer APO's parametric text, as AutoEQ publishes it for headphones ("ParametricEQ.txt"):
//
//     Preamp: -6.2 dB
//     Filter 1: ON PK Fc 105 Hz Gain -3.1 dB Q 0.70
//
// read into bands and an output gain, and written from them.
namespace apotext
{
struct Settings
{
    orveq::Bands bands = orveq::idleBands();
    double outputDb = 0.0;
};

// What a text reads as, or why it does not: one line naming the line at fault.
struct Reading
{
    std::optional<Settings> settings;
    std::string error;
};

// Filters become bands in order: PK a bell; LSC, HSC, LS and HS shelves (Q 0.7071 unless given);
// HP and LP 12 dB/oct low and high cuts (Q 0.7071), HPQ and LPQ the same with their Q; NO a notch
// (Q 30 unless given); BP a band-pass (Q 0.7071 unless given); OFF filters bands switched off.
// The preamp becomes the output gain. Comments and blank lines are skipped. More than twelve
// filters, another command, an unknown type, a value outside the band's range or a line that
// does not read is refused.
Reading read (std::string_view text);

// The bands the format can express (bells, shelves, 12 dB/oct cuts, notches and band-passes on
// both channels, not dynamic), and a comment naming each band it cannot.
std::string write (const orveq::Bands& bands, const orveq::DynamicsSet& dynamics, double outputDb);
} // namespace apotext
