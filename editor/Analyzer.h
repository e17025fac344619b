#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// Turns a mono sample stream into a smoothed spectrum on a log frequency axis from 20 Hz to
// 20 kHz, in dB. Runs on the message thread.
class Analyzer
{
public:
    // (Re)allocates for a transform of 2^order points; keeps its history when nothing relevant changed.
    void configure (int order, double rate);
    // Appends samples to the ring; the oldest are overwritten.
    void feed (const float* x, int n);
    // Analyses the latest `size` samples into `points` values, falling by `release` per call.
    void compute (int points, float release);
    // Computes only when samples came or the point count changed since a computation that changed
    // nothing: an idle display does no work.
    void update (int points, float release);

    int order = 0;
    int size = 0; // 0: not configured
    int writePos = 0;
    double sampleRate = 48000.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> ring;
    std::vector<float> window;
    std::vector<float> fftData;
    std::vector<float> mags;
    std::vector<float> spectrum; // dB per display point
    bool hasSignal = false;
    bool settled = false;

private:
    // Which transform bins a display point reads (the largest of first..end when it spans a bin or
    // more, else bins first and first + 1 mixed by t) and its tilt; they change with the point count,
    // the size and the rate only.
    struct PointBins
    {
        bool wide = false;
        long first = 0, end = 0;
        double t = 0.0, tilt = 1.0;
    };
    void mapPoints (int points);
    std::vector<PointBins> pointBins;
};

// Display points for a plot of the given width: one per two pixels, 64 for narrow plots, at most 1200.
int analyzerPoints (float plotWidth);
// Release factor per computation for the speed setting (0 fast ... 2 slow).
float analyzerRelease (int speed);
