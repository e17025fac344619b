#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Hands audio from the audio thread to the editor's analyzer, folded to mono, without locks.
// One writer (the audio thread) and one reader (the editor's timer).
class AnalyzerFifo
{
public:
    static constexpr int capacity = 65536;

    // Writer side; drops whatever does not fit and never waits. b is null for one channel.
    void push (const float* a, const float* b, int n);

    // Reader side: moves up to maxSamples of the oldest waiting samples into dest; returns how many.
    int read (float* dest, int maxSamples);

    int getNumReady() const { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{capacity};
    std::vector<float> buffer = std::vector<float> (capacity, 0.0f);
};
