// Auto gain: pink noise through random curves keeps its K-weighted loudness, measured on the
// output, within 0.5 dB, in every mode; a bounce in one block and a real-time pass in small varied
// blocks come out the same. And what the compensation is made of: nothing for no bands, the same
// for a curve however its placements split it.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include "dsp/AutoGain.h"
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

constexpr double rate = 48000.0;
constexpr int period = 1 << 17;

// Two channels of uncorrelated pink noise from 20 Hz to 20 kHz, of equal power, one period of it
// made in the frequency domain: every bin's power 1 / f, its phase random.
std::array<std::vector<float>, 2> pinkNoise (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> turn (0.0, 2 * std::numbers::pi);
    orveq::RealFft fft (period);
    orveq::FftBuffer<std::complex<float>> bins (period / 2 + 1);
    orveq::FftBuffer<float> samples (period);
    std::array<std::vector<float>, 2> result;
    for (auto& channel : result)
    {
        for (int k = 0; k <= period / 2; ++k)
        {
            const double f = k * rate / period;
            const double amplitude = f >= 20.0 && f <= 20000.0 ? 1.0 / std::sqrt (f) : 0.0;
            bins[(size_t) k] = std::polar ((float) amplitude, (float) turn (rng));
        }
        fft.inverse (bins.data(), samples.data());
        // the same power in both, as auto gain takes it
        double power = 0.0;
        for (int i = 0; i < period; ++i)
            power += (double) samples[(size_t) i] * samples[(size_t) i];
        const double scale = 0.02 / std::sqrt (power / period);
        channel.resize (period);
        for (int i = 0; i < period; ++i)
            channel[(size_t) i] = (float) (scale * samples[(size_t) i]);
    }
    return result;
}

// The K-weighted power of both channels over the last period, in dB, as a loudness meter at 48 kHz
// filters them (its two published sections), the earlier periods settling the filters.
double loudness (const std::array<std::vector<float>, 2>& signal)
{
    const double shelf[5]{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
    const double highPass[5]{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    const size_t from = signal[0].size() - period;
    double sum = 0.0;
    for (const auto& channel : signal)
    {
        double s1[2]{}, s2[2]{}; // transposed direct form II states
        for (size_t i = 0; i < channel.size(); ++i)
        {
            const auto section = [] (const double (&c)[5], double (&s)[2], double x)
            {
                const double y = c[0] * x + s[0];
                s[0] = c[1] * x - c[3] * y + s[1];
                s[1] = c[2] * x - c[4] * y;
                return y;
            };
            const double y = section (highPass, s2, section (shelf, s1, channel[i]));
            if (i >= from)
                sum += y * y;
        }
    }
    return 10 * std::log10 (sum / period);
}

void set (juce::RangedAudioParameter& param, float value)
{
    host::automate (param, param.convertTo0to1 (value));
}

// A random curve of two to six bands: bells, shelves, a tilt, cuts, on one kind of placement.
void randomCurve (EQProcessor& p, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto between = [&] (float lo, float hi) { return lo + (hi - lo) * unit (rng); };
    const auto logBetween = [&] (float lo, float hi) { return lo * std::pow (hi / lo, unit (rng)); };
    const int count = 2 + (int) (seed % 5);
    const float place = seed % 4 == 3 ? (float) (1 + seed / 4 % 4) : 0.0f; // mid, side, left or right now and then
    for (int i = 0; i < count; ++i)
    {
        const int kind = (int) (unit (rng) * 6);
        const auto type =
            std::array{orveq::Type::bell,      orveq::Type::bell,   orveq::Type::lowShelf,
                       orveq::Type::highShelf, orveq::Type::lowCut, orveq::Type::tiltShelf}[(size_t) kind];
        set (p.params.band (i, Field::used), 1);
        set (p.params.band (i, Field::type), (float) type);
        set (p.params.band (i, Field::freq),
             type == orveq::Type::lowCut ? logBetween (20, 150) : logBetween (40, 16000));
        set (p.params.band (i, Field::gain), between (-15, 15));
        set (p.params.band (i, Field::q), type == orveq::Type::bell ? logBetween (0.3f, 8) : between (0.5f, 1));
        set (p.params.band (i, Field::slope), (float) (int) (unit (rng) * 4));
        set (p.params.band (i, Field::place), place);
    }
}

// Three periods of the noise through the processor in blocks of the sizes `next` gives.
std::array<std::vector<float>, 2> run (EQProcessor& p, const std::array<std::vector<float>, 2>& noise,
                                       const std::function<int()>& next)
{
    const int total = 3 * period;
    p.prepareToPlay (rate, total);
    std::array<std::vector<float>, 2> out{std::vector<float> ((size_t) total), std::vector<float> ((size_t) total)};
    for (int i = 0; i < total; ++i)
        for (int c = 0; c < 2; ++c)
            out[(size_t) c][(size_t) i] = noise[(size_t) c][(size_t) (i % period)];
    juce::MidiBuffer midi;
    for (int done = 0; done < total;)
    {
        const int n = std::min (next(), total - done);
        float* channels[]{out[0].data() + done, out[1].data() + done};
        juce::AudioBuffer<float> view (channels, 2, n);
        p.processBlock (view, midi);
        done += n;
    }
    return out;
}

struct Loudness : ::testing::TestWithParam<orveq::Phase>
{
};
} // namespace

TEST_P (Loudness, PinkNoiseThroughRandomCurvesKeepsItsLoudness)
{
    const auto noise = pinkNoise (1);
    const auto looped = run (*std::make_unique<EQProcessor>(), noise, [] { return period; }); // no bands
    const double in = loudness (looped);
    int compensating = 0;
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        EQProcessor bounce, live;
        for (auto* p : {&bounce, &live})
        {
            randomCurve (*p, seed);
            set (p->params.autoGain(), 1);
            set (p->params.phase(), (float) GetParam());
        }
        std::mt19937 sizes (seed);
        const double once = loudness (run (bounce, noise, [] { return 3 * period; }));
        const double blocks =
            loudness (run (live, noise, [&] { return std::uniform_int_distribution (1, 700) (sizes); }));
        const double compensation = bounce.autoGainDb.load();
        EXPECT_NEAR (once, in, 0.5) << "seed " << seed << ", compensation " << compensation << " dB";
        EXPECT_EQ (once, blocks) << "seed " << seed;
        compensating += std::abs (compensation) > 1.0;
        std::printf ("seed %2u: compensation %+6.2f dB, loudness off by %+.3f dB\n", seed, compensation, once - in);
    }
    EXPECT_GE (compensating, 6); // most curves needed the compensation
}

INSTANTIATE_TEST_SUITE_P (Modes, Loudness,
                          ::testing::Values (orveq::Phase::classic, orveq::Phase::matched, orveq::Phase::linear),
                          [] (const auto& test)
                          {
                              return test.param == orveq::Phase::classic   ? std::string ("Classic")
                                     : test.param == orveq::Phase::matched ? std::string ("Matched")
                                                                           : std::string ("Linear");
                          });

namespace
{
orveq::Band bell (double gain, orveq::Place place)
{
    return {.freq = 2000.0, .gain = gain, .q = 1.5, .type = orveq::Type::bell, .place = place};
}

orveq::Bands with (std::initializer_list<orveq::Band> list)
{
    auto bands = orveq::idleBands();
    std::copy (list.begin(), list.end(), bands.begin());
    return bands;
}
} // namespace

// What the compensation is made of.
TEST (AutoGainCurve, DependsOnTheCurveAloneHoweverItsPlacementsSplitIt)
{
    using orveq::Place;
    orveq::AutoGain autoGain (rate);
    EXPECT_EQ (autoGain.compensationDb (orveq::idleBands(), orveq::Phase::classic, true), 0.0);
    for (const auto phase : {orveq::Phase::classic, orveq::Phase::matched})
    {
        const double both = autoGain.compensationDb (with ({bell (9, Place::stereo)}), phase, true);
        EXPECT_LT (both, -1.0); // a lift is compensated by a cut
        struct Split
        {
            const char* what;
            orveq::Bands bands;
        } splits[]{{"Left and Right", with ({bell (9, Place::left), bell (9, Place::right)})},
                   {"Mid and Side", with ({bell (9, Place::mid), bell (9, Place::side)})},
                   {"one channel", with ({bell (9, Place::side)})}};
        for (const auto& s : splits)
        {
            const bool mono = std::string (s.what) == "one channel";
            EXPECT_NEAR (autoGain.compensationDb (s.bands, phase, ! mono), both, 1e-9) << s.what;
        }
        // a band on one side of a pair carries half the noise's power
        const double left = autoGain.powerRatio (with ({bell (9, Place::left)}), phase, true);
        EXPECT_NEAR (left, 0.5 * (1.0 + autoGain.powerRatio (with ({bell (9, Place::stereo)}), phase, true)), 1e-12);
        // a band switched off is not heard
        auto off = with ({bell (9, Place::stereo)});
        off[0].on = false;
        EXPECT_EQ (autoGain.compensationDb (off, phase, true), 0.0);
    }
    // a curve that silences the noise gets no more than the limit
    const auto cut = with ({{.freq = 20.0, .type = orveq::Type::highCut, .slope = 48}});
    EXPECT_EQ (autoGain.compensationDb (cut, orveq::Phase::classic, true), orveq::AutoGain::limitDb);
}
