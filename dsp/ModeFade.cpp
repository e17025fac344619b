#include "ModeFade.h"

#include <algorithm>
#include <cmath>

namespace orveq
{
void ModeFade::start (const Engine& engine, double sampleRate)
{
    from = engine;
    length = left = std::max (1, (int) std::lround (seconds * sampleRate));
}

void ModeFade::process (Engine& engine, float* const* channels, int numChannels, int numSamples,
                        const float* const* key, int keyChannels)
{
    const int channelCount = std::min (numChannels, 2);
    int done = 0;
    while (running() && done < numSamples)
    {
        constexpr int piece = 256;
        const int n = std::min ({piece, left, numSamples - done});
        float old[2][piece];
        float* oldChannels[2]{old[0], old[1]};
        float* now[2]{};
        const float* keyNow[2]{};
        for (int c = 0; c < channelCount; ++c)
        {
            now[c] = channels[c] + done;
            std::copy (now[c], now[c] + n, old[c]);
        }
        for (int c = 0; c < std::min (keyChannels, 2); ++c)
            keyNow[c] = key[c] + done;
        from.process (oldChannels, channelCount, n, key != nullptr ? keyNow : nullptr, keyChannels);
        engine.process (now, channelCount, n, key != nullptr ? keyNow : nullptr, keyChannels);
        for (int k = 0; k < n; ++k)
        {
            // the share of the switched engine, rising in a straight line
            const float w = (float) (length - left + k + 1) / (float) length;
            for (int c = 0; c < channelCount; ++c)
                now[c][k] = old[c][k] + (now[c][k] - old[c][k]) * w;
        }
        left -= n;
        done += n;
    }
    if (done < numSamples)
    {
        float* rest[2]{};
        const float* keyRest[2]{};
        for (int c = 0; c < channelCount; ++c)
            rest[c] = channels[c] + done;
        for (int c = 0; c < std::min (keyChannels, 2); ++c)
            keyRest[c] = key[c] + done;
        engine.process (rest, channelCount, numSamples - done, key != nullptr ? keyRest : nullptr, keyChannels);
    }
}
} // namespace orveq
