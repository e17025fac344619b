// The linear-phase path's handover: built off the audio thread, taken by it without a lock, and
// the input trace delayed as the path delays the output.
#include "Processor.h"

#include <algorithm>

void EQProcessor::offerLinearPath()
{
    const std::scoped_lock lock (building);
    const bool wanted = params.rawPhase() == orveq::Phase::linear;
    const auto quality = params.rawQuality();
    const double rate = preparedRate;
    auto* current = offered.load();
    if (! wanted)
        offered = nullptr;
    else if (current == nullptr || current->quality() != quality || current->sampleRate() != rate)
    {
        auto path = std::make_unique<orveq::LinearPath> (quality, rate);
        // the kernels of the settings as they stand, so that the first block sounds them
        std::array<double, orveq::numBands> levels{};
        const auto bands = settings();
        for (int i = 0; i < orveq::numBands; ++i)
            levels[(size_t) i] = bands[(size_t) i].used && bands[(size_t) i].on ? 1.0 : 0.0;
        path->setTarget (bands, levels, getTotalNumOutputChannels() != 1);
        path->reset();
        offered = path.get();
        linearPaths.push_back (std::move (path));
    }
    std::erase_if (linearPaths,
                   [this] (const auto& path) { return path.get() != offered.load() && path.get() != held.load(); });
    auto* now = offered.load();
    setLatencySamples (now != nullptr ? now->latency() : 0);
}

orveq::LinearPath* EQProcessor::takeLinearPath()
{
    orveq::LinearPath* path = nullptr;
    if (params.rawPhase() == orveq::Phase::linear)
        do
        {
            path = offered.load();
            held = path;
        } while (offered.load() != path);
    else
        held = nullptr;
    if (path != running)
    {
        if (path != nullptr && path == leftBehind)
            path->silence();
        if (running != nullptr)
            leftBehind = running;
        running = path;
        engine.setLinear (path);
        runLatency = path != nullptr ? path->latency() : 0;
    }
    return path;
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
