#pragma once

#include "dsp/Band.h"

#include <juce_graphics/juce_graphics.h>

// The display ranges in dB, indexed by the processor's range setting.
inline constexpr int numRanges = 5;
inline constexpr double ranges[numRanges]{3.0, 6.0, 12.0, 24.0, 30.0};

// The processor's range setting as an index into `ranges`.
inline int rangeIndex (int setting)
{
    return setting < 0 ? 0 : setting >= numRanges ? numRanges - 1 : setting;
}

// Where things sit on the display: log frequency from 20 Hz to 20 kHz across the plot, a
// symmetric dB range up and down it, and the nodes and Q handles of the bands.
struct GraphMapping
{
    static constexpr double lowHz = 20.0;
    static constexpr double highHz = 20000.0;
    static constexpr float corner = 10.0f; // the plot's corner radius

    juce::Rectangle<float> plot;
    double rangeDb = 12.0;
    double sampleRate = 48000.0;

    float freqX (double hz) const;
    double xFreq (float x) const;
    float gainY (double db) const;
    double yGain (float y) const;

    // A node sits at the band's gain, a cut's at its response at its frequency, others at 0 dB.
    juce::Point<float> nodePos (const orveq::Band&) const;
    // The left (-1) or right (+1) Q handle: half the band's bandwidth either side of it.
    float qHandleX (const orveq::Band&, int side) const;
    // The node under p (the selected one wins within a little more), or -1.
    int bandAt (const orveq::Bands&, int selected, juce::Point<float> p) const;
    // The selected band's Q handle under p: -1 left, +1 right, 0 none.
    int qHandleAt (const orveq::Bands&, int selected, juce::Point<float> p) const;
};

// Octaves between the -3 dB points of a bell of this Q, and back.
double bandwidth (double q);
double qForBandwidth (double octaves);
