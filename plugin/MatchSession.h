#pragma once

#include "dsp/Band.h"
#include "dsp/LogSpectrum.h"
#include "dsp/Phase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <variant>
#include <vector>

// Matching: two long-term spectra learned (the reference and the current track), or a target curve
// in place of the reference, and the bands fitted to the curve between them.
//
// Threads: a session is a plain object with no locks. The plug-in keeps one on the message thread
// and calls everything from there (or from one background thread at a time); the audio thread only
// hands samples over (a FIFO, as the analyzer's), never calls in here. `fit` is const and reads the
// session only through `target`: run it on a background thread on a copy of the session (the
// session copies as a value), so that learning may go on meanwhile.
namespace orveq
{
struct MatchOptions
{
    int bands = 0;                     // bands the fit may use; 0: every unused band (all twelve when replacing)
    bool replace = false;              // replace the bands in use instead of adding to them
    double smoothing = 1.0 / 3.0;      // octaves, 1/12 to 1
    double amount = 100.0;             // %, 0 to 200
    double low = 30.0, high = 16000.0; // Hz: the range the curve covers and the bands stay in
    double maxGain = 12.0;             // dB: the largest boost or cut a band may take

    bool operator== (const MatchOptions&) const = default;
};

// The options brought into their ranges (what `target` and `fit` use).
MatchOptions legalOptions (const MatchOptions&);

// The match curve: dB at `freqs` (points of the log grid inside the options' range, rising).
struct MatchCurve
{
    std::vector<double> freqs, db;
};

// A value or the one line that tells the user why there is none.
template <class T> using MatchResult = std::variant<T, juce::String>;

class MatchSession
{
public:
    enum class Which
    {
        reference,
        current
    };

    // Learning, from samples the audio thread handed over (or a file): any rate, any channel count
    // (the channels' powers are averaged); non-finite samples spoil only the frame they are in,
    // which is left out.
    void add (Which, const float* const* channels, int numChannels, int numSamples, double sampleRate);
    // Seconds of audio learned (what the display shows beside the spectrum).
    double seconds (Which) const;
    void clear (Which);
    // The learned spectrum in dB (power density, gated, unsmoothed) at `gridFreqs()`, or empty when
    // nothing counted yet.
    std::vector<double> spectrumDb (Which) const;
    static const std::vector<double>& gridFreqs();

    // The reference learned from a whole file (WAV, FLAC, AIFF; streamed in chunks). On success the
    // learned reference is replaced and the target curve cleared; on failure nothing changes and
    // the message names the file and the reason.
    juce::String loadReference (const juce::File&);

    // A target curve in place of the reference: a text file of "Hz dB" lines (# comments) or an
    // Equalizer APO "GraphicEQ:" line. "" on success; else the message (with the line number) and
    // nothing changes.
    juce::String loadCurve (const juce::File&);
    juce::String setCurveText (const juce::String& text);
    void clearCurve();
    bool hasCurve() const { return ! curve.empty(); }
    // The target curve as read, for drawing ({Hz, dB} points, rising).
    const std::vector<std::pair<double, double>>& curvePoints() const { return curve; }

    // The match curve: the target curve when one is set, else reference minus current; smoothed,
    // its loudness-weighted mean at 0 dB, limited to the range and scaled by the amount. Or why not
    // ("Reference is silent", "Learn at least 2 s of the current track", ...).
    MatchResult<MatchCurve> target (const MatchOptions&) const;

    // The bands with the fit written in: into unused slots (the bands in use stay, and the fit
    // accounts for what they already do), or into all twelve when replacing. A pure function of its
    // inputs and the session; the same result on every run; about 150 ms for twelve bands. Write
    // every slot that differs from `bands` (when replacing, some may have become idle); the fitted
    // ones are bells, shelves or 12 dB/oct cuts, on, stereo, not dynamic (the caller turns their
    // dynamics off). A curve that needs no band gives the bands back as they were (all idle when
    // replacing).
    MatchResult<Bands> fit (const Bands& bands, Phase phase, double sampleRate, const MatchOptions&) const;

    // The learned spectra as a compact grid, and their restore. A damaged tree is ignored as a
    // whole: restore returns false and changes nothing.
    juce::ValueTree state() const;
    bool restore (const juce::ValueTree&);
    static const juce::Identifier stateType;

private:
    juce::String learnedReference (const juce::String& fileName, SpectrumLearner&&);

    SpectrumLearner reference, current;
    std::vector<std::pair<double, double>> curve;
};

// The fit follows the curve's shape and leaves its level free: this is the output gain change that
// takes up the difference, so that the bands and the output together realise the match curve,
// referenced to 0 dB as it is, and the level stays about where it was. It is the mean difference
// over the curve's points, the offset that fits best; a band on one channel or on Mid or Side
// counts as the channels' mean power.
double matchLevel (const MatchCurve&, const Bands& bands, Phase phase, double sampleRate);
} // namespace orveq
