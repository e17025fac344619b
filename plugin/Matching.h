#pragma once

#include "AnalyzerFifo.h"
#include "MatchSession.h"
#include "dsp/Band.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class EQProcessor;

// Match as the processor holds it: the session (learned spectra, target curve), the options the
// user chose, the learning and the fit. The audio thread only pushes the input and the side-chain
// into two FIFOs while their Learn is on, as it does for the analyzer; a timer of the processor's
// drains them into the session on the message thread, so that learning goes on while the editor
// is closed. The fit runs on a worker thread on a copy of the session and is written into the
// bands as one undoable step when it returns. Message thread, but for `hand`.
class Matching : private juce::Timer, private juce::AsyncUpdater
{
public:
    // The reference comes from the side-chain or a file, the current from the plug-in's input.
    using Side = orveq::MatchSession::Which;

    explicit Matching (EQProcessor&);
    ~Matching() override;

    // Audio thread: a block's input and side-chain, before the bands; null pointers for absent channels.
    void hand (const float* const* input, int inputChannels, const float* const* key, int keyChannels,
               int numSamples) noexcept;

    void setLearning (Side, bool on);
    bool learning (Side side) const { return flag (side).load (std::memory_order_relaxed); }
    // Moves what waits in the FIFOs into the session.
    void drain();
    void clear (Side);

    // A reference file or a target curve file; the reason it was refused, or empty.
    juce::String loadReference (const juce::File&);
    juce::String loadCurve (const juce::File&);
    void clearCurve();
    // The file the target curve came from, while there is one.
    const juce::String& curveName() const { return curveFile; }

    // Starts the fit with the options as they stand; false while one runs. onFitted follows on the
    // message thread with the fit's message (empty when the bands took it).
    bool match();
    bool fitting() const { return running.load(); }
    std::function<void (const juce::String&)> onFitted;

    // The options and the session, saved with the plug-in's state; a tree that does not fit whole
    // leaves the session empty.
    juce::ValueTree state() const;
    void restore (const juce::ValueTree&);

    // What the output gain took up of the last match's level, while the bands are still the ones
    // it wrote (else 0): the bands alone realise the match curve lowered by this much.
    double levelTakenUp (const orveq::Bands& now) const { return written && *written == now ? takenUp : 0.0; }

    // Grows with every change of what the session holds, for the editor to follow.
    unsigned revision() const { return changes.load(); }

    orveq::MatchSession session;
    orveq::MatchOptions options;

private:
    std::atomic<bool>& flag (Side side) { return side == Side::reference ? learnReference : learnCurrent; }
    const std::atomic<bool>& flag (Side side) const { return side == Side::reference ? learnReference : learnCurrent; }
    // Each side's channels in FIFOs of their own, written and read in step, so that the session
    // averages the channels' powers rather than those of their sum.
    std::array<AnalyzerFifo, 2>& fifos (Side side) { return side == Side::reference ? referenceFifos : currentFifos; }
    void timerCallback() override { drain(); }
    void handleAsyncUpdate() override;

    EQProcessor& processor;
    std::array<AnalyzerFifo, 2> referenceFifos, currentFifos;
    std::atomic<bool> learnReference{false}, learnCurrent{false};
    std::array<std::vector<float>, 2> scratch;
    juce::String curveFile;
    std::atomic<unsigned> changes{0}; // a host may restore a state from another thread

    // The fit's outcome, from the worker to the message thread: the bands and the output gain.
    struct Fitted
    {
        orveq::Bands bands;
        double outputDb;
    };
    std::mutex outcomeLock;
    std::optional<Fitted> fitted;
    std::optional<orveq::Bands> written;
    double takenUp = 0.0;
    juce::String fitMessage;
    std::atomic<bool> running{false};
    // Last: destroyed first, it waits for a fit under way.
    juce::ThreadPool worker{1};
};
