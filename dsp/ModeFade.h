#pragma once

#include "Engine.h"

namespace orveq
{
// A switch between realisations (the classic designs, the matched ones, a linear-phase path), heard
// without a step. Each realisation of a band is stable with any state, but the state one leaves is
// not the other's: its sections ring apart, and a path starts from silence. So the engine as it
// played before the switch goes on, on the same input and the same targets, and fades out over a
// fixed time while the switched one fades in. Audio thread: it copies the engine, allocating
// nothing; the path the old one ran is the fade's alone until it ends.
class ModeFade
{
public:
    static constexpr double seconds = 0.01;

    // Before `engine` switches: what it plays goes on as the fading one.
    void start (const Engine& engine, double sampleRate);
    void stop() { left = 0; }
    bool running() const { return left > 0; }
    // The engine fading out, which takes the targets the switched one takes while it runs.
    Engine& fading() { return from; }

    // Runs `engine` over the block in place, and while the fade runs the fading engine on a copy
    // of the same input, mixing the two.
    void process (Engine& engine, float* const* channels, int numChannels, int numSamples,
                  const float* const* key = nullptr, int keyChannels = 0);

private:
    Engine from;
    int length = 1; // of the whole fade, in samples
    int left = 0;
};
} // namespace orveq
