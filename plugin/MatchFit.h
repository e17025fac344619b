#pragma once

#include "dsp/Band.h"
#include "dsp/MatchedDesign.h"
#include "dsp/Phase.h"

#include <memory>
#include <vector>

// Bands fitted to a curve by least squares in dB (GSL's trust-region Levenberg-Marquardt): bells
// placed one at a time where the remaining error is largest, shelves tried at the range's ends,
// all placed bands refined together after each. A band that takes the error's RMS down by less
// than 0.1 dB is not kept.
namespace orveq
{
// The frequencies a response is wanted at, with what every band's response there needs.
struct ResponseGrid
{
    ResponseGrid (const std::vector<double>& freqs, double sampleRate, Phase phase);
    std::vector<double> freqs, squares, cos1, cos2; // f, f^2, cos w and cos 2w
    double sampleRate;
    std::shared_ptr<const MatchedBells> bells; // matched: the tables steady bells are played from
};

// The magnitude in dB of one band as the phase mode realises it: the bilinear sections (classic),
// the matched sections (matched; bells as the engine plays them once steady), or the analog prototype that the
// linear-phase kernels are made from (linear); out holds one value per grid frequency.
void bandResponseDb (const Band& band, Phase phase, const ResponseGrid& grid, double* out);

struct FitProblem
{
    std::vector<double> freqs, db; // the curve to follow, at rising frequencies within the range
    Phase phase = Phase::classic;
    double sampleRate = 48000.0;
    double low = 30.0, high = 16000.0; // the bands' frequencies stay within
    double maxGain = 12.0;
    int maxBands = 12;
};

// The fitted bands (in use, on, stereo), at most maxBands, lowest frequency first. The same on
// every run; the curve's overall level is free (the error is measured after the best offset).
std::vector<Band> fitBands (const FitProblem&);

// The RMS of a - b after the best constant offset.
double offsetRms (const std::vector<double>& a, const std::vector<double>& b);
} // namespace orveq
