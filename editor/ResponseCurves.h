#pragma once

#include "dsp/LinearKernel.h"
#include "dsp/LinearPath.h"
#include "dsp/Phase.h"
#include "editor/GraphMapping.h"

#include <array>
#include <memory>
#include <vector>

// The dynamic gain offset in dB each band sounds with; 0 for static bands.
using Offsets = std::array<double, orveq::numBands>;

// How the engine realises the bands: the phase mode, and the linear path's quality.
struct Realisation
{
    orveq::Phase phase = orveq::Phase::classic;
    orveq::Quality quality = orveq::Quality::medium;
    bool operator== (const Realisation&) const = default;
};

// The display's response paths, from what the engine runs in its phase mode (the classic or the
// matched sections, or the linear path's kernel with its own magnitude): a filled area and a line
// per band, and the total of the bands that are on for the solid (stereo, mid, left) and the
// dashed (stereo, side, right) curve. A dynamic band moved off its gain also gets its live line,
// and the totals follow it. Rebuilt only when what they show changed.
struct ResponseCurves
{
    // Rebuilds the paths unless the bands, offsets, plot, range, rate and realisation are as last time.
    void update (const orveq::Bands& bands, const GraphMapping& mapping, const Offsets& offsets = {},
                 const Realisation& realisation = {});

    orveq::Bands bands;
    Realisation realisation;
    Offsets offsets{};
    juce::Rectangle<float> area;
    double span = 0.0;
    double sampleRate = 0.0;
    bool valid = false;
    bool needsDashed = false;
    std::array<juce::Path, orveq::numBands> fills;
    std::array<juce::Path, orveq::numBands> lines;
    std::array<juce::Path, orveq::numBands> live; // empty unless the band is moved off its gain
    // Per display point: its frequency, and each band's response in dB, its own and as heard.
    std::vector<double> freqs;
    std::array<std::vector<double>, orveq::numBands> response, heard;
    juce::Path solid;
    juce::Path dashed;
    int rebuilds = 0; // how often the paths were built, for tests and benchmarks

private:
    // A band's response in dB at each display frequency, as the realisation plays it.
    void realisedDb (const orveq::Band& band, std::vector<double>& db);

    // The linear path's kernel made for one band and measured, at the realisation's length.
    struct Probe
    {
        explicit Probe (int taps) : designer (taps), kernel ((size_t) taps) {}
        orveq::LinearKernel designer;
        std::vector<float> kernel;
    };
    std::unique_ptr<Probe> probe;
};
