#include "plugin/Params.h"

#include <algorithm>
#include <cmath>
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

void ExactFloat::setValue (float normalised)
{
    if (! std::isfinite (normalised) || normalised == getValue())
        return;
    const auto& limits = getNormalisableRange();
    held = limits.snapToLegalValue (limits.convertFrom0to1 (normalised));
}

void ExactFloat::setPlainNotifyingHost (float legal)
{
    held = legal;
    setValueNotifyingHost (getValue()); // sets nothing more, tells the listeners
}

float plainValue (const juce::RangedAudioParameter& param)
{
    if (const auto* exact = dynamic_cast<const ExactFloat*> (&param))
        return exact->plain();
    return param.convertFrom0to1 (param.getValue());
}

float plainDefault (const juce::RangedAudioParameter& param)
{
    if (const auto* exact = dynamic_cast<const ExactFloat*> (&param))
        return exact->plainDefault();
    return param.convertFrom0to1 (param.getDefaultValue());
}

float legalValue (const juce::RangedAudioParameter& param, double value)
{
    const auto& limits = param.getNormalisableRange();
    return limits.snapToLegalValue ((float) std::clamp (value, (double) limits.start, (double) limits.end));
}

void setPlainNotifyingHost (juce::RangedAudioParameter& param, float value)
{
    if (auto* exact = dynamic_cast<ExactFloat*> (&param))
        exact->setPlainNotifyingHost (value);
    else
        param.setValueNotifyingHost (param.convertTo0to1 (value));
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
    std::tie (scaleParam, rawScaleValue) = find ("scale");
    std::tie (autoGainParam, rawAutoGainValue) = find ("autogain");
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
