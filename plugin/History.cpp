#include "plugin/History.h"

#include "plugin/Params.h"

#include <utility>

namespace
{
// A parameter's value as it holds it: a ranged one's in its own unit, which a float parameter keeps
// exactly (its normalised value would come back a few ulps off), any other's normalised.
float held (const juce::AudioProcessorParameter& param)
{
    if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
        return plainValue (*ranged);
    return param.getValue();
}

// One parameter's change within a step. Done already when recorded; redone and undone as edits.
class Change final : public juce::UndoableAction
{
public:
    Change (juce::AudioProcessorParameter& p, float from, float to) : param (p), before (from), after (to) {}

    bool perform() override
    {
        if (! std::exchange (recorded, true))
            return true;
        write (after);
        return true;
    }
    bool undo() override
    {
        write (before);
        return true;
    }
    int getSizeInUnits() override { return 1; }

private:
    void write (float value)
    {
        param.beginChangeGesture();
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&param))
            setPlainNotifyingHost (*ranged, value);
        else
            param.setValueNotifyingHost (value);
        param.endChangeGesture();
    }

    juce::AudioProcessorParameter& param;
    float before, after;
    bool recorded = false;
};
} // namespace

// Room for the steps kept, however many parameters each moved.
History::History (juce::AudioProcessor& p) : processor (p), manager (1 << 30, steps)
{
    processor.addListener (this);
}

History::~History()
{
    processor.removeListener (this);
}

History::Step::Step (History& h) : history (h), counted (history.recording())
{
    if (counted && history.scopes++ == 0 && history.open == 0)
        history.manager.beginNewTransaction();
}

History::Step::~Step()
{
    if (counted && --history.scopes == 0 && history.onChange)
        history.onChange();
}

void History::joinWithin (int key)
{
    joining = key == stepKey && juce::Time::getMillisecondCounter() - lastEnded < 500;
    nextKey = key;
}

bool History::recording() const
{
    // the thread first: nothing else here may be read from another
    return juce::MessageManager::existsAndIsCurrentThread() && paused == 0 && ! manager.isPerformingUndoRedo();
}

void History::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (! recording() || startedAt.count (index) > 0)
        return;
    if (open++ == 0 && scopes == 0)
    {
        if (! std::exchange (joining, false))
            manager.beginNewTransaction();
        stepKey = std::exchange (nextKey, -1);
    }
    startedAt.emplace (index, held (*processor.getParameters()[index]));
}

void History::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto started = startedAt.find (index);
    if (started == startedAt.end())
        return;
    auto* param = processor.getParameters()[index];
    const float before = started->second, after = held (*param);
    startedAt.erase (started);
    --open;
    if (recording() && before != after)
        manager.perform (new Change (*param, before, after));
    lastEnded = juce::Time::getMillisecondCounter();
    if (open == 0 && scopes == 0 && onChange)
        onChange();
}

void History::record (std::unique_ptr<juce::UndoableAction> done)
{
    if (recording() && scopes > 0)
        manager.perform (done.release());
}

bool History::undo()
{
    const bool done = open == 0 && manager.undo();
    if (done && onChange)
        onChange();
    return done;
}

bool History::redo()
{
    const bool done = open == 0 && manager.redo();
    if (done && onChange)
        onChange();
    return done;
}

bool History::canUndo() const
{
    return manager.canUndo();
}

bool History::canRedo() const
{
    return manager.canRedo();
}
