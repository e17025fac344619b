#pragma once

#include "Band.h"
#include "Design.h"

#include <array>

namespace orveq
{
// Sections whose magnitude follows a band's analog prototype (see Prototype.h) up to
// 20 kHz at 44.1 kHz and above, minimum phase. The prototype's squared magnitude is a ratio of
// polynomials in w^2; w^2 is replaced by a fixed rational function of u = 2 - 2 cos(w) that
// matches it to 0.086 % over 0 to 0.907 pi (20 kHz at 44.1 kHz), which makes it a ratio of
// polynomials in u, and so in z; each root in u gives one in z inside the unit circle. Every
// quadratic of the prototype gives three sections' worth of roots; pole and zero pairs close
// enough to cancel within a hundredth of a decibel are left out: a bell far below Nyquist keeps
// one section, one near it three.
struct MatchedSections
{
    std::array<Coeff, 24> coeffs{};
    int count = 0;
};

MatchedSections matchedDesign (const Band& band, double sampleRate);
} // namespace orveq
