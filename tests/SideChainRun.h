#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

// A band keyed to the side-chain, seen through a host: band 1 a dynamic bell at 1 kHz (gain 0,
// range -6, threshold -40) keyed to the side-chain; a quiet 1 kHz tone in, a louder one on the
// side-chain, 17 dB or more over the threshold.
namespace sidechain
{
inline constexpr double rate = 48000;
inline constexpr int block = 512;

// The settings, parameter ID and value in its own unit.
inline const std::vector<std::pair<const char*, float>> keyedBell{
    {"b0used", 1},     {"b0type", 0},   {"b0freq", 1000}, {"b0gain", 0},     {"b0q", 1},  {"b0dyn", 1},
    {"b0thresh", -40}, {"b0range", -6}, {"b0attack", 5},  {"b0release", 50}, {"b0key", 1}};

// Runs `seconds` in blocks through `process` (left, right in place, the key's left and right),
// the key a tone of `keyAmplitude`; returns the output's level against the input's in dB over
// the last quarter.
inline double levelDb (double seconds, double keyAmplitude, double& phase,
                       const std::function<void (float*, float*, const float*, const float*, int)>& process)
{
    const int blocks = (int) (seconds * rate / block);
    double in = 0, out = 0;
    std::vector<float> left (block), right (block), keyLeft (block), keyRight (block);
    for (int b = 0; b < blocks; ++b)
    {
        double inBlock = 0;
        for (int i = 0; i < block; ++i, phase += 2 * std::numbers::pi * 1000 / rate)
        {
            const double s = std::sin (phase);
            left[(size_t) i] = right[(size_t) i] = (float) (0.01 * s);
            keyLeft[(size_t) i] = keyRight[(size_t) i] = (float) (keyAmplitude * s);
            inBlock += 0.01 * s * 0.01 * s;
        }
        process (left.data(), right.data(), keyLeft.data(), keyRight.data(), block);
        if (b >= blocks * 3 / 4)
        {
            in += inBlock;
            for (int i = 0; i < block; ++i)
                out += (double) left[(size_t) i] * left[(size_t) i];
        }
    }
    return 10 * std::log10 (out / in);
}
} // namespace sidechain
