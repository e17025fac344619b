// What hosts may do beyond everyday use: sample rates from 8 kHz to 384 kHz, blocks of 0, 1, 7
// and 8192 samples, longer blocks than prepared, prepareToPlay again mid-stream, a mono layout
// after a stereo one. The processor keeps sounding as designed.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include "Layouts.h"

#include <gtest/gtest.h>

#include <numbers>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Type;

// A +12 dB bell at 1 kHz among bands that reach both ends of the spectrum, resonant ones included.
void addBands (EQProcessor& p)
{
    p.addBand (Type::bell, 1000, 12, 1);
    p.setBand (p.addBand (Type::lowCut, 20, 0, 40), Field::slope, 5);
    p.setBand (p.addBand (Type::highCut, 20000, 0, 0.707), Field::slope, 5);
    p.addBand (Type::notch, 19000, 0, 40);
    p.addBand (Type::highShelf, 18000, 6, 0.707);
}

// The gain in dB at `freq` of the processor's bands as designed for `rate`.
double designedGainDb (const EQProcessor& p, double freq, double rate)
{
    double gain = 1;
    for (const auto& band : p.settings())
    {
        const auto s = orveq::design (band, rate);
        for (int k = 0; k < s.count; ++k)
            gain *= std::abs (s.coeffs[(size_t) k].response (freq, rate));
    }
    return 20 * std::log10 (gain);
}

struct Sine
{
    double rate, freq, phase = 0;

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = (float) (0.25 * std::sin (phase));
            phase += 2 * std::numbers::pi * freq / rate;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, x);
        }
    }
};

// Runs a 1 kHz sine through p in blocks of `block`, for half a second or two blocks, whichever
// is longer; returns each channel's gain in dB over the second half.
std::vector<double> measuredGainDb (EQProcessor& p, double rate, int channels, int block)
{
    Sine sine{rate, 1000};
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    const int total = std::max ((int) (rate / 2), 2 * block);
    std::vector<double> in ((size_t) channels), out ((size_t) channels);
    const auto energy = [&] (std::vector<double>& sum, int done)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = std::max (0, total / 2 - done); i < buffer.getNumSamples(); ++i)
                sum[(size_t) c] += juce::square ((double) buffer.getSample (c, i));
    };
    for (int done = 0; done < total; done += block)
    {
        buffer.setSize (channels, std::min (block, total - done), false, false, true);
        sine.fill (buffer);
        energy (in, done);
        p.processBlock (buffer, midi);
        energy (out, done);
    }
    std::vector<double> db ((size_t) channels);
    for (size_t c = 0; c < db.size(); ++c)
        db[c] = 10 * std::log10 (out[c] / in[c]);
    return db;
}

void setLayout (EQProcessor& p, const juce::AudioChannelSet& set)
{
    ASSERT_TRUE (p.setBusesLayout (withMain (p, set)));
}
} // namespace

TEST (Extremes, EverySampleRateFrom8kHzTo384kHzSoundsAsDesigned)
{
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                              192000.0, 352800.0, 384000.0})
    {
        EQProcessor p;
        addBands (p);
        p.prepareToPlay (rate, 512);
        const auto db = measuredGainDb (p, rate, 2, 512);
        const double want = designedGainDb (p, 1000, rate);
        EXPECT_NEAR (want, 12, 1) << rate; // the bell dominates at 1 kHz
        EXPECT_NEAR (db[0], want, 0.05) << rate;
        EXPECT_NEAR (db[1], want, 0.05) << rate;
    }
}

// The engine keeps its own control-rate grid, so how the host cuts the stream into blocks,
// empty blocks and blocks longer than prepared included, does not change the output.
TEST (Extremes, BlockSizesDoNotChangeTheOutput)
{
    const auto render = [] (const std::vector<int>& pattern)
    {
        EQProcessor p;
        addBands (p);
        p.prepareToPlay (48000, 512);
        p.setBand (0, Field::freq, 3000); // glides from the first block on
        std::mt19937 rng (5);
        juce::AudioBuffer<float> noise (2, 48000);
        host::fillNoise (noise, rng, 0.5f);
        juce::MidiBuffer midi;
        for (int done = 0, k = 0; done < noise.getNumSamples(); ++k)
        {
            const int n = std::min (pattern[(size_t) k % pattern.size()], noise.getNumSamples() - done);
            juce::AudioBuffer<float> block (noise.getArrayOfWritePointers(), 2, done, n);
            p.processBlock (block, midi);
            done += n;
        }
        return noise;
    };

    const auto reference = render ({512});
    const std::vector<int> patterns[]{{1}, {7}, {8192}, {0, 1, 0, 7, 8192, 0, 300}};
    for (const auto& pattern : patterns)
    {
        const auto output = render (pattern);
        float worst = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - reference.getSample (c, i)));
        EXPECT_LT (worst, 1e-6f) << "blocks of " << pattern[0] << " first";
    }
}

TEST (Extremes, PreparingAgainMidStreamTakesTheNewRate)
{
    EQProcessor p;
    addBands (p);
    p.prepareToPlay (48000, 512);
    measuredGainDb (p, 48000, 2, 512);
    for (const double rate : {96000.0, 8000.0, 384000.0})
    {
        p.prepareToPlay (rate, 4096);
        const auto db = measuredGainDb (p, rate, 2, 4096);
        EXPECT_NEAR (db[0], designedGainDb (p, 1000, rate), 0.05) << rate;
    }
}

TEST (Extremes, ABlockLongerThanTheAnalyzerHoldsIsProcessedWhole)
{
    EQProcessor p;
    addBands (p);
    p.analyzerOn = true;
    p.prepareToPlay (48000, 64);
    const auto db = measuredGainDb (p, 48000, 2, AnalyzerFifo::capacity + 5000);
    EXPECT_NEAR (db[0], designedGainDb (p, 1000, 48000), 0.05);
    EXPECT_LT (p.preFifo.getNumReady(), AnalyzerFifo::capacity);
}

// A band on the right channel: heard on the only channel of a mono layout, on the right alone in stereo.
TEST (Extremes, AMonoLayoutAfterAStereoOne)
{
    EQProcessor p;
    p.setBand (p.addBand (Type::bell, 1000, 12, 1), Field::place, (float) orveq::Place::right);
    const double want = designedGainDb (p, 1000, 44100);
    for (const auto& set :
         {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        setLayout (p, set);
        p.prepareToPlay (44100, 512);
        const int channels = set.size();
        const auto db = measuredGainDb (p, 44100, channels, 512);
        EXPECT_NEAR (db.back(), want, 0.05) << set.getDescription();
        if (channels == 2)
        {
            EXPECT_NEAR (db[0], 0, 0.01);
        }
    }
}
