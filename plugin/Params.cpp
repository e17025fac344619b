#include "plugin/Params.h"

#include <utility>

const char* suffix (Field field)
{
    static constexpr const char* names[numFields]{"freq", "gain", "q", "on", "used", "type", "slope", "place"};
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

Params::Params (juce::AudioProcessorValueTreeState& state) : processor (state.processor)
{
    const auto find = [&state] (const juce::String& id) -> std::pair<juce::RangedAudioParameter*, std::atomic<float>*>
    {
        auto* param = state.getParameter (id);
        jassert (param != nullptr);
        return {param, state.getRawParameterValue (id)};
    };
    for (int i = 0; i < orveq::numBands; ++i)
        for (int f = 0; f < numFields; ++f)
            std::tie (bands[(size_t) i][(size_t) f], rawBands[(size_t) i][(size_t) f]) =
                find (parameterId (i, static_cast<Field> (f)));
    std::tie (outputParam, rawOutputValue) = find ("output");
    std::tie (bypassParam, rawBypassValue) = find ("bypass");
    for (int i = 0; i < count; ++i)
        announced[(size_t) i] = processor.getParameters()[i]->getValue();
    processor.addListener (this);
}

Params::~Params()
{
    processor.removeListener (this);
}

void Params::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (index < 0 || index >= count || announced[(size_t) index].exchange (value) != value)
        changeCount.fetch_add (1, std::memory_order_release);
}
