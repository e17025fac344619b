#include "Presets.h"

#include <cstddef>

namespace orveq
{
namespace
{
// The nine numbers that vary between presets; everything else is a shared slot layout.
struct Row
{
    const char* name;
    double lowCut, lowShelf, bellAFreq, bellAGain, bellBFreq, bellBGain, highShelf, highCut, output;
};

constexpr const char* categories[]{"Drums", "Bass", "Vocals", "Instruments", "Mix bus", "Creative"};

constexpr Row rows[numPresets]{
    {"Kick Weight", 25, 3, 300, -3, 3500, 2, -1, 19000, -2},
    {"Kick Definition", 30, 1, 450, -4, 4500, 3, 0, 19000, -2},
    {"Snare Body", 80, 2, 220, 2, 4000, 2, 0, 17000, -3},
    {"Snare Snap", 100, -1, 700, -2, 5000, 3, 1, 18000, -2},
    {"Hi-hat Silk", 400, -3, 3500, -2, 7500, -2, 2, 17000, -1},
    {"Drum Bus Glue", 25, 1, 350, -2, 3000, 1, 1, 19000, -1},
    {"Sub Foundation", 20, 3, 250, -2, 2000, -1, -3, 12000, -2},
    {"Bass Focus", 30, 1, 300, -3, 1200, 2, -1, 14000, -1},
    {"Bass Warmth", 25, 2, 600, 1, 2500, -2, -2, 11000, -2},
    {"Bass Presence", 30, 0, 250, -2, 1800, 3, 0, 16000, -2},
    {"Synth Bass Bite", 35, -1, 400, -2, 3000, 4, 1, 16000, -3},
    {"Low End Cleanup", 45, -2, 180, -2, 1500, 1, 0, 18000, 0},
    {"Vocal Clarity", 80, -1, 300, -3, 3500, 2, 2, 19000, -2},
    {"Vocal Warmth", 65, 1, 200, 2, 3500, -1, 0, 18000, -2},
    {"Vocal Air", 90, -1, 450, -1, 6000, 1, 3, 20000, -2},
    {"Vocal Mud Cut", 85, 0, 350, -4, 2500, 1, 1, 19000, -1},
    {"Gentle Sibilance", 75, 0, 400, -1, 6500, -4, -1, 17000, 0},
    {"Spoken Voice", 100, -1, 250, -2, 2800, 3, -1, 14000, -2},
    {"Piano Balance", 45, 1, 300, -2, 2500, 1, 1, 19000, -1},
    {"Acoustic Sparkle", 85, -1, 250, -2, 4000, 2, 2, 19000, -2},
    {"Electric Guitar", 90, 0, 350, -2, 2800, 2, -2, 10000, -1},
    {"Strings Silk", 60, 1, 500, -1, 3500, -2, 1, 18000, -1},
    {"Synth Presence", 45, -1, 400, -2, 2400, 3, 1, 19000, -2},
    {"Pad Warmth", 40, 2, 350, 1, 4500, -2, -2, 14000, -2},
    {"Gentle Smile", 20, 1, 400, -1, 3000, 0, 1, 20000, -1},
    {"Low Mid Space", 20, 0, 300, -1.5, 2500, 0.5, 0, 20000, 0},
    {"Warm Balance", 20, 1, 500, 0.5, 4000, -0.5, -1, 20000, -1},
    {"Air Lift", 20, 0, 300, -0.5, 3500, 0, 1.5, 20000, -1},
    {"Sub Control", 30, -1, 150, -1, 2500, 0, 0, 20000, 0},
    {"Dark Balance", 20, 0.5, 500, 0, 3500, -1, -2, 16000, 0},
    {"Telephone", 450, -3, 1000, 3, 2500, 2, -6, 3500, -3},
    {"Old Radio", 250, -2, 700, 4, 3200, -3, -5, 5000, -3},
    {"Underwater", 60, 3, 300, 2, 1800, -6, -12, 1800, -4},
    {"Tiny Speaker", 650, -6, 1300, 5, 2800, 2, -4, 5000, -4},
    {"Air Texture", 2500, -12, 4000, 2, 8500, 3, 6, 19000, -5},
    {"Dub Shadow", 80, 3, 350, -2, 2500, -4, -8, 4200, -3},
};

Band slot (Type type, double freq, double gain, double q, bool used)
{
    return {.freq = freq, .gain = gain, .q = q, .used = used, .type = type};
}

std::array<Preset, numPresets> build()
{
    std::array<Preset, numPresets> table{};
    for (int i = 0; i < numPresets; ++i)
    {
        const Row& r = rows[i];
        Preset& p = table[(size_t) i];
        p.category = categories[i / 6];
        p.name = r.name;
        p.output = r.output;
        p.bands[0] = slot (Type::lowCut, r.lowCut, 0, 0.707, true);
        p.bands[1] = slot (Type::lowShelf, 100, r.lowShelf, 0.707, r.lowShelf != 0);
        p.bands[2] = slot (Type::bell, r.bellAFreq, r.bellAGain, 1.0, r.bellAGain != 0);
        p.bands[3] = slot (Type::bell, r.bellBFreq, r.bellBGain, 1.0, r.bellBGain != 0);
        p.bands[4] = slot (Type::highShelf, 10000, r.highShelf, 0.707, r.highShelf != 0);
        p.bands[5] = slot (Type::highCut, r.highCut, 0, 0.707, true);
        for (int s = 6; s < numBands; ++s)
            p.bands[(size_t) s] = slot (Type::bell, defaultFreq (s), 0, 0.707, false);
    }
    return table;
}
} // namespace

const std::array<Preset, numPresets>& presets()
{
    static const std::array<Preset, numPresets> table = build();
    return table;
}

} // namespace orveq
