#include "plugin/Lv2PortWriter.h"

#include <cmath>

Lv2PortWriter::Lv2PortWriter (juce::AudioProcessor& p, uint32_t firstPort, Write w, Touch t)
    : processor (p), first (firstPort), write (std::move (w)), touch (std::move (t)),
      seen ((size_t) p.getParameters().size(), NAN), held (seen)
{
    processor.addListener (this);
}

Lv2PortWriter::~Lv2PortWriter()
{
    processor.removeListener (this);
}

juce::RangedAudioParameter& Lv2PortWriter::parameter (size_t i) const
{
    return *static_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) i]);
}

// Whether the host's value stands for the parameter's: the parameter keeps a host's value
// rounded to its range's steps and in single precision through its skew.
bool Lv2PortWriter::holds (size_t i, float plain, float value) const
{
    auto& p = parameter (i);
    const auto& range = p.getNormalisableRange();
    return std::abs (p.convertTo0to1 (range.snapToLegalValue (value)) - p.convertTo0to1 (plain)) <= 1e-6f;
}

void Lv2PortWriter::hostValue (uint32_t port, float value)
{
    if (port >= first && port - first < held.size())
        held[port - first] = value;
}

void Lv2PortWriter::idle()
{
    for (size_t i = 0; i < seen.size(); ++i)
    {
        auto& p = parameter (i);
        const float plain = p.convertFrom0to1 (p.getValue());
        if (plain == seen[i])
            continue;
        seen[i] = plain;
        if (std::isnan (held[i]) || ! holds (i, plain, held[i]))
        {
            held[i] = plain;
            write (first + (uint32_t) i, plain);
        }
    }
}

// The value a gesture starts from and ends with is written before the touch ends, so that the
// host records it inside the touch.
void Lv2PortWriter::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    idle();
    if (touch)
        touch (first + (uint32_t) index, true);
}

void Lv2PortWriter::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    idle();
    if (touch)
        touch (first + (uint32_t) index, false);
}
