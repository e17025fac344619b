#pragma once

#include "Band.h"

#include <complex>

namespace orveq
{
// The analog filter a band's shape stands for, whose bilinear image the classic design is: its
// response at `freq` Hz, with the frequency, Q and gain clamped as every design clamps them at
// `sampleRate`. Bell, shelves, notch and band-pass are the cookbook's prototypes, the tilt shelf a
// low shelf of half the gain cut and a high shelf of half the gain lifted, the cuts Butterworth
// with their last pair's Q scaled by the band's. A band not in use is 1.
std::complex<double> analogResponse (const Band& band, double freq, double sampleRate);
} // namespace orveq
