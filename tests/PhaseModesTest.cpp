// The phase modes through the processor: what each mode plays, the linear path's latency as
// reported and as heard, bypass and the analyzer's input in it, and switching while audio runs.
#include "JuceEnvironment.h"
#include "RealtimeChecks.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

void choose (EQProcessor& p, orveq::Phase phase, orveq::Quality quality = orveq::Quality::medium)
{
    edit (p.params.phase(), (float) static_cast<int> (phase));
    edit (p.params.quality(), (float) static_cast<int> (quality));
}

// Runs a whole signal through in blocks; returns the left channel.
std::vector<float> render (EQProcessor& p, std::vector<float> left, int block = 512)
{
    std::vector<float> right = left;
    juce::MidiBuffer midi;
    for (size_t done = 0; done < left.size(); done += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, left.size() - done);
        float* io[]{left.data() + done, right.data() + done};
        juce::AudioBuffer<float> buffer (io, 2, n);
        p.processBlock (buffer, midi);
    }
    return left;
}

std::vector<float> impulse (size_t length)
{
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return x;
}

double analogBellDb (double f0, double gain, double q, double f)
{
    const std::complex<double> s{0.0, f / f0};
    const double A = std::pow (10.0, gain / 40);
    return 20 * std::log10 (std::abs ((s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0)));
}
} // namespace

// A bell high up at 44.1 kHz, heard at 19 kHz: the classic design plays its bilinear image, the
// matched and linear modes the analog bell.
TEST (PhaseModes, EachModePlaysItsDesign)
{
    constexpr double fs = 44100, f0 = 15000, gain = 9, q = 0.7, at = 19000;
    const double analog = analogBellDb (f0, gain, q, at);
    for (const auto phase : {orveq::Phase::classic, orveq::Phase::matched, orveq::Phase::linear})
    {
        SCOPED_TRACE ((int) phase);
        EQProcessor p;
        p.addBand (orveq::Type::bell, f0, gain, q);
        choose (p, phase);
        p.prepareToPlay (fs, 512);
        std::vector<float> tone ((size_t) fs);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = (float) (0.25 * std::sin (2 * std::numbers::pi * at * (double) i / fs));
        const auto out = render (p, tone);
        double in = 0, played = 0;
        for (size_t i = tone.size() / 2; i < tone.size(); ++i)
            in += (double) tone[i] * tone[i], played += (double) out[i] * out[i];
        const double db = 10 * std::log10 (played / in);
        if (phase == orveq::Phase::classic)
            EXPECT_GT (std::abs (db - analog), 1.0);
        else
            EXPECT_NEAR (db, analog, 0.1);
    }
}

// Each quality's latency, as the host reads it and as an impulse hears it: the impulse response
// is symmetric about it, with its peak there; bypassed, the input comes out that late, unchanged.
TEST (PhaseModes, LinearReportsTheDelayItAdds)
{
    for (const auto quality : {orveq::Quality::low, orveq::Quality::medium, orveq::Quality::high})
    {
        SCOPED_TRACE ((int) quality);
        EQProcessor p;
        p.addBand (orveq::Type::bell, 1000, 6, 1);
        p.addBand (orveq::Type::lowCut, 80, 0, 0.7);
        choose (p, orveq::Phase::linear, quality);
        p.prepareToPlay (48000, 512);
        const int latency = orveq::linearSizes (quality, 48000).latency;
        EXPECT_EQ (p.getLatencySamples(), latency);
        EXPECT_EQ (p.runningLatency(), 0); // until the first block

        const auto out = render (p, impulse ((size_t) latency * 3));
        EXPECT_EQ (p.runningLatency(), latency);
        const auto peak =
            std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin(), latency);
        double asymmetry = 0;
        for (int k = 1; k < latency; ++k)
            asymmetry =
                std::max (asymmetry, (double) std::abs (out[(size_t) (latency + k)] - out[(size_t) (latency - k)]));
        EXPECT_LT (asymmetry, 1e-6 * std::abs (*peak));

        edit (p.params.bypass(), 1);
        p.prepareToPlay (48000, 512);
        std::vector<float> noise ((size_t) latency * 2);
        juce::Random random (7);
        for (auto& x : noise)
            x = random.nextFloat() - 0.5f;
        const auto bypassed = render (p, noise, 100);
        for (size_t n = 0; n < noise.size(); ++n)
            ASSERT_EQ (bypassed[n], n < (size_t) latency ? 0.0f : noise[n - (size_t) latency]) << n;
    }
}

TEST (PhaseModes, LeavingLinearReportsNoLatency)
{
    EQProcessor p;
    choose (p, orveq::Phase::linear, orveq::Quality::low);
    p.prepareToPlay (48000, 256);
    EXPECT_EQ (p.getLatencySamples(), orveq::linearSizes (orveq::Quality::low, 48000).latency);
    choose (p, orveq::Phase::linear, orveq::Quality::high);
    EXPECT_EQ (p.getLatencySamples(), orveq::linearSizes (orveq::Quality::high, 48000).latency);
    choose (p, orveq::Phase::matched);
    EXPECT_EQ (p.getLatencySamples(), 0);
    render (p, impulse (1024));
    EXPECT_EQ (p.runningLatency(), 0);
}

// The analyzer's input trace lines up with its output trace: an impulse through a flat EQ shows in
// both at the same sample.
TEST (PhaseModes, TheAnalyzerInputIsDelayedAsTheOutput)
{
    EQProcessor p;
    choose (p, orveq::Phase::linear, orveq::Quality::low);
    p.prepareToPlay (48000, 512);
    p.analyzerOn = true;
    std::vector<float> x (8192, 0.0f);
    x[100] = 1.0f;
    render (p, x);
    std::vector<float> pre (8192), post (8192);
    ASSERT_EQ (p.preFifo.read (pre.data(), 8192), 8192);
    ASSERT_EQ (p.postFifo.read (post.data(), 8192), 8192);
    const auto loudest = [] (const std::vector<float>& v) { return std::max_element (v.begin(), v.end()) - v.begin(); };
    EXPECT_EQ (loudest (pre), 100 + p.getLatencySamples());
    EXPECT_EQ (loudest (post), loudest (pre));
}

// Modes and qualities flipped between blocks: the output stays finite and bounded, and the audio
// thread neither allocates nor locks.
TEST (PhaseModes, SwitchingWhilePlayingStaysBoundedWithoutAllocating)
{
    EQProcessor p;
    p.addBand (orveq::Type::bell, 12000, 12, 0.5);
    p.addBand (orveq::Type::highCut, 9000, 0, 0.7);
    p.setBand (1, Field::slope, 5);
    p.prepareToPlay (48000, 256);
    std::vector<float> left (256), right (256);
    juce::MidiBuffer midi;
    juce::Random random (3);
    float peak = 0;
    for (int block = 0; block < 400; ++block)
    {
        if (block % 23 == 0)
            choose (p, static_cast<orveq::Phase> (random.nextInt (3)),
                    static_cast<orveq::Quality> (random.nextInt (3)));
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = random.nextFloat() * 2 - 1;
        float* io[]{left.data(), right.data()};
        juce::AudioBuffer<float> buffer (io, 2, 256);
        realtime::startCounting();
        p.processBlock (buffer, midi);
        const auto counts = realtime::stopCounting();
        ASSERT_EQ (counts.allocations, 0) << block;
        ASSERT_EQ (counts.locks, 0) << block;
        for (const float v : left)
        {
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, std::abs (v));
        }
    }
    EXPECT_LT (peak, 8.0f); // +12 dB of full scale, with what a switch adds
}

// A switch between modes while a tone plays is a short crossfade, never a step: the largest change
// from one sample to the next after it stays near what the tone takes before it. Cut over at once,
// the switches stepped by 1.4 to 20 times that.
TEST (PhaseModes, ASwitchFadesWithoutAStep)
{
    using orveq::Phase;
    const std::pair<Phase, Phase> switches[]{{Phase::classic, Phase::matched},
                                             {Phase::matched, Phase::classic},
                                             {Phase::classic, Phase::linear},
                                             {Phase::linear, Phase::classic},
                                             {Phase::linear, Phase::matched}};
    for (const auto& [from, to] : switches)
    {
        EQProcessor p;
        p.addBand (orveq::Type::bell, 1000, 6, 1);
        p.addBand (orveq::Type::highCut, 5000, 0, 0.7);
        p.setBand (1, Field::slope, 5);
        choose (p, from, orveq::Quality::low);
        p.prepareToPlay (48000, 512);
        std::vector<float> tone (48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * (float) std::sin (2 * std::numbers::pi * 300 * (double) i / 48000);
        const auto before = render (p, tone);
        choose (p, to, orveq::Quality::low);
        const auto after = render (p, std::vector<float> (tone.begin(), tone.begin() + 24000));
        const auto largestStep = [] (const std::vector<float>& v, size_t first, size_t end)
        {
            double step = 0;
            for (size_t i = first + 1; i < end; ++i)
                step = std::max (step, (double) std::abs (v[i] - v[i - 1]));
            return step;
        };
        // the switch and what follows it, against the tone well after the start
        std::vector<float> joined (before.end() - 1, before.end());
        joined.insert (joined.end(), after.begin(), after.end());
        EXPECT_LE (largestStep (joined, 0, joined.size()), 1.3 * largestStep (before, 24000, before.size()))
            << (int) from << " to " << (int) to;
    }
}
