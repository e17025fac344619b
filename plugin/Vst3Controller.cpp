// Built into the VST3 format only: it reaches into the VST3 SDK's edit controller classes, which
// JUCE's wrapper compiles there.
#include "Processor.h"

#include <base/source/updatehandler.h>
#include <public.sdk/source/vst/vsteditcontroller.h>

#include <vector>

namespace
{
using namespace Steinberg;

// JUCE's edit controller stores a host's normalised value before the processor sees it, and keeps
// it whatever the processor makes of it: a parameter limits the value to 0 to 1 but lets NaN
// through, which the processor refuses, and the program-change parameter stores any value, also
// when the program it asks for is the last one. The host then reads back a value the processor
// does not hold. The SDK tells a parameter's dependents of every change once the value is
// stored; this dependent puts back, in place of a value that is not one of 0 to 1, what the
// processor holds.
class Guard final : public Vst3ControllerGuard, public IDependent, private juce::AsyncUpdater
{
public:
    // The wrapper adds the controller as a listener before it makes the controller's parameters,
    // so they are watched from the next turn of the message loop, where the controller is made.
    Guard (EQProcessor& p, Vst::EditController& c) : processor (p), controller (c) { triggerAsyncUpdate(); }

    ~Guard() override
    {
        for (const auto& [parameter, param] : watched)
            parameter->removeDependent (this);
    }

    void handleAsyncUpdate() override
    {
        // the SDK's handler of dependents, which installs itself where FObject looks for one
        UpdateHandler::instance();
        std::vector<std::pair<Vst::ParamID, juce::AudioProcessorParameter*>> ids;
        for (auto* param : processor.getParameters())
            ids.emplace_back (
                (Vst::ParamID) (static_cast<juce::RangedAudioParameter*> (param)->getParameterID().hashCode() &
                                0x7fffffff),
                param);
        for (int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            controller.getParameterInfo (i, info);
            auto* parameter = controller.getParameterObject (info.id);
            const auto mine =
                std::find_if (ids.begin(), ids.end(), [&info] (const auto& id) { return id.first == info.id; });
            if (parameter == nullptr || (mine == ids.end() && (info.flags & Vst::ParameterInfo::kIsProgramChange) == 0))
                continue;
            parameter->addDependent (this);
            watched.push_back ({parameter, mine != ids.end() ? mine->second : nullptr});
        }
    }

    void PLUGIN_API update (FUnknown* changed, int32) override
    {
        auto* parameter = FCast<Vst::Parameter> (changed);
        const auto value = parameter != nullptr ? parameter->getNormalized() : 0.0;
        if (value >= 0.0 && value <= 1.0)
            return;
        for (const auto& [watchedParameter, param] : watched)
            if (watchedParameter == parameter)
                parameter->setNormalized (param != nullptr ? (double) param->getValue()
                                                           : processor.getCurrentProgram() /
                                                                 (double) parameter->getInfo().stepCount);
    }

    // The handler keeps no reference to a dependent; the processor owns this one.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Watched
    {
        Vst::Parameter* parameter;
        juce::AudioProcessorParameter* param; // the processor's, or null for the program parameter
    };
    EQProcessor& processor;
    Vst::EditController& controller;
    std::vector<Watched> watched;
};

std::unique_ptr<Vst3ControllerGuard> guard (EQProcessor& processor, juce::AudioProcessorListener& listener)
{
    if (auto* controller = dynamic_cast<Vst::EditController*> (&listener))
        return std::make_unique<Guard> (processor, *controller);
    return nullptr;
}

const bool installed = (EQProcessor::guardVst3Controller = &guard, true);
} // namespace
