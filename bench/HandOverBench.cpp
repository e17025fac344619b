// What the audio thread pays for handing audio over, per block of 512 stereo frames at 48 kHz
// through "Vocal Clarity" with a side-chain: nothing handed over, the analyzer's input and output,
// Match learning the input and the side-chain, and both. The FIFOs are emptied between timed
// stretches, so that every push finds room as it does while the editor or the timer reads.
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int block = 512;

void handOver (benchmark::State& state)
{
    const bool analyzer = state.range (0) & 1, learning = state.range (0) & 2;
    const juce::ScopedJuceInitialiser_GUI juce;
    EQProcessor p;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.prepareToPlay (48000.0, block);
    p.loadPreset (0);
    p.analyzerOn = analyzer;
    p.matching.setLearning (Matching::Side::reference, learning);
    p.matching.setLearning (Matching::Side::current, learning);

    juce::AudioBuffer<float> buffer (4, block);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, noise (rng));
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    std::vector<float> scratch (AnalyzerFifo::capacity);
    int blocks = 0;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        if (++blocks % 64 == 0)
        {
            state.PauseTiming();
            p.matching.drain();
            p.matching.clear (Matching::Side::reference);
            p.matching.clear (Matching::Side::current);
            for (auto* fifo : {&p.preFifo, &p.postFifo})
                fifo->read (scratch.data(), (int) scratch.size());
            state.ResumeTiming();
        }
    }
    p.matching.setLearning (Matching::Side::reference, false);
    p.matching.setLearning (Matching::Side::current, false);
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

// 0 nothing, 1 the analyzer, 2 Match learning, 3 both
BENCHMARK (handOver)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
