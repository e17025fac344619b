// Built into the VST3 format only: it reaches into the VST3 SDK's edit controller classes, which
// JUCE's wrapper compiles there.
#include "Processor.h"

#include <base/source/fobject.h>
#include <public.sdk/source/vst/vsteditcontroller.h>

#include <mutex>
#include <vector>

namespace
{
using namespace Steinberg;

class Guard;

// JUCE's edit controller stores a host's normalised value before the processor sees it, and keeps
// it whatever the processor makes of it: a parameter limits the value to 0 to 1 but lets NaN
// through, which the processor refuses, and the program-change parameter stores any value, also
// when the program it asks for is the last one. The host then reads back a value the processor
// does not hold. Every SDK object tells FObject's update handler of its changes, a parameter once
// its value is stored; this handler, installed where there is none, puts back what the processor
// holds in place of a value that is not one of 0 to 1, for the parameters of the guarded
// controllers, and otherwise does what FObject does without a handler.
class Watch final : public IUpdateHandler
{
public:
    ~Watch()
    {
        if (FObject::getUpdateHandler() == this)
            FObject::setUpdateHandler (nullptr);
    }

    void guard (Guard* guard)
    {
        const std::scoped_lock lock (mutex);
        if (FObject::getUpdateHandler() == nullptr)
            FObject::setUpdateHandler (this);
        guards.push_back (guard);
    }
    void release (Guard* guard)
    {
        const std::scoped_lock lock (mutex);
        std::erase (guards, guard);
    }

    tresult PLUGIN_API triggerUpdates (FUnknown* object, int32 message) override;
    tresult PLUGIN_API deferUpdates (FUnknown* object, int32 message) override
    {
        return triggerUpdates (object, message);
    }
    tresult PLUGIN_API addDependent (FUnknown*, IDependent*) override { return kNotImplemented; }
    tresult PLUGIN_API removeDependent (FUnknown*, IDependent*) override { return kNotImplemented; }

    // One static object, not counted.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    // held while a guard mends, which changes the parameter again and so comes back here
    std::recursive_mutex mutex;
    std::vector<Guard*> guards;
};

Watch watch;

class Guard final : public Vst3ControllerGuard
{
public:
    Guard (EQProcessor& p, Vst::EditController& c) : processor (p), controller (c) { watch.guard (this); }
    ~Guard() override { watch.release (this); }

    // Puts back what the processor holds when `parameter`, one of this controller's, holds a
    // value outside 0 to 1; false when it is not this controller's.
    bool mend (Vst::Parameter& parameter)
    {
        const auto& info = parameter.getInfo();
        if (controller.getParameterObject (info.id) != &parameter)
            return false;
        const auto value = parameter.getNormalized();
        if (value >= 0.0 && value <= 1.0)
            return true;
        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            parameter.setNormalized (processor.getCurrentProgram() / (double) info.stepCount);
        else
            for (auto* param : processor.getParameters())
                if (EQProcessor::vst3Id (*param) == info.id)
                    parameter.setNormalized (param->getValue());
        return true;
    }

private:
    EQProcessor& processor;
    Vst::EditController& controller;
};

tresult PLUGIN_API Watch::triggerUpdates (FUnknown* object, int32 message)
{
    auto* changed = FObject::unknownToObject (object);
    if (auto* parameter = FCast<Vst::Parameter> (changed))
    {
        const std::scoped_lock lock (mutex);
        for (auto* guard : guards)
            if (guard->mend (*parameter))
                break;
    }
    if (changed != nullptr)
        changed->updateDone (message);
    return kResultOk;
}

std::unique_ptr<Vst3ControllerGuard> guard (EQProcessor& processor, juce::AudioProcessorListener& listener)
{
    if (auto* controller = dynamic_cast<Vst::EditController*> (&listener))
        return std::make_unique<Guard> (processor, *controller);
    return nullptr;
}

const bool installed = (EQProcessor::guardVst3Controller = &guard, true);
} // namespace
