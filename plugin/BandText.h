#pragma once

#include "plugin/Params.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Bands as clipboard text: Equalizer APO text of those the format can express, so that the text
// pastes into a text editor or another equaliser, and one comment line that keeps every parameter
// of every band, which Equalizer APO and the importer skip:
//
//     # ORV EQ bands v1: 1000 3 1 1 0 1 0 0 -20 -6 10 100 0; 80 0 0.7 1 3 2 0 0 -20 -6 10 100 0
//
// Each band is its parameters' plain values in Field order, `used` left out.
namespace bandtext
{
// A band's plain values, indexed by Field; `used` is not read.
using Values = std::array<float, numFields>;

inline constexpr std::string_view marker = "# ORV EQ bands";

// The values of these bands as the parameters hold them.
std::vector<Values> take (const Params&, const std::vector<int>& bands);

// The text of these bands, the APO part without a preamp (0 dB).
std::string write (const Params&, const std::vector<int>& bands, const orveq::Bands&, const orveq::DynamicsSet&);

// What a text holds of ours: nothing when it has no line of ours (text from elsewhere), the bands
// when the line reads whole, or why it does not (printable ASCII). Every value must be one the
// parameters can hold as it is.
struct Reading
{
    bool found = false;
    std::vector<Values> bands;
    std::string error;
};
Reading read (const Params&, std::string_view text);
} // namespace bandtext
