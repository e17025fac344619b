// The linear-phase path the parameters choose, switched on the audio thread between blocks; the
// latency told to the host; the input trace delayed as the path delays the output.
#include "Processor.h"

#include <algorithm>

orveq::LinearPath* EQProcessor::wantedPath() const
{
    return params.rawPhase() == orveq::Phase::linear ? linearPaths[(size_t) params.rawQuality()].get() : nullptr;
}

void EQProcessor::followPhase (bool stereo, bool atOnce)
{
    auto* path = wantedPath();
    if (path == running)
        return;
    running = path;
    engine.startLinear (path, stereo, atOnce);
    runLatency = path != nullptr ? path->latency() : 0;
}

void EQProcessor::reportLatency()
{
    const std::scoped_lock lock (reporting);
    const bool linear = params.rawPhase() == orveq::Phase::linear;
    setLatencySamples (linear ? orveq::linearSizes (params.rawQuality(), preparedRate.load()).latency : 0);
}

// Phase or quality moved. The host hears of the new latency from the message thread: VST3 hosts
// expect restartComponent there, and an LV2 host reads it from the latency port at the next run.
void EQProcessor::parameterChanged (const juce::String&, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        cancelPendingUpdate();
        reportLatency();
    }
    else
        triggerAsyncUpdate();
}

void EQProcessor::feedInputTrace (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const int delay = std::min (runLatency.load(), (int) traceDelay[0].size());
    const int size = (int) traceDelay[0].size();
    if (delay == 0 || size == 0)
    {
        preFifo.push (buffer.getReadPointer (0), numChannels >= 2 ? buffer.getReadPointer (1) : nullptr, numSamples);
        return;
    }
    constexpr int piece = 256;
    float out[2][piece];
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (piece, numSamples - done);
        for (int c = 0; c < std::min (numChannels, 2); ++c)
        {
            auto& line = traceDelay[(size_t) c];
            const float* in = buffer.getReadPointer (c, done);
            for (int k = 0, at = traceAt; k < n; ++k, at = at + 1 == size ? 0 : at + 1)
            {
                const int from = at - delay < 0 ? at - delay + size : at - delay;
                line[(size_t) at] = in[k];
                out[c][k] = line[(size_t) from];
            }
        }
        traceAt = (traceAt + n) % size;
        preFifo.push (out[0], numChannels >= 2 ? out[1] : nullptr, n);
        done += n;
    }
}
