#pragma once

#include "plugin/Processor.h"

#include <random>

// Random values in every parameter of both A/B settings, some as a host sets them (normalised),
// some as the editor does (in the parameter's unit); A or B left in use.
inline void randomSettingsOfAAndB (EQProcessor& p, std::mt19937& rng)
{
    const auto randomise = [&]
    {
        for (auto* param : p.getParameters())
        {
            auto& ranged = *static_cast<juce::RangedAudioParameter*> (param);
            const auto& range = ranged.getNormalisableRange();
            if (rng() % 2 == 0)
                ranged.setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
            else
                edit (ranged, std::uniform_real_distribution<float> (range.start, range.end) (rng));
        }
    };
    randomise();
    p.switchSettings();
    randomise();
    if (rng() % 2 == 0)
        p.switchSettings();
}
