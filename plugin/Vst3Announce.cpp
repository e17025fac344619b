#include "Processor.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

// JUCE's VST3 wrapper hands the host's Program parameter to setCurrentProgram inside the host's own
// call and passes on no value written there, so the host would keep its old values. The host's
// handler is told them here, on the host's thread, as the wrapper does for edits made elsewhere.
void EQProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    vst3Handler = handler;
}

void EQProcessor::announceToVst3Host (const std::array<float, numParameters>& before)
{
    // The wrapper passes its IComponentHandler, so the cast back is exact.
    auto* handler = static_cast<Steinberg::Vst::IComponentHandler*> (vst3Handler);
    if (handler == nullptr)
        return;
    const auto& all = getParameters();
    for (int i = 0; i < numParameters; ++i)
    {
        const float value = all[i]->getValue();
        if (value == before[(size_t) i])
            continue;
        // The wrapper's own parameter IDs: the hash of the parameter's ID, kept positive.
        const auto id = (Steinberg::Vst::ParamID) (
            static_cast<juce::RangedAudioParameter*> (all[i])->getParameterID().hashCode() & 0x7fffffff);
        handler->beginEdit (id);
        handler->performEdit (id, value);
        handler->endEdit (id);
    }
}
