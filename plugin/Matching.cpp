#include "Matching.h"
#include "MatchFit.h"
#include "Processor.h"
#include "StateText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace
{
// The shortest text that reads back as exactly `value`.
juce::String exact (double value)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof text, value).ptr;
    return juce::String (text, (size_t) (end - text));
}

} // namespace

Matching::Matching (EQProcessor& p) : processor (p)
{
    for (auto& channel : scratch)
        channel.resize (AnalyzerFifo::capacity);
}

Matching::~Matching()
{
    worker.removeAllJobs (true, -1);
    cancelPendingUpdate();
    stopTimer();
}

void Matching::hand (const float* const* input, int inputChannels, const float* const* key, int keyChannels,
                     int numSamples) noexcept
{
    // a mono side goes into both FIFOs, which keeps them in step
    const auto push = [numSamples] (std::array<AnalyzerFifo, 2>& pair, const float* const* channels, int count)
    {
        pair[0].push (channels[0], nullptr, numSamples);
        pair[1].push (channels[count > 1 ? 1 : 0], nullptr, numSamples);
    };
    if (learnCurrent.load (std::memory_order_relaxed) && inputChannels > 0)
        push (currentFifos, input, inputChannels);
    if (learnReference.load (std::memory_order_relaxed) && keyChannels > 0)
        push (referenceFifos, key, keyChannels);
}

void Matching::setLearning (Side side, bool on)
{
    drain(); // what came before the change belongs to the learning as it was
    flag (side) = on;
    if (on && ! isTimerRunning())
        startTimerHz (20); // the FIFOs hold more than a second at 48 kHz
    else if (! learnReference && ! learnCurrent)
        stopTimer();
}

void Matching::drain()
{
    const double rate = processor.preparedSampleRate();
    for (auto side : {Side::reference, Side::current})
    {
        auto& pair = fifos (side);
        // the right channel's FIFO is written second: what it holds, the left one holds too
        while (const int ready = std::min (pair[1].getNumReady(), AnalyzerFifo::capacity))
        {
            const float* channels[2]{scratch[0].data(), scratch[1].data()};
            pair[0].read (scratch[0].data(), ready);
            pair[1].read (scratch[1].data(), ready);
            session.add (side, channels, 2, ready, rate);
            ++changes;
        }
    }
}

void Matching::clear (Side side)
{
    drain();
    session.clear (side);
    if (side == Side::reference)
        clearCurve();
    ++changes;
}

juce::String Matching::loadReference (const juce::File& file)
{
    auto message = session.loadReference (file);
    if (message.isEmpty())
        curveFile = {};
    ++changes;
    return message;
}

juce::String Matching::loadCurve (const juce::File& file)
{
    auto message = session.loadCurve (file);
    if (message.isEmpty())
        curveFile = file.getFileName();
    ++changes;
    return message;
}

void Matching::clearCurve()
{
    session.clearCurve();
    curveFile = {};
    ++changes;
}

bool Matching::match()
{
    if (running.exchange (true))
        return false;
    drain();
    // everything the fit reads, copied: learning and editing go on meanwhile
    worker.addJob (
        [this, copy = session, bands = processor.settings(), phase = processor.params.rawPhase(),
         rate = processor.preparedSampleRate(), output = (double) processor.params.rawOutput(), chosen = options]
        {
            auto result = copy.fit (bands, phase, rate, chosen);
            const auto curve = copy.target (chosen);
            const std::scoped_lock lock (outcomeLock);
            if (auto* fit = std::get_if<orveq::Bands> (&result); fit != nullptr && curve.index() == 0)
                fitted = Fitted{*fit, std::clamp (output + orveq::matchLevel (std::get<0> (curve), *fit, phase, rate),
                                                  -24.0, 12.0)};
            else
                fitMessage = fit != nullptr ? std::get<juce::String> (curve) : std::get<juce::String> (result);
            triggerAsyncUpdate();
        });
    return true;
}

void Matching::handleAsyncUpdate()
{
    std::optional<Fitted> fit;
    juce::String message;
    {
        const std::scoped_lock lock (outcomeLock);
        fit = std::exchange (fitted, std::nullopt);
        message = std::exchange (fitMessage, {});
    }
    if (fit)
    {
        // a slot the fit moved keeps no dynamics of the band it held before
        const auto before = processor.settings();
        auto dynamics = processor.dynamics();
        for (size_t i = 0; i < dynamics.size(); ++i)
            if (fit->bands[i] != before[i])
                dynamics[i] = {};
        processor.setSolo (-1);
        const double outputBefore = processor.params.rawOutput();
        processor.applySettings (fit->bands, fit->outputDb, dynamics);
        // as the parameters hold them, in their steps
        written = processor.settings();
        takenUp = processor.params.rawOutput() - outputBefore;
        processor.preset = -1;
    }
    running = false;
    ++changes;
    if (onFitted)
        onFitted (message);
}

juce::ValueTree Matching::state() const
{
    const auto o = orveq::legalOptions (options);
    juce::ValueTree tree ("MATCH");
    tree.setProperty ("bands", o.bands, nullptr);
    tree.setProperty ("replace", o.replace ? 1 : 0, nullptr);
    tree.setProperty ("smoothing", exact (o.smoothing), nullptr);
    tree.setProperty ("amount", exact (o.amount), nullptr);
    tree.setProperty ("low", exact (o.low), nullptr);
    tree.setProperty ("high", exact (o.high), nullptr);
    tree.setProperty ("maxGain", exact (o.maxGain), nullptr);
    if (session.hasCurve())
        tree.setProperty ("curveName", curveFile, nullptr);
    tree.appendChild (session.state(), nullptr);
    return tree;
}

void Matching::restore (const juce::ValueTree& tree)
{
    const orveq::MatchOptions defaults;
    orveq::MatchSession loaded;
    const bool whole = tree.isValid() && loaded.restore (tree.getChildWithName (orveq::MatchSession::stateType));
    const auto number = [&] (const char* key, double fallback)
    { return whole ? statetext::number (tree.getProperty (key, fallback)) : fallback; };
    options = orveq::legalOptions ({.bands = (int) number ("bands", defaults.bands),
                                    .replace = number ("replace", 0) > 0.5,
                                    .smoothing = number ("smoothing", defaults.smoothing),
                                    .amount = number ("amount", defaults.amount),
                                    .low = number ("low", defaults.low),
                                    .high = number ("high", defaults.high),
                                    .maxGain = number ("maxGain", defaults.maxGain)});
    session = std::move (loaded);
    curveFile = session.hasCurve() ? tree.getProperty ("curveName").toString() : juce::String();
    ++changes;
}
