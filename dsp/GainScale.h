#pragma once

#include "Band.h"

namespace orveq
{
// The bands as the gain scale makes them heard: every gain that is heard (bells, shelves, tilt)
// times `factor`, and a dynamic band's range too. A factor of 1 gives the bands back bit for bit;
// -1 inverts the curve, 0 flattens it. Safe on the audio thread.
inline Bands scaledGains (Bands bands, double factor)
{
    for (auto& b : bands)
        b.gain *= factor;
    return bands;
}

inline DynamicsSet scaledRanges (DynamicsSet dynamics, double factor)
{
    for (auto& d : dynamics)
        d.range *= factor;
    return dynamics;
}
} // namespace orveq
