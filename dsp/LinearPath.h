#pragma once

#include "Band.h"
#include "Convolver.h"
#include "LinearKernel.h"
#include "Prototype.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orveq
{
enum class Quality : std::int32_t
{
    low,
    medium,
    high
};

// The linear-phase path's sizes at a sample rate: the delay it adds (the same in milliseconds at
// every rate: 43, 85 or 171 ms), the partition of its convolution and the kernels' taps.
struct LinearSizes
{
    int latency, partition, taps;
};
LinearSizes linearSizes (Quality, double sampleRate);

// The whole EQ as linear-phase FIR kernels: each band's prototype magnitude, mixed in by its level,
// on the signal its place names. With every band on both channels one kernel serves both; bands on
// Mid, Side, Left or Right make a 2x2 matrix of kernels. Kernels follow the target at a bounded
// rate: a rebuild is spread over fixed steps of samples, one piece of work per step, and its
// kernels crossfade in; the same input and targets at the same samples give the same output
// whatever the blocks. Built off the audio thread; setTarget and process allocate nothing and take
// no lock.
class LinearPath
{
public:
    LinearPath (Quality, double sampleRate);

    int latency() const { return sizes.latency; }
    Quality quality() const { return grade; }
    double sampleRate() const { return rate; }

    // The bands as they should sound, each with its level (0 to 1); `stereo` false when one channel
    // runs, where every band acts on it. With `solo` a band, the output is mixed by `soloMix`
    // toward the band's listen filter on the input. Taken at the next rebuild.
    void setTarget (const Bands& bands, const std::array<double, numBands>& levels, bool stereo, int solo = -1,
                    double soloMix = 0.0);

    // Samples to the next step, where a rebuild may take the target: targets set by then, and
    // only those, count there.
    int toStep() const { return step - clock; }

    // In place, one or two channels; `dry`, when not null, gets the input delayed as the output is.
    void process (float* const* channels, float* const* dry, int numChannels, int n);

    // Silence in the convolution; the kernels of the current target made at once.
    void reset();
    // Silence in the convolution and the delay, and no kernels: the target's are built from the
    // next step on, as for a change, and fade in. Cheap enough for the audio thread.
    void start();
    // Silence in the convolution and the delay, the kernels kept: cheap enough for the audio thread.
    void silence();

private:
    struct Target
    {
        Bands bands{};
        std::array<double, numBands> levels{};
        bool stereo = true;
        int solo = -1;
        double soloMix = 0.0;
        bool operator== (const Target&) const = default;
    };

    int units() const;
    void runUnit (int unit);
    void responses (int from, int to);

    const Quality grade;
    const double rate;
    const LinearSizes sizes;
    const int step;  // samples per piece of a rebuild
    const int chunk; // bins per piece of responses
    Convolver convolver;
    LinearKernel designer;
    Target wanted, building, built;
    std::array<Prototype::Power, numBands> powers{};
    Prototype::Power listenPower{};
    std::array<std::vector<float>, 4> entries; // per bin: left from left, left from right, ...
    std::vector<double> squared, power, gain;  // per bin of a piece: f^2, the powers gathered, a band's gain
    std::array<std::vector<double>, 4> matrix; // per bin of a piece, as entries
    std::array<std::vector<float>, 4> kernels;
    bool scalar = true; // one kernel for both channels
    std::array<bool, 4> silentEntry{};
    int unit = -1;                 // the rebuild's next piece, or -1 when none runs
    bool unbuilt = false;          // started without kernels: the next step starts a rebuild
    int clock = 0;                 // samples into the current step
    std::vector<float> delayed[2]; // the input over the latency, for `dry`
    int delayAt = 0;
};
} // namespace orveq
