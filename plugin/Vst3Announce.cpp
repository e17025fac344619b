#include "Processor.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

// JUCE's VST3 wrapper hands the host's Program parameter to setCurrentProgram inside the host's own
// call and passes on no value written there, so the host would keep its old values. The host's
// handler is told them here, on the host's thread, as the wrapper does for edits made elsewhere.
void EQProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    vst3Handler = handler;
    const auto& all = getParameters();
    for (int i = 0; i < Params::count; ++i)
        vst3Ids[(size_t) i] = vst3Id (*all[i]);
}

std::uint32_t EQProcessor::vst3Id (const juce::AudioProcessorParameter& param)
{
    return (std::uint32_t) (static_cast<const juce::RangedAudioParameter&> (param).getParameterID().hashCode() &
                            0x7fffffff);
}

void EQProcessor::loadTellingVst3Host (int index)
{
    const auto& all = getParameters();
    std::array<float, Params::count> before{};
    for (int i = 0; i < Params::count; ++i)
        before[(size_t) i] = all[i]->getValue();
    loadPreset (index);

    // The wrapper passes its IComponentHandler, so the cast back is exact.
    auto* handler = static_cast<Steinberg::Vst::IComponentHandler*> (vst3Handler);
    for (int i = 0; i < Params::count; ++i)
    {
        const float value = all[i]->getValue();
        if (value == before[(size_t) i])
            continue;
        const auto id = (Steinberg::Vst::ParamID) vst3Ids[(size_t) i];
        handler->beginEdit (id);
        handler->performEdit (id, value);
        handler->endEdit (id);
    }
}

std::unique_ptr<Vst3ControllerGuard> (*EQProcessor::guardVst3Controller) (EQProcessor&,
                                                                          juce::AudioProcessorListener&) = nullptr;

void EQProcessor::addListener (juce::AudioProcessorListener* listener)
{
    AudioProcessor::addListener (listener);
    if (guardVst3Controller != nullptr && listener != nullptr)
        if (auto guard = guardVst3Controller (*this, *listener))
            controllerGuards.emplace_back (listener, std::move (guard));
}

void EQProcessor::removeListener (juce::AudioProcessorListener* listener)
{
    std::erase_if (controllerGuards, [listener] (const auto& guard) { return guard.first == listener; });
    AudioProcessor::removeListener (listener);
}
