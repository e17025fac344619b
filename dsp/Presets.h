#pragma once

#include "Band.h"

#include <array>

namespace orveq
{

struct Preset
{
    const char* category;
    const char* name;
    Bands bands;
    double output; // dB
};

inline constexpr int numPresets = 36;

// The factory presets, six groups of six; built once, on first use, and never modified.
const std::array<Preset, numPresets>& presets();

} // namespace orveq
