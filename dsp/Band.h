#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orveq
{

enum class Type : std::int32_t
{
    bell,
    lowShelf,
    highShelf,
    lowCut,
    highCut,
    notch,
    bandPass,
    tiltShelf
};
enum class Place : std::int32_t
{
    stereo,
    mid,
    side,
    left,
    right
};

inline constexpr int numTypes = 8;
inline constexpr int numPlaces = 5;

// Shapes whose gain is heard: the bell, the shelves and the tilt shelf.
constexpr bool hasGain (Type t)
{
    return t == Type::bell || t == Type::lowShelf || t == Type::highShelf || t == Type::tiltShelf;
}

// Shapes whose steepness is the slope.
constexpr bool isCut (Type t)
{
    return t == Type::lowCut || t == Type::highCut;
}

// Shapes narrowed around their centre by the Q: the display gives them Q handles.
constexpr bool hasQHandles (Type t)
{
    return t == Type::bell || t == Type::notch || t == Type::bandPass;
}

// Cut slopes in dB per octave; the "slope" parameter's choice index points into this table.
inline constexpr std::array<std::int32_t, 6> slopes{6, 12, 18, 24, 36, 48};

inline constexpr int numBands = 12;
using std::size_t;

struct Band
{
    double freq = 1000.0;
    double gain = 0.0;
    double q = 0.707;
    bool on = true;
    bool used = true;
    Type type = Type::bell;
    std::int32_t slope = 12;
    Place place = Place::stereo;

    bool operator== (const Band&) const = default;
};

using Bands = std::array<Band, numBands>;

// What a dynamic band listens to: the plug-in's input, or the side-chain.
enum class Key : std::int32_t
{
    input,
    sideChain
};

// A band's dynamics: its gain follows the level of its own range of the input or the side-chain.
struct Dynamics
{
    bool on = false;
    Key key = Key::input;
    double thresh = -24.0;  // dB
    double range = -6.0;    // dB; negative cuts when loud, positive lifts
    double attack = 10.0;   // ms
    double release = 150.0; // ms

    bool operator== (const Dynamics&) const = default;
};

using DynamicsSet = std::array<Dynamics, numBands>;

// The gain offset in dB for a level `over` dB above the threshold: a soft knee 6 dB wide, then
// as far as the range allows, in the range's direction.
inline double gainOffset (double over, double range)
{
    const double amount = over <= -3.0 ? 0.0 : over < 3.0 ? (over + 3.0) * (over + 3.0) / 12.0 : over;
    return std::copysign (std::min (std::abs (range), amount), range);
}

const char* typeName (Type type);
const char* placeName (Place place);

// Geometric midpoints of twelve equal ratios spanning 30 Hz ... 18 kHz.
double defaultFreq (int slot);

// Twelve unused bells at the default slot frequencies.
Bands idleBands();

// Index of `slope` in `slopes` (first match), or -1 when it is not a table value.
int slopeIndex (int slope);

// Raw parameter values (as the host stores them) to a band record.
Band bandFromRaw (float freq, float gain, float q, float on, float used, float type, float slope, float place);

} // namespace orveq
