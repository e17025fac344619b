#include "MatchSession.h"

#include "CurveText.h"
#include "FlacFile.h"
#include "MatchFit.h"
#include "dsp/MatchCurve.h"

#include <cmath>

namespace orveq
{
const juce::Identifier MatchSession::stateType{"Match"};

MatchOptions legalOptions (const MatchOptions& o)
{
    const auto within = [] (double v, double lo, double hi, double fallback)
    { return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback; };
    const MatchOptions defaults;
    MatchOptions l = o;
    l.bands = std::clamp (o.bands, 0, numBands);
    l.smoothing = within (o.smoothing, 1.0 / 12.0, 1.0, defaults.smoothing);
    l.amount = within (o.amount, 0.0, 200.0, defaults.amount);
    l.low = within (o.low, 20.0, 20000.0, defaults.low);
    l.high = within (o.high, 20.0, 20000.0, defaults.high);
    if (l.low > l.high)
        std::swap (l.low, l.high);
    // at least an octave, so that the fit has points to work on
    if (l.high < 2.0 * l.low)
    {
        const double centre = std::sqrt (l.low * l.high);
        l.low = std::clamp (centre / std::sqrt (2.0), 20.0, 10000.0);
        l.high = 2.0 * l.low;
    }
    l.maxGain = within (o.maxGain, 0.5, 24.0, defaults.maxGain);
    return l;
}

void MatchSession::add (Which which, const float* const* channels, int numChannels, int numSamples, double sampleRate)
{
    (which == Which::reference ? reference : current).add (channels, numChannels, numSamples, sampleRate);
}

double MatchSession::seconds (Which which) const
{
    return (which == Which::reference ? reference : current).seconds();
}

void MatchSession::clear (Which which)
{
    (which == Which::reference ? reference : current).clear();
}

std::vector<double> MatchSession::spectrumDb (Which which) const
{
    auto power = (which == Which::reference ? reference : current).power();
    for (auto& p : power)
        p = 10.0 * std::log10 (std::max (p, 1e-30));
    return power;
}

const std::vector<double>& MatchSession::gridFreqs()
{
    static const std::vector<double> freqs = []
    {
        std::vector<double> f (gridSize);
        for (int g = 0; g < gridSize; ++g)
            f[(size_t) g] = gridFreq (g);
        return f;
    }();
    return freqs;
}

juce::String MatchSession::loadReference (const juce::File& file)
{
    const auto name = file.getFileName();
    if (! file.existsAsFile())
        return name + ": no such file";
    SpectrumLearner learned;
    if (flacfile::looksLikeFlac (file))
    {
        const auto why = flacfile::decode (file, [&] (const float* const* channels, int numChannels, int n, double rate)
                                           { learned.add (channels, numChannels, n, rate); });
        if (why.isNotEmpty())
            return name + ": " + why;
        return learnedReference (name, std::move (learned));
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return name + ": not a WAV, FLAC or AIFF file this can read";
    if (reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return name + ": holds no audio";
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 768000.0))
        return name + ": its sample rate (" + juce::String (reader->sampleRate) + " Hz) is not one this reads";

    // streamed: only one chunk is ever in memory
    const int chunk = 1 << 16, channels = (int) std::min (reader->numChannels, 8u);
    juce::AudioBuffer<float> buffer (channels, chunk);
    for (juce::int64 at = 0; at < reader->lengthInSamples; at += chunk)
    {
        const int n = (int) std::min<juce::int64> (chunk, reader->lengthInSamples - at);
        if (! reader->read (&buffer, 0, n, at, true, true))
            return name + ": could not be read past " + juce::String ((double) at / reader->sampleRate, 1) + " s";
        learned.add (buffer.getArrayOfReadPointers(), channels, n, reader->sampleRate);
    }
    return learnedReference (name, std::move (learned));
}

juce::String MatchSession::learnedReference (const juce::String& name, SpectrumLearner&& learned)
{
    if (learned.seconds() == 0.0)
        return name + ": holds no audio";
    if (! learned.heard())
        return name + ": Reference is silent";
    reference = std::move (learned);
    curve.clear();
    return {};
}

juce::String MatchSession::loadCurve (const juce::File& file)
{
    const auto name = file.getFileName();
    if (! file.existsAsFile())
        return name + ": no such file";
    // a curve of a few thousand points is tens of kilobytes
    if (file.getSize() > 4 * 1024 * 1024)
        return name + ": too large for a curve (over 4 MB)";
    juce::String text;
    if (juce::FileInputStream in (file); in.openedOk())
        text = in.readEntireStreamAsString();
    else
        return name + ": could not be read";
    const auto message = setCurveText (text);
    return message.isEmpty() ? message : name + ": " + message;
}

juce::String MatchSession::setCurveText (const juce::String& text)
{
    auto read = curvetext::parse (text);
    if (auto* message = std::get_if<juce::String> (&read))
        return *message;
    curve = std::move (std::get<curvetext::Points> (read));
    return {};
}

void MatchSession::clearCurve()
{
    curve.clear();
}

namespace
{
// Why a spectrum cannot be matched yet, or "".
juce::String notReady (const SpectrumLearner& learner, const juce::String& name, const juce::String& forShort)
{
    if (learner.seconds() > 0.0 && ! learner.heard())
        return name + " is silent";
    if (learner.seconds() < 2.0)
        return "Learn at least 2 s of " + forShort;
    return {};
}
} // namespace

MatchResult<MatchCurve> MatchSession::target (const MatchOptions& options) const
{
    const MatchOptions o = legalOptions (options);
    std::vector<double> db, weights (gridSize, 1.0);
    const auto currentPower = current.power();
    if (! curve.empty())
        db = smoothOctaves (curveOnGrid (curve), o.smoothing);
    else
    {
        if (const auto why = notReady (reference, "Reference", "the reference"); why.isNotEmpty())
            return why;
        if (const auto why = notReady (current, "Current track", "the current track"); why.isNotEmpty())
            return why;
        const auto ref = smoothOctaves (reference.power(), o.smoothing);
        const auto cur = smoothOctaves (currentPower, o.smoothing);
        db.resize (gridSize);
        for (size_t g = 0; g < db.size(); ++g)
            db[g] = 10.0 * std::log10 (std::max (ref[g], 1e-30) / std::max (cur[g], 1e-30));
    }
    // the mean weighted by the current's power per grid step (a step spans a fixed ratio of
    // frequencies), so that the output's level stays about the same; evenly without one
    if (current.heard())
        for (size_t g = 0; g < weights.size(); ++g)
            weights[g] = currentPower[g] * gridFreq ((int) g);
    db = referenced (db, weights, o.low, o.high);

    MatchCurve out;
    for (int g = 0; g < gridSize; ++g)
        if (const double f = gridFreq (g); f >= o.low && f <= o.high)
        {
            out.freqs.push_back (f);
            out.db.push_back (db[(size_t) g] * o.amount / 100.0);
        }
    return out;
}

MatchResult<Bands> MatchSession::fit (const Bands& bands, Phase phase, double sampleRate,
                                      const MatchOptions& options) const
{
    const MatchOptions o = legalOptions (options);
    auto curveOrWhy = target (o);
    if (auto* why = std::get_if<juce::String> (&curveOrWhy))
        return *why;
    auto& wanted = std::get<MatchCurve> (curveOrWhy);
    if (! (sampleRate >= 8000.0 && sampleRate <= 768000.0))
        return juce::String ("No sample rate to fit at");

    Bands out = o.replace ? idleBands() : bands;
    std::vector<int> free;
    for (int i = 0; i < numBands; ++i)
        if (! out[(size_t) i].used)
            free.push_back (i);
    const int count = std::min ((int) free.size(), o.bands == 0 ? numBands : o.bands);
    if (count == 0)
        return juce::String ("No band is free: turn on \"replace the bands in use\"");

    // what the bands kept already do, as the channels' mean power sees it
    std::vector<double> one (wanted.freqs.size());
    const ResponseGrid grid (wanted.freqs, sampleRate, phase);
    for (const auto& b : out)
        if (b.used && b.on)
        {
            bandResponseDb (b, phase, grid, one.data());
            for (size_t i = 0; i < one.size(); ++i)
                wanted.db[i] -= b.place == Place::stereo
                                    ? one[i]
                                    : 10.0 * std::log10 ((std::pow (10.0, one[i] / 10.0) + 1.0) / 2.0);
        }

    FitProblem problem;
    problem.freqs = wanted.freqs;
    problem.db = wanted.db;
    problem.phase = phase;
    problem.sampleRate = sampleRate;
    problem.low = o.low;
    problem.high = std::min (o.high, 0.45 * sampleRate);
    problem.maxGain = o.maxGain;
    problem.maxBands = count;
    const auto fitted = fitBands (problem);
    for (size_t k = 0; k < fitted.size(); ++k)
        out[(size_t) free[k]] = fitted[k];
    return out;
}

namespace
{
juce::String numbers (const std::vector<double>& values, bool asDb)
{
    juce::String text;
    for (const double v : values)
        text << juce::String (asDb ? 10.0 * std::log10 (v) : v, 3) << " ";
    return text.trimEnd();
}

bool readNumbers (const juce::String& text, std::vector<double>& out, bool fromDb)
{
    auto words = juce::StringArray::fromTokens (text, " ", "");
    words.removeEmptyStrings();
    out.clear();
    for (const auto& w : words)
    {
        if (! w.containsOnly ("0123456789.-+eE"))
            return false;
        const double v = w.getDoubleValue();
        if (! std::isfinite (v) || (fromDb && std::abs (v) > 400.0))
            return false;
        out.push_back (fromDb ? std::pow (10.0, v / 10.0) : v);
    }
    return true;
}
} // namespace

juce::ValueTree MatchSession::state() const
{
    juce::ValueTree tree (stateType);
    for (const auto* learner : {&reference, &current})
    {
        const auto s = learner->summary();
        juce::ValueTree spectrum ("Spectrum");
        spectrum.setProperty ("which", learner == &reference ? "reference" : "current", nullptr);
        spectrum.setProperty ("seconds", s.seconds, nullptr);
        spectrum.setProperty ("top", s.topFreq, nullptr);
        if (! s.power.empty())
        {
            spectrum.setProperty ("loudness", s.loudnessDb, nullptr);
            spectrum.setProperty ("frames", s.frames, nullptr);
            spectrum.setProperty ("db", numbers (s.power, true), nullptr);
        }
        tree.appendChild (spectrum, nullptr);
    }
    if (! curve.empty())
    {
        juce::String text;
        for (const auto& [hz, db] : curve)
            text << juce::String (hz, 3) << " " << juce::String (db, 3) << "\n";
        tree.setProperty ("curve", text, nullptr);
    }
    return tree;
}

bool MatchSession::restore (const juce::ValueTree& tree)
{
    if (! tree.hasType (stateType))
        return false;
    SpectrumLearner learned[2];
    bool seen[2]{};
    for (const auto& child : tree)
    {
        const auto which = child.getProperty ("which").toString();
        const int index = which == "reference" ? 0 : which == "current" ? 1 : -1;
        if (! child.hasType ("Spectrum") || index < 0 || seen[index])
            return false;
        seen[index] = true;
        SpectrumLearner::Summary s;
        s.seconds = child.getProperty ("seconds", -1.0);
        s.topFreq = child.getProperty ("top", -1.0);
        if (child.hasProperty ("db"))
        {
            s.loudnessDb = child.getProperty ("loudness", std::nan (""));
            s.frames = child.getProperty ("frames", 0.0);
            if (! readNumbers (child.getProperty ("db").toString(), s.power, true))
                return false;
        }
        if (! learned[index].restore (s))
            return false;
    }
    curvetext::Points points;
    if (tree.hasProperty ("curve"))
    {
        auto read = curvetext::parse (tree.getProperty ("curve").toString());
        if (std::holds_alternative<juce::String> (read))
            return false;
        points = std::get<curvetext::Points> (read);
    }
    reference = std::move (learned[0]);
    current = std::move (learned[1]);
    curve = std::move (points);
    return true;
}

double matchLevel (const MatchCurve& curve, const Bands& bands, Phase phase, double rate)
{
    const ResponseGrid grid (curve.freqs, rate, phase);
    std::vector<double> total (curve.freqs.size()), one (curve.freqs.size());
    for (const auto& b : bands)
        if (b.used && b.on)
        {
            bandResponseDb (b, phase, grid, one.data());
            for (size_t i = 0; i < one.size(); ++i) // a band on one channel or Mid or Side: the channels' mean power
                total[i] += b.place == Place::stereo ? one[i]
                                                     : 10.0 * std::log10 ((std::pow (10.0, one[i] / 10.0) + 1.0) / 2.0);
        }
    double sum = 0.0;
    for (size_t i = 0; i < total.size(); ++i)
        sum += curve.db[i] - total[i];
    return total.empty() ? 0.0 : sum / (double) total.size();
}
} // namespace orveq
