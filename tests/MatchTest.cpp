#include "MatchSignals.h"
#include "plugin/CurveText.h"
#include "plugin/MatchFit.h"
#include "plugin/MatchSession.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using orveq::MatchSession;
using Which = MatchSession::Which;
constexpr double fs = 48000.0;

void add (MatchSession& s, Which which, const std::vector<float>& signal, double rate = fs)
{
    const float* channels[]{signal.data()};
    s.add (which, channels, 1, (int) signal.size(), rate);
}

juce::String messageOf (const orveq::MatchResult<orveq::MatchCurve>& r)
{
    return std::holds_alternative<juce::String> (r) ? std::get<juce::String> (r) : juce::String();
}

// Largest difference in dB of two spectra over [low, high] Hz, 1/3-octave smoothed, after the best offset.
double spread (const orveq::SpectrumLearner& a, const orveq::SpectrumLearner& b, double low = 50, double high = 15000)
{
    return matchsignals::difference (a, b, low, high).max;
}

struct NotReady
{
    const char* name;
    double refSeconds, refLevel, curSeconds, curLevel;
    const char* message;
};

class NotReadyTest : public ::testing::TestWithParam<NotReady>
{
};

TEST_P (NotReadyTest, SaysWhatIsMissing)
{
    const auto& c = GetParam();
    MatchSession s;
    const auto signal = [] (double seconds, double level)
    {
        auto x = matchsignals::pinkNoise (3, (int) (seconds * fs));
        for (auto& v : x)
            v = (float) (v * level);
        return x;
    };
    if (c.refSeconds > 0)
        add (s, Which::reference, signal (c.refSeconds, c.refLevel));
    if (c.curSeconds > 0)
        add (s, Which::current, signal (c.curSeconds, c.curLevel));
    EXPECT_EQ (messageOf (s.target ({})), juce::String (c.message));
    const auto before = s.state().toXmlString();
    EXPECT_TRUE (std::holds_alternative<juce::String> (s.fit (orveq::idleBands(), orveq::Phase::classic, fs, {})));
    EXPECT_EQ (s.state().toXmlString(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Spectra, NotReadyTest,
    ::testing::Values (NotReady{"nothing", 0, 0, 0, 0, "Learn at least 2 s of the reference"},
                       NotReady{"silentReference", 5, 0, 5, 1, "Reference is silent"},
                       NotReady{"shortReference", 1.5, 1, 5, 1, "Learn at least 2 s of the reference"},
                       NotReady{"noCurrent", 5, 1, 0, 0, "Learn at least 2 s of the current track"},
                       NotReady{"silentCurrent", 5, 1, 5, 0, "Current track is silent"},
                       NotReady{"shortCurrent", 5, 1, 1.0, 1, "Learn at least 2 s of the current track"}),
    [] (const auto& param) { return std::string (param.param.name); });

// White noise through two matched bells, at the given rate.
std::vector<float> colouredNoise (double rate, double seconds)
{
    std::mt19937 random (9);
    std::normal_distribution<float> white (0.0f, 0.1f);
    std::vector<float> x ((size_t) (rate * seconds));
    for (auto& v : x)
        v = white (random);
    orveq::Bands bands = orveq::idleBands();
    bands[0] = {.freq = 200, .gain = 8, .q = 1};
    bands[1] = {.freq = 3000, .gain = -8, .q = 2};
    return matchsignals::rendered (x, bands, rate, true); // matched: the same shape at every rate
}

TEST (Learning, SameSpectrumAtAnyRateAndBlockSize)
{
    // a grid or scale fault would move the bells by decibels; the noise of the estimate is a few tenths
    const auto a = matchsignals::learned (colouredNoise (48000.0, 40), 48000.0);
    for (const double rate : {44100.0, 96000.0})
        EXPECT_LT (spread (a, matchsignals::learned (colouredNoise (rate, 40), rate), 100, 15000), 0.5) << rate;
    // in blocks of 480 as a host hands them over: the same frames, the same sums
    orveq::SpectrumLearner blocks;
    const auto noise = colouredNoise (48000.0, 40);
    for (size_t at = 0; at < noise.size(); at += 480)
    {
        const float* ch[]{noise.data() + at};
        blocks.add (ch, 1, (int) std::min<size_t> (480, noise.size() - at), 48000.0);
    }
    EXPECT_EQ (blocks.power(), a.power());
    EXPECT_NEAR (blocks.seconds(), 40.0, 1e-9);
}

TEST (Learning, SilenceFadesAndNonFiniteSamplesDoNotWeigh)
{
    const auto loud = matchsignals::pinkNoise (2, 10 * 48000);
    auto withQuiet = loud;
    // 30 s of white noise 80 dB down: below the gate, however long
    std::mt19937 random (5);
    std::normal_distribution<float> white (0.0f, 1e-5f);
    for (int i = 0; i < 30 * 48000; ++i)
        withQuiet.push_back (white (random));
    auto withNan = loud;
    for (size_t i = 100000; i < 100500; ++i)
        withNan[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    const auto reference = matchsignals::learned (loud, fs);
    EXPECT_LT (spread (matchsignals::learned (withQuiet, fs), reference), 0.2);
    const auto nan = matchsignals::learned (withNan, fs);
    for (double p : nan.power())
        ASSERT_TRUE (std::isfinite (p));
    EXPECT_LT (spread (nan, reference), 0.3);

    // 20 dB down counts: its white spectrum tilts the pink one up at the top
    auto withSoft = loud;
    for (int i = 0; i < 30 * 48000; ++i)
        withSoft.push_back (white (random) * 1e4f);
    EXPECT_GT (spread (matchsignals::learned (withSoft, fs), reference), 1.0);
}

TEST (Learning, ReferenceFromFilesAtAnotherRateStereoOrNot)
{
    const auto dir = juce::File::createTempFile ("match-files");
    dir.createDirectory();
    const auto noise = matchsignals::pinkNoise (4, 6 * 44100);
    const auto write = [&] (const juce::String& name, int channels, const char* format)
    {
        const auto file = dir.getChildFile (name);
        std::unique_ptr<juce::AudioFormat> f;
        if (juce::String (format) == "wav")
            f = std::make_unique<juce::WavAudioFormat>();
        else
            f = std::make_unique<juce::AiffAudioFormat>();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (
            f->createWriterFor (stream.release(), 44100.0, (unsigned) channels, 24, {}, 0));
        juce::AudioBuffer<float> buffer (channels, (int) noise.size());
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, noise.data(), (int) noise.size());
        w->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    };
    // FLAC through libFLAC's encoder, 24 bits, stereo
    const auto flac = dir.getChildFile ("stereo.flac");
    {
        const std::unique_ptr<FLAC__StreamEncoder, void (*) (FLAC__StreamEncoder*)> encoder (
            FLAC__stream_encoder_new(), FLAC__stream_encoder_delete);
        FLAC__stream_encoder_set_channels (encoder.get(), 2);
        FLAC__stream_encoder_set_bits_per_sample (encoder.get(), 24);
        FLAC__stream_encoder_set_sample_rate (encoder.get(), 44100);
        ASSERT_EQ (FLAC__stream_encoder_init_file (encoder.get(), flac.getFullPathName().toRawUTF8(), nullptr, nullptr),
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK);
        std::vector<FLAC__int32> interleaved;
        for (const float x : noise)
            for (int c = 0; c < 2; ++c)
                interleaved.push_back ((FLAC__int32) std::lround (std::clamp (x, -1.0f, 1.0f) * 8388607.0));
        ASSERT_TRUE (
            FLAC__stream_encoder_process_interleaved (encoder.get(), interleaved.data(), (unsigned) noise.size()));
        ASSERT_TRUE (FLAC__stream_encoder_finish (encoder.get()));
    }
    const auto direct = matchsignals::learned (noise, 44100.0);
    for (const auto& file :
         {write ("mono.wav", 1, "wav"), write ("stereo.wav", 2, "wav"), write ("stereo.aiff", 2, "aiff"), flac})
    {
        MatchSession s;
        ASSERT_EQ (s.loadReference (file), "") << file.getFileName();
        EXPECT_NEAR (s.seconds (Which::reference), 6.0, 1e-9);
        const auto learned = s.spectrumDb (Which::reference);
        const auto want = direct.power();
        for (size_t g = 0; g < learned.size(); ++g)
            ASSERT_NEAR (learned[g], 10.0 * std::log10 (want[g]), 0.01) << file.getFileName() << " at " << g;
    }
    dir.deleteRecursively();
}

TEST (Learning, FilesThatAreNotAudioSayWhyAndChangeNothing)
{
    const auto dir = juce::File::createTempFile ("match-bad");
    dir.createDirectory();
    const auto text = dir.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    // a 16-bit mono WAV of `samples` zeros
    const auto zeros = [&] (const char* name, int samples)
    {
        const auto file = dir.getChildFile (name);
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (
            juce::WavAudioFormat().createWriterFor (stream.release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, samples);
        buffer.clear();
        w->writeFromAudioSampleBuffer (buffer, 0, samples);
        return file;
    };
    const auto empty = zeros ("empty.wav", 0), silent = zeros ("silent.wav", 48000 * 3);
    const auto damagedFlac = dir.getChildFile ("damaged.flac");
    damagedFlac.replaceWithText ("fLaC and then nothing a decoder can use");
    struct Case
    {
        juce::File file;
        const char* says;
    };
    MatchSession s;
    add (s, Which::reference, matchsignals::pinkNoise (1, 3 * 48000));
    const auto before = s.state().toXmlString();
    for (const auto& c :
         {Case{text, "notes.wav: not a WAV, FLAC or AIFF file this can read"}, Case{empty, "empty.wav: holds no audio"},
          Case{silent, "silent.wav: Reference is silent"}, Case{damagedFlac, "damaged.flac: damaged FLAC data"},
          Case{dir.getChildFile ("missing.wav"), "missing.wav: no such file"}})
    {
        EXPECT_EQ (s.loadReference (c.file), juce::String (c.says));
        EXPECT_EQ (s.state().toXmlString(), before);
    }
    dir.deleteRecursively();
}

struct BadCurve
{
    const char* text;
    const char* message;
};

class BadCurveTest : public ::testing::TestWithParam<BadCurve>
{
};

TEST_P (BadCurveTest, NamesTheLineAndWhatIsWrong)
{
    MatchSession s;
    ASSERT_EQ (s.setCurveText ("20 1\n1000 0\n"), "");
    EXPECT_EQ (s.setCurveText (GetParam().text), juce::String (GetParam().message));
    // the curve before stays
    ASSERT_EQ (s.curvePoints().size(), 2u);
    EXPECT_EQ (s.curvePoints()[0], (std::pair{20.0, 1.0}));
}

INSTANTIATE_TEST_SUITE_P (
    Lines, BadCurveTest,
    ::testing::Values (BadCurve{"# comment\n20 1\n100 x\n", "Line 3: \"x\" is not a number"},
                       BadCurve{"20 1\n100\n", "Line 2: expected two numbers (Hz and dB), found 1 items"},
                       BadCurve{"20 1 2\n", "Line 1: expected two numbers (Hz and dB), found 3 items"},
                       BadCurve{"20 1\n10 2\n", "Line 2: 10 Hz does not rise above 20 Hz"},
                       BadCurve{"0 1\n10 2\n", "Line 1: frequency 0 Hz is not between 0 and 1 MHz"},
                       BadCurve{"20 1\n30 nan\n", "Line 2: \"nan\" is not a number"},
                       BadCurve{"20 1\n30 1e400\n", "Line 2: \"1e400\" is not a number"},
                       BadCurve{"20 1\n30 150\n", "Line 2: gain 150 dB is beyond +-100 dB"},
                       BadCurve{"# only a comment\n", "The curve needs at least two points (Hz and dB a line)"},
                       BadCurve{"Preamp: -6 dB\nGraphicEQ: 20 -1; 30 x; 40 2",
                                "Line 2, GraphicEQ point 2: \"30 x\" is not a frequency and a gain"},
                       BadCurve{"GraphicEQ: 20 -1; 10 2", "Line 1, GraphicEQ point 2: 10 Hz does not rise above 20 Hz"},
                       BadCurve{"GraphicEQ: 20 -1", "Line 1: the GraphicEQ line needs at least two points"}));

TEST (CurveText, ReadsPointsAndGraphicEqLines)
{
    struct Case
    {
        const char* text;
        curvetext::Points points;
    };
    for (const auto& c :
         {Case{"# Hz dB\n20 -1.5\n\n 100\t+2 # boost\n1e3, 0\n", {{20, -1.5}, {100, 2}, {1000, 0}}},
          Case{"Preamp: -3 dB\nGraphicEQ: 20 -5.2; 21 -5.1; 20000 1;", {{20, -5.2}, {21, -5.1}, {20000, 1}}}})
    {
        const auto read = curvetext::parse (c.text);
        ASSERT_TRUE (std::holds_alternative<curvetext::Points> (read)) << std::get<juce::String> (read);
        EXPECT_EQ (std::get<curvetext::Points> (read), c.points);
    }
}

// The curve a band set realises under a phase mode, fitted back: the fit follows it closely.
class PhaseFit : public ::testing::TestWithParam<orveq::Phase>
{
};

TEST_P (PhaseFit, FollowsWhatThePhaseModeRealises)
{
    orveq::Bands hidden = orveq::idleBands();
    hidden[0] = {.freq = 200, .gain = 5, .q = 1.5};
    hidden[1] = {.freq = 14000, .gain = -8, .q = 2};
    hidden[2] = {.freq = 3000, .gain = 4, .q = 0.7, .type = orveq::Type::highShelf};
    const auto& grid = MatchSession::gridFreqs();
    std::vector<double> freqs;
    for (double f : grid)
        if (f >= 30 && f <= 16000)
            freqs.push_back (f);
    const orveq::ResponseGrid on (freqs, 44100.0, GetParam());
    const auto response = [&] (const orveq::Bands& bands)
    {
        std::vector<double> sum (freqs.size(), 0.0), one (freqs.size());
        for (const auto& b : bands)
            if (b.used)
            {
                orveq::bandResponseDb (b, GetParam(), on, one.data());
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += one[i];
            }
        return sum;
    };
    curvetext::Points points;
    const auto want = response (hidden);
    for (size_t i = 0; i < freqs.size(); ++i)
        points.emplace_back (freqs[i], want[i]);
    juce::String text;
    for (const auto& [f, db] : points)
        text << juce::String (f, 6) << " " << juce::String (db, 6) << "\n";
    MatchSession s;
    ASSERT_EQ (s.setCurveText (text), "");
    orveq::MatchOptions o;
    o.smoothing = 1.0 / 12.0;
    const auto fit = s.fit (orveq::idleBands(), GetParam(), 44100.0, o);
    ASSERT_TRUE (std::holds_alternative<orveq::Bands> (fit));
    EXPECT_LT (orveq::offsetRms (response (std::get<orveq::Bands> (fit)), want), 0.1);
}

INSTANTIATE_TEST_SUITE_P (Modes, PhaseFit,
                          ::testing::Values (orveq::Phase::classic, orveq::Phase::matched, orveq::Phase::linear));

TEST (Fit, KeepsTheBandsInUseAndStaysWithinTheOptions)
{
    MatchSession s;
    ASSERT_EQ (s.setCurveText ("20 0\n200 0\n400 18\n800 0\n3000 0\n6000 -9\n12000 0\n20000 0\n"), "");
    orveq::Bands bands = orveq::idleBands();
    bands[3] = {.freq = 1000, .gain = 3, .q = 1};
    bands[7] = {.freq = 50, .gain = 0, .q = 1, .type = orveq::Type::lowCut};
    orveq::MatchOptions o;
    o.maxGain = 6;
    o.low = 100;
    o.high = 10000;
    o.bands = 3;
    const auto first = s.fit (bands, orveq::Phase::classic, fs, o);
    ASSERT_TRUE (std::holds_alternative<orveq::Bands> (first));
    const auto& fitted = std::get<orveq::Bands> (first);
    EXPECT_EQ (fitted[3], bands[3]);
    EXPECT_EQ (fitted[7], bands[7]);
    int added = 0;
    for (int i = 0; i < orveq::numBands; ++i)
        if (i != 3 && i != 7 && fitted[(size_t) i].used)
        {
            ++added;
            EXPECT_LE (std::abs (fitted[(size_t) i].gain), 6.0 + 1e-9);
            EXPECT_GE (fitted[(size_t) i].freq, 100.0 - 1e-9);
            EXPECT_LE (fitted[(size_t) i].freq, 10000.0 + 1e-9);
        }
    EXPECT_GE (added, 2);
    EXPECT_LE (added, 3);
    // the same on every run
    EXPECT_EQ (std::get<orveq::Bands> (s.fit (bands, orveq::Phase::classic, fs, o)), fitted);

    o.replace = true;
    o.bands = 0;
    const auto replaced = std::get<orveq::Bands> (s.fit (bands, orveq::Phase::classic, fs, o));
    EXPECT_NE (replaced[7].type, orveq::Type::lowCut);

    // no free slot
    orveq::Bands full = orveq::idleBands();
    for (auto& b : full)
        b.used = true;
    o.replace = false;
    EXPECT_TRUE (std::holds_alternative<juce::String> (s.fit (full, orveq::Phase::classic, fs, o)));
}

// A curve that falls steeply at an end, as a cut does, at either end.
class CutAtEnd : public ::testing::TestWithParam<orveq::Type>
{
};

TEST_P (CutAtEnd, IsFittedWithACut)
{
    orveq::Band cut{.freq = GetParam() == orveq::Type::lowCut ? 90.0 : 7000.0, .q = 0.9, .type = GetParam()};
    std::vector<double> freqs;
    for (double f : MatchSession::gridFreqs())
        if (f >= 30 && f <= 16000)
            freqs.push_back (f);
    std::vector<double> want (freqs.size());
    orveq::bandResponseDb (cut, orveq::Phase::classic, orveq::ResponseGrid (freqs, fs, orveq::Phase::classic),
                           want.data());
    juce::String text;
    for (size_t i = 0; i < freqs.size(); ++i)
        text << juce::String (freqs[i], 6) << " " << juce::String (want[i], 6) << "\n";
    MatchSession s;
    ASSERT_EQ (s.setCurveText (text), "");
    orveq::MatchOptions o;
    o.smoothing = 1.0 / 12.0;
    const auto fit = std::get<orveq::Bands> (s.fit (orveq::idleBands(), orveq::Phase::classic, fs, o));
    EXPECT_TRUE (
        std::any_of (fit.begin(), fit.end(), [] (const orveq::Band& b) { return b.used && b.type == GetParam(); }));
    std::vector<double> got (freqs.size(), 0.0), one (freqs.size());
    for (const auto& b : fit)
        if (b.used)
        {
            orveq::bandResponseDb (b, orveq::Phase::classic, orveq::ResponseGrid (freqs, fs, orveq::Phase::classic),
                                   one.data());
            for (size_t i = 0; i < got.size(); ++i)
                got[i] += one[i];
        }
    EXPECT_LT (orveq::offsetRms (got, want), 0.1);
}

INSTANTIATE_TEST_SUITE_P (Ends, CutAtEnd, ::testing::Values (orveq::Type::lowCut, orveq::Type::highCut));

TEST (Fit, AFlatCurveNeedsNoBand)
{
    MatchSession s;
    ASSERT_EQ (s.setCurveText ("20 2\n20000 2\n"), "");
    const auto fit = std::get<orveq::Bands> (s.fit (orveq::idleBands(), orveq::Phase::classic, fs, {}));
    for (const auto& b : fit)
        EXPECT_FALSE (b.used);
}

TEST (State, RoundTripKeepsSpectraSecondsAndCurve)
{
    MatchSession s;
    add (s, Which::reference, matchsignals::pinkNoise (1, 5 * 48000));
    add (s, Which::current, matchsignals::pinkNoise (2, 3 * 44100), 44100.0);
    ASSERT_EQ (s.setCurveText ("20 1\n1000 -2.5\n"), "");
    MatchSession restored;
    ASSERT_TRUE (restored.restore (s.state()));
    for (const auto which : {Which::reference, Which::current})
    {
        EXPECT_DOUBLE_EQ (restored.seconds (which), s.seconds (which));
        const auto a = s.spectrumDb (which), b = restored.spectrumDb (which);
        ASSERT_EQ (a.size(), b.size());
        for (size_t g = 0; g < a.size(); ++g)
            EXPECT_NEAR (a[g], b[g], 0.001);
    }
    EXPECT_EQ (restored.curvePoints(), s.curvePoints());
    // learning goes on from the restored spectra
    add (restored, Which::current, matchsignals::pinkNoise (2, 3 * 44100), 44100.0);
    EXPECT_DOUBLE_EQ (restored.seconds (Which::current), 2 * s.seconds (Which::current));
    // and an empty session's state clears
    ASSERT_TRUE (restored.restore (MatchSession().state()));
    EXPECT_TRUE (restored.spectrumDb (Which::reference).empty());
    EXPECT_FALSE (restored.hasCurve());
}

TEST (State, DamagedStateIsIgnoredWhole)
{
    MatchSession s;
    add (s, Which::reference, matchsignals::pinkNoise (1, 5 * 48000));
    const auto good = s.state();
    const auto damaged = [&] (auto change)
    {
        auto tree = good.createCopy();
        change (tree);
        return tree;
    };
    const auto reference = [] (juce::ValueTree& t) { return t.getChild (0); };
    const std::vector<juce::ValueTree> cases{
        juce::ValueTree ("Other"),
        damaged ([&] (juce::ValueTree& t) { reference (t).setProperty ("db", "1 2 3", nullptr); }),
        damaged (
            [&] (juce::ValueTree& t) {
                reference (t).setProperty ("db", reference (t).getProperty ("db").toString().replace ("-", "x"),
                                           nullptr);
            }),
        damaged ([&] (juce::ValueTree& t) { reference (t).setProperty ("seconds", "-4", nullptr); }),
        damaged ([&] (juce::ValueTree& t) { reference (t).setProperty ("frames", 0, nullptr); }),
        damaged ([&] (juce::ValueTree& t) { reference (t).removeProperty ("loudness", nullptr); }),
        damaged ([&] (juce::ValueTree& t) { reference (t).setProperty ("which", "both", nullptr); }),
        damaged ([&] (juce::ValueTree& t) { t.appendChild (reference (t).createCopy(), nullptr); }),
        damaged ([&] (juce::ValueTree& t) { t.setProperty ("curve", "20 1\n10 1\n", nullptr); }),
    };
    MatchSession target;
    add (target, Which::current, matchsignals::pinkNoise (3, 3 * 48000));
    const auto before = target.state().toXmlString();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_FALSE (target.restore (cases[i])) << i;
        EXPECT_EQ (target.state().toXmlString(), before) << i;
    }
}
} // namespace
