#pragma once

#include <utility>
#include <vector>

namespace orveq
{
// The match curve's arithmetic on the log grid (LogSpectrum.h), values one per grid point.

// Each value the mean of those within +-octaves/2 around it (fewer at the grid's ends).
std::vector<double> smoothOctaves (const std::vector<double>& values, double octaves);

// A curve given at rising {Hz, dB} points, on the grid: linear in log frequency between them,
// the end values held beyond them.
std::vector<double> curveOnGrid (const std::vector<std::pair<double, double>>& points);

// db minus its mean weighted by `weights` over the grid points within [low, high] Hz.
std::vector<double> referenced (const std::vector<double>& db, const std::vector<double>& weights, double low,
                                double high);
} // namespace orveq
