#pragma once

#include "MatchSignals.h"
#include "dsp/Design.h"
#include "plugin/ApoText.h"
#include "plugin/CurveText.h"
#include "plugin/MatchFit.h"
#include "plugin/MatchSession.h"

#include <juce_core/juce_core.h>

#include <random>

// The match's accuracy measures, shared by its tests and its bench.
namespace matchaccuracy
{
inline constexpr double fs = 48000.0;

// Up to six bells (+-9 dB, Q 0.5 to 4, 40 Hz to 12 kHz) and two shelves (+-6 dB, the low one
// 60 to 250 Hz, the high one 3 to 10 kHz), seeded.
inline orveq::Bands hiddenEq (unsigned seed)
{
    std::mt19937 random (seed);
    const auto uniform = [&] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (random); };
    const auto logUniform = [&] (double lo, double hi) { return std::exp (uniform (std::log (lo), std::log (hi))); };
    orveq::Bands bands = orveq::idleBands();
    const int bells = std::uniform_int_distribution<int> (1, 6) (random);
    for (int i = 0; i < bells; ++i)
        bands[(size_t) i] = {.freq = logUniform (40, 12000), .gain = uniform (-9, 9), .q = logUniform (0.5, 4)};
    bands[6] = {.freq = logUniform (60, 250), .gain = uniform (-6, 6), .q = 0.707, .type = orveq::Type::lowShelf};
    bands[7] = {.freq = logUniform (3000, 10000), .gain = uniform (-6, 6), .q = 0.707, .type = orveq::Type::highShelf};
    return bands;
}

struct Recovery
{
    matchsignals::Difference before, after;
    int bands = 0;
};

// Pink noise as the current, the same through the hidden EQ as the reference, both learned; the
// current rendered through the fit (classic, 12 bands, default options but for the smoothing:
// the finest, since the result is judged smoothed) and learned again.
inline Recovery recover (unsigned seed, double seconds = 12.0)
{
    const auto noise = matchsignals::pinkNoise (seed, (int) (seconds * fs));
    const auto reference = matchsignals::rendered (noise, hiddenEq (seed), fs);
    orveq::MatchSession session;
    const float* ref[]{reference.data()};
    const float* cur[]{noise.data()};
    session.add (orveq::MatchSession::Which::reference, ref, 1, (int) reference.size(), fs);
    session.add (orveq::MatchSession::Which::current, cur, 1, (int) noise.size(), fs);
    orveq::MatchOptions options;
    options.smoothing = 1.0 / 12.0;
    const auto fit = session.fit (orveq::idleBands(), orveq::Phase::classic, fs, options);
    Recovery r;
    if (! std::holds_alternative<orveq::Bands> (fit))
        return r;
    const auto& bands = std::get<orveq::Bands> (fit);
    for (const auto& b : bands)
        r.bands += b.used ? 1 : 0;
    const auto out = matchsignals::rendered (noise, bands, fs);
    const auto refLearned = matchsignals::learned (reference, fs);
    r.before = matchsignals::difference (matchsignals::learned (noise, fs), refLearned, 40, 12000);
    r.after = matchsignals::difference (matchsignals::learned (out, fs), refLearned, 40, 12000);
    return r;
}

struct Comparison
{
    juce::String name;
    double ours10k = 0, theirs10k = 0, ours20k = 0, theirs20k = 0;
    int bands = 0;
    bool read = false;
};

// RMS of response - curve at the curve's own points within [low, high], after the best offset.
inline double curveError (const orveq::Bands& bands, const curvetext::Points& curve, double low, double high)
{
    std::vector<double> freqs, want;
    for (const auto& [hz, db] : curve)
        if (hz >= low && hz <= high)
            freqs.push_back (hz), want.push_back (db);
    std::vector<double> sum (freqs.size(), 0.0), one (freqs.size());
    const orveq::ResponseGrid grid (freqs, fs, orveq::Phase::classic);
    for (const auto& b : bands)
        if (b.used)
        {
            orveq::bandResponseDb (b, orveq::Phase::classic, grid, one.data());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += one[i];
        }
    return orveq::offsetRms (sum, want);
}

// The options a headphone correction wants: ten bands over the whole curve, 20 Hz to 20 kHz (over
// 20 Hz to 10 kHz alone the error there is a little lower, but the curve above is left), the least
// smoothing (the curve is already smooth, about 1/12 octave apart), all of it.
inline orveq::MatchOptions headphoneOptions()
{
    orveq::MatchOptions o;
    o.bands = 10;
    o.smoothing = 1.0 / 12.0;
    o.low = 20.0;
    o.high = 20000.0;
    return o;
}

// Our 10-band fit of headphone `number`'s GraphicEQ curve against AutoEQ's ten filters for it.
inline Comparison compare (const juce::File& folder, int number)
{
    Comparison c;
    const auto stem = juce::String (number).paddedLeft ('0', 3);
    c.name = stem;
    const auto graphic = folder.getChildFile (stem + "-graphic.txt").loadFileAsString();
    const auto parametric = folder.getChildFile (stem + "-parametric.txt").loadFileAsString().toStdString();
    auto curve = curvetext::parse (graphic);
    const auto theirs = apotext::read (parametric);
    if (! std::holds_alternative<curvetext::Points> (curve) || ! theirs.settings)
        return c;
    const auto& points = std::get<curvetext::Points> (curve);
    orveq::MatchSession session;
    session.setCurveText (graphic);
    const auto fit = session.fit (orveq::idleBands(), orveq::Phase::classic, fs, headphoneOptions());
    if (! std::holds_alternative<orveq::Bands> (fit))
        return c;
    const auto& ours = std::get<orveq::Bands> (fit);
    for (const auto& b : ours)
        c.bands += b.used ? 1 : 0;
    c.ours10k = curveError (ours, points, 20, 10000);
    c.theirs10k = curveError (theirs.settings->bands, points, 20, 10000);
    c.ours20k = curveError (ours, points, 20, 20000);
    c.theirs20k = curveError (theirs.settings->bands, points, 20, 20000);
    c.read = true;
    return c;
}
} // namespace matchaccuracy

namespace matchaccuracy
{
// Two real recordings of different material from Debian packages the set-up installs: speech
// (alsa-utils' channel announcements, 48 kHz, one after another) and footsteps (SuperCollider's
// example sound, 44.1 kHz).
inline juce::Array<juce::File> speechFiles()
{
    juce::Array<juce::File> files;
    for (const auto* name : {"Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left", "Rear_Right",
                             "Side_Left", "Side_Right"})
        files.add (juce::File ("/usr/share/sounds/alsa").getChildFile (juce::String (name) + ".wav"));
    return files;
}
inline juce::File footstepsFile()
{
    return juce::File ("/usr/share/SuperCollider/sounds/a11wlk01.wav");
}

inline std::vector<float> monoOf (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return {buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples()};
}

struct RealMatch
{
    bool found = false;
    double before = 0, after = 0; // 1/3-octave RMS difference over 50 Hz to 12 kHz
    int bands = 0;
};

// The speech matched to the footsteps with the default options but for the largest gain, the
// parameter's whole +-24 dB (the two differ by more than 12 dB over octaves), and the range, the
// one compared. The speech's spectrum, rendered through the fit, against the footsteps'.
inline RealMatch matchRecordings()
{
    RealMatch m;
    if (! footstepsFile().existsAsFile())
        return m;
    orveq::MatchSession session;
    if (session.loadReference (footstepsFile()).isNotEmpty())
        return m;
    std::vector<float> speech;
    double rate = 48000.0;
    for (const auto& f : speechFiles())
    {
        if (! f.existsAsFile())
            return m;
        const auto part = monoOf (f, rate);
        speech.insert (speech.end(), part.begin(), part.end());
    }
    const float* channels[]{speech.data()};
    session.add (orveq::MatchSession::Which::current, channels, 1, (int) speech.size(), rate);
    orveq::MatchOptions options;
    options.maxGain = 24.0;
    options.low = 50.0;
    options.high = 12000.0;
    const auto fit = session.fit (orveq::idleBands(), orveq::Phase::classic, rate, options);
    if (! std::holds_alternative<orveq::Bands> (fit))
        return m;
    const auto& bands = std::get<orveq::Bands> (fit);
    for (const auto& b : bands)
        m.bands += b.used ? 1 : 0;
    double footRate = 44100.0;
    const auto reference = matchsignals::learned (monoOf (footstepsFile(), footRate), footRate);
    m.before = matchsignals::difference (matchsignals::learned (speech, rate), reference, 50, 12000).rms;
    m.after = matchsignals::difference (matchsignals::learned (matchsignals::rendered (speech, bands, rate), rate),
                                        reference, 50, 12000)
                  .rms;
    m.found = true;
    return m;
}
} // namespace matchaccuracy
