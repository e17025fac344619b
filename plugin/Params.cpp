#include "plugin/Params.h"

#include <utility>

const char* suffix (Field field)
{
    static constexpr const char* names[numFields]{"freq",  "gain", "q",      "on",    "used",   "type",    "slope",
                                                  "place", "dyn",  "thresh", "range", "attack", "release", "key"};
    return names[(size_t) field];
}

juce::String parameterId (int band, Field field)
{
    return "b" + juce::String (band) + suffix (field);
}

Gesture::Gesture (juce::RangedAudioParameter& p) : param (&p)
{
    p.beginChangeGesture();
}

Gesture::Gesture (Gesture&& other) noexcept : param (std::exchange (other.param, nullptr)) {}

Gesture& Gesture::operator= (Gesture&& other) noexcept
{
    if (this != &other)
    {
        end();
        param = std::exchange (other.param, nullptr);
    }
    return *this;
}

Gesture::~Gesture()
{
    end();
}

void Gesture::set (float value)
{
    if (param != nullptr)
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void Gesture::end()
{
    if (auto* p = std::exchange (param, nullptr))
        p->endChangeGesture();
}

void edit (juce::RangedAudioParameter& param, float value)
{
    Gesture (param).set (value);
}

Params::Params (juce::AudioProcessorValueTreeState& state) : tree (state)
{
    const auto find = [this] (const juce::String& id) -> std::pair<juce::RangedAudioParameter*, std::atomic<float>*>
    {
        auto* param = tree.getParameter (id);
        jassert (param != nullptr);
        tree.addParameterListener (id, this);
        return {param, tree.getRawParameterValue (id)};
    };
    for (int i = 0; i < orveq::numBands; ++i)
        for (int f = 0; f < numFields; ++f)
            std::tie (bands[(size_t) i][(size_t) f], rawBands[(size_t) i][(size_t) f]) =
                find (parameterId (i, static_cast<Field> (f)));
    std::tie (outputParam, rawOutputValue) = find ("output");
    std::tie (bypassParam, rawBypassValue) = find ("bypass");
    std::tie (phaseParam, rawPhaseValue) = find ("phase");
    std::tie (qualityParam, rawQualityValue) = find ("quality");
}

Params::~Params()
{
    for (auto* param : tree.processor.getParameters())
        tree.removeParameterListener (static_cast<juce::RangedAudioParameter*> (param)->getParameterID(), this);
}

void Params::parameterChanged (const juce::String&, float)
{
    changeCount.fetch_add (1, std::memory_order_release);
}
