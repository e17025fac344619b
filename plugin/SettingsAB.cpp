// A/B: the setting not in use, switched with the one in use as one undoable step, and copied.
#include "Processor.h"

#include <utility>

// The stored setting and which one is in use, as a switch left them: undone and redone with the
// values the same step writes.
class SettingsSwap final : public juce::UndoableAction
{
public:
    SettingsSwap (EQProcessor& p, std::vector<float> storedBefore) : processor (p), before (std::move (storedBefore)) {}
    bool perform() override
    {
        if (std::exchange (recorded, true))
            swap();
        return true;
    }
    bool undo() override
    {
        swap();
        return true;
    }
    int getSizeInUnits() override { return 1; }

private:
    void swap()
    {
        std::swap (processor.otherSetting, before);
        processor.inUseIsB = ! processor.inUseIsB;
    }
    EQProcessor& processor;
    std::vector<float> before;
    bool recorded = false;
};

std::vector<float> EQProcessor::settingValues() const
{
    std::vector<float> values;
    for (auto* param : getParameters())
        values.push_back (plainValue (*static_cast<juce::RangedAudioParameter*> (param)));
    return values;
}

void EQProcessor::writeSetting (const std::vector<float>& values)
{
    const auto& all = getParameters();
    for (int i = 0; i < all.size() && i < (int) values.size(); ++i)
        if (auto& param = *static_cast<juce::RangedAudioParameter*> (all[i]);
            &param != &params.bypass() && plainValue (param) != values[(size_t) i])
        {
            param.beginChangeGesture();
            setPlainNotifyingHost (param, values[(size_t) i]);
            param.endChangeGesture();
        }
}

void EQProcessor::switchSettings()
{
    const History::Step step (history);
    const auto now = settingValues();
    const auto stored = otherSetting.empty() ? now : otherSetting;
    writeSetting (stored);
    auto before = std::exchange (otherSetting, now);
    inUseIsB = ! inUseIsB;
    history.record (std::make_unique<SettingsSwap> (*this, std::move (before)));
}

void EQProcessor::copySettingInUseToOther()
{
    otherSetting.clear();
}

void EQProcessor::copyOtherSettingToInUse()
{
    const History::Step step (history);
    if (! otherSetting.empty())
        writeSetting (otherSetting);
}
