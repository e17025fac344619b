#pragma once

#include "Design.h"
#include "MatchedDesign.h"

namespace orveq
{
// A steady matched bell in one section. Near Nyquist the tables' design takes two or three
// sections to follow the prototype within a hundredth of a decibel; one section whose squared
// magnitude, a ratio of quadratics in sin^2(w/2), is fitted to the prototype's over 20 Hz to
// 20 kHz often comes within a few hundredths at a third of the cost. The fit takes microseconds:
// it is for bands that have settled, not for glides.
inline constexpr double fitWithinDb = 0.05;

// The fitted section, or false where it strays further than fitWithinDb from the prototype
// anywhere over 20 Hz to 20 kHz, or the rate is below 44.1 kHz.
bool fitBell (double freq, double q, double gainDb, double sampleRate, Coeff& out);

// What a matched bell that does not move plays: the tables' sections, or the fitted one in their
// place where they are more than one and it is close enough. Up to three into `out`; returns how
// many.
int steadyBell (const MatchedBells& tables, double freq, double q, double gainDb, Coeff* out);
} // namespace orveq
