#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

// The editor's edits as undoable steps, for the life of the plug-in instance (not saved). Every
// change gesture on a parameter is recorded when it ends, with the value it started from; the
// gestures that overlap (a drag moving frequency and gain) make one step, and so does everything
// inside a Step scope (a preset, an added band, an import). Only gestures on the message thread
// count: host automation makes none, and host program changes run inside a Pause. Undoing and
// redoing write each value as an edit of its own (begin, set, end), so the host follows.
class History : private juce::AudioProcessorListener
{
public:
    static constexpr int steps = 100; // at least this many are kept

    explicit History (juce::AudioProcessor&);
    ~History() override;

    // Everything written while one is open is one step.
    class Step
    {
    public:
        explicit Step (History&);
        ~Step();
        Step (const Step&) = delete;
        Step& operator= (const Step&) = delete;

    private:
        History& history;
        bool counted;
    };

    // Nothing written while one is open is recorded.
    class Pause
    {
    public:
        explicit Pause (History& h) : history (h) { ++history.paused; }
        ~Pause() { --history.paused; }
        Pause (const Pause&) = delete;
        Pause& operator= (const Pause&) = delete;

    private:
        History& history;
    };

    // The next gesture joins the last step when both are marked with the same key within half a
    // second of each other: the clicks of one wheel turn.
    void joinWithin (int key);

    // Records an action already done as part of the step open now (inside a Step).
    void record (std::unique_ptr<juce::UndoableAction> done);

    // Neither happens while a gesture is open.
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    // Called after every step, undo and redo.
    std::function<void()> onChange;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    bool recording() const;

    juce::AudioProcessor& processor;
    juce::UndoManager manager;
    std::map<int, float> startedAt; // the value each open gesture started from, as held
    int open = 0, scopes = 0;
    std::atomic<int> paused{0};     // a host may change programs on its audio thread
    int stepKey = -1, nextKey = -1; // the last step's mark, and the next gesture's
    bool joining = false;
    juce::uint32 lastEnded = 0;
};
