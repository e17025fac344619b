#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orveq
{
class RealFft;

// The match's log-frequency grid: 1/24 octave from 20 Hz to 20.5 kHz, whatever the sample rate.
inline constexpr int gridPointsPerOctave = 24;
inline constexpr int gridSize = 241;
double gridFreq (int index);

// A long-term power spectrum learned on the grid: Hann frames (about 0.7 s, half overlapped),
// their power density averaged. Frames are kept by level in 1 dB steps, so that when read, those
// more than 60 dB below the loudness of all learned frames are left out: silence and fades do not
// weigh, however long. Frames with a non-finite sample are left out too. Not for the audio thread
// (it allocates); a copy is independent of the original.
class SpectrumLearner
{
public:
    void add (const float* const* channels, int numChannels, int numSamples, double sampleRate);
    void clear();

    // Seconds of audio handed over (silence and non-finite frames included).
    double seconds() const { return learnedSeconds; }
    // Whether any frame above digital silence was learned.
    bool heard() const;
    // The gated mean power density at each grid point, or empty when nothing was heard. Points at
    // or above 0.45 of the lowest rate learned hold the highest point below.
    std::vector<double> power() const;

    // What a saved session keeps: the gated spectrum, the loudness, the frames and the seconds.
    struct Summary
    {
        std::vector<double> power;
        double loudnessDb = 0.0, frames = 0.0, seconds = 0.0, topFreq = 0.0;
    };
    Summary summary() const;
    // Replaces what was learned; false (nothing changed) when the summary is not a valid one.
    bool restore (const Summary&);

private:
    static constexpr double floorDb = -140.0;
    static constexpr int levels = 180; // 1 dB steps from floorDb
    struct Level
    {
        double frames = 0.0, framePower = 0.0;
        std::array<double, gridSize> power{};
    };
    struct Plan; // the frame size, window and grid weights for one rate, shared by copies
    void frame (const std::vector<std::vector<float>>& pending, int start);

    std::vector<Level> byLevel;
    std::shared_ptr<const Plan> plan;
    std::vector<std::vector<float>> pending; // samples not yet in a frame, per channel
    double learnedSeconds = 0.0;
    double topFreq = 0.0; // the highest frequency every learned rate reaches
};
} // namespace orveq
