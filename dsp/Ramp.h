#pragma once

#include "Cascade.h"
#include "Design.h"

#include <array>

namespace orveq
{
// A matched band in a glide is designed once every rampUpdates control-rate updates (5.3 ms at
// 48 kHz, a fifth of a glide's time constant), where its glide will be at the end of them, and its
// sections move there in a straight line from where they are: a bell's table design costs several
// times the bilinear one, another shape's roots a hundred times. When the glide is over, one more
// ramp takes them to the band's steady design.
// Every section's denominator stays stable on the way, as the stable ones form a convex set; a
// section one end lacks is identity there, and a pair that cancels at one end nearly cancels all
// the way.
inline constexpr int rampUpdates = 16;

struct Ramp
{
    static constexpr int most = maxSections;
    std::array<Coeff, most> to{}, by{}; // the end, and the step to it per update
    int count = 0;                      // sections on the way: the most of either end
    int toCount = 0;                    // the end's own
    int step = rampUpdates;
    double freq = 0.0, q = 0.0, gain = 0.0; // the target it heads for
    bool settles = false;                   // toward the band's steady design, its glide over

    bool running() const { return step < rampUpdates; }
    bool headsFor (const Band& b) const { return running() && b.freq == freq && b.q == q && b.gain == gain; }
};

// The change from a to b times t, and a change added.
inline Coeff step (const Coeff& a, const Coeff& b, double t)
{
    return {(b.b0 - a.b0) * t, (b.b1 - a.b1) * t, (b.b2 - a.b2) * t, (b.a1 - a.a1) * t, (b.a2 - a.a2) * t};
}

inline Coeff operator+ (const Coeff& a, const Coeff& b)
{
    return {a.b0 + b.b0, a.b1 + b.b1, a.b2 + b.b2, a.a1 + b.a1, a.a2 + b.a2};
}
} // namespace orveq
