// Match as the processor holds it: what the audio thread hands over is what gets learned, the
// learned spectra, curve and options come back with the state (and older or damaged states load
// without them), and a match is one undoable step.
#include "HostSimulation.h"
#include "JuceEnvironment.h"
#include "plugin/MatchFit.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
using Side = Matching::Side;

// A processor with its side-chain on, prepared as a host does.
void prepare (EQProcessor& p, double rate = 48000.0)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (rate, 512);
    p.prepareToPlay (rate, 512);
}

// Learn on for both sides.
void learnBoth (EQProcessor& p)
{
    p.matching.setLearning (Side::reference, true);
    p.matching.setLearning (Side::current, true);
}

// Plays `blocks` blocks of noise, the input louder and brighter than the side-chain, draining now
// and then as the timer does; `direct` learns the same samples handed to it straight, for what
// the sides learning says.
void play (EQProcessor& p, int blocks, orveq::MatchSession* direct = nullptr, unsigned seed = 5)
{
    std::mt19937 rng (seed);
    juce::AudioBuffer<float> buffer (4, 480);
    juce::MidiBuffer midi;
    float smooth = 0.0f; // the side-chain, low-passed
    for (int b = 0; b < blocks; ++b)
    {
        host::fillNoise (buffer, rng, 0.5f);
        for (int i = 0; i < buffer.getNumSamples(); ++i) // a darker side-chain
        {
            smooth = 0.9f * smooth + 0.1f * buffer.getSample (2, i);
            buffer.setSample (2, i, smooth);
            buffer.setSample (3, i, smooth);
        }
        if (direct != nullptr)
        {
            const float* input[]{buffer.getReadPointer (0), buffer.getReadPointer (1)};
            const float* key[]{buffer.getReadPointer (2), buffer.getReadPointer (3)};
            if (p.matching.learning (Side::current))
                direct->add (Side::current, input, 2, buffer.getNumSamples(), 48000.0);
            if (p.matching.learning (Side::reference))
                direct->add (Side::reference, key, 2, buffer.getNumSamples(), 48000.0);
        }
        p.processBlock (buffer, midi);
        if (b % 25 == 24)
            p.matching.drain();
    }
    p.matching.drain();
}

juce::MemoryBlock save (EQProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (EQProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::File curveFile (const juce::TemporaryFile& temp, const char* text)
{
    temp.getFile().replaceWithText (text);
    return temp.getFile();
}

// Runs the message loop until the fit has come back.
void awaitFit (EQProcessor& p)
{
    for (int i = 0; i < 1000 && p.matching.fitting(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}
} // namespace

TEST (MatchHandOver, WhatIsLearnedIsWhatWasPlayedAndOnlyWhileLearnIsOn)
{
    struct Case
    {
        const char* name;
        bool reference, current;
    };
    const Case cases[]{
        {"neither", false, false}, {"reference", true, false}, {"current", false, true}, {"both", true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EQProcessor p;
        prepare (p);
        p.matching.setLearning (Side::reference, c.reference);
        p.matching.setLearning (Side::current, c.current);
        orveq::MatchSession direct;
        play (p, 300, &direct); // 3 s
        for (auto [side, on] : {std::pair{Side::reference, c.reference}, std::pair{Side::current, c.current}})
        {
            EXPECT_DOUBLE_EQ (p.matching.session.seconds (side), on ? 3.0 : 0.0);
            const auto learned = p.matching.session.spectrumDb (side);
            const auto expected = direct.spectrumDb (side);
            ASSERT_EQ (learned.size(), expected.size());
            EXPECT_EQ (learned.empty(), ! on);
            for (size_t i = 0; i < learned.size(); ++i)
                EXPECT_NEAR (learned[i], expected[i], 1e-9) << i;
        }
        if (c.reference && c.current) // the two sides are told apart: the side-chain falls toward the top
        {
            const auto tilt = [&] (Side side)
            {
                const auto db = p.matching.session.spectrumDb (side);
                return db[db.size() * 7 / 8] - db[db.size() / 4]; // about 8 kHz against 110 Hz
            };
            EXPECT_LT (tilt (Side::reference), tilt (Side::current) - 12.0);
        }
    }
}

TEST (MatchHandOver, LearnOffStopsTheLearningAndClearForgetsOneSide)
{
    EQProcessor p;
    prepare (p);
    learnBoth (p);
    play (p, 100);
    p.matching.setLearning (Side::current, false);
    play (p, 100);
    EXPECT_DOUBLE_EQ (p.matching.session.seconds (Side::reference), 2.0);
    EXPECT_DOUBLE_EQ (p.matching.session.seconds (Side::current), 1.0);
    p.matching.clear (Side::current);
    EXPECT_EQ (p.matching.session.seconds (Side::current), 0.0);
    EXPECT_DOUBLE_EQ (p.matching.session.seconds (Side::reference), 2.0);
}

// With no editor, the processor's own timer moves what the audio thread handed over into the session.
TEST (MatchHandOver, TheProcessorsTimerLearnsWithoutAnEditor)
{
    EQProcessor p;
    prepare (p);
    p.matching.setLearning (Side::current, true);
    juce::AudioBuffer<float> buffer (4, 480);
    juce::MidiBuffer midi;
    std::mt19937 rng (2);
    for (int b = 0; b < 100; ++b)
    {
        host::fillNoise (buffer, rng, 0.5f);
        p.processBlock (buffer, midi);
    }
    for (int i = 0; i < 100 && p.matching.session.seconds (Side::current) < 1.0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_DOUBLE_EQ (p.matching.session.seconds (Side::current), 1.0);
}

TEST (MatchState, SpectraCurveAndOptionsComeBackExactly)
{
    EQProcessor source;
    prepare (source);
    learnBoth (source);
    play (source, 250);
    const juce::TemporaryFile temp (".txt");
    ASSERT_EQ (source.matching.loadCurve (curveFile (temp, "# a curve\n20 3\n1000 0\n8000 -4.5\n20000 -9\n")), "");
    source.matching.options = {
        .bands = 5, .replace = true, .smoothing = 1.0 / 6, .amount = 150, .low = 45, .high = 9000, .maxGain = 7.5};
    const auto first = save (source);

    EQProcessor copy;
    copy.setStateInformation (first.getData(), (int) first.getSize());
    for (auto side : {Side::reference, Side::current})
    {
        EXPECT_EQ (copy.matching.session.seconds (side), source.matching.session.seconds (side));
        EXPECT_EQ (copy.matching.session.spectrumDb (side).size(), source.matching.session.spectrumDb (side).size());
    }
    EXPECT_EQ (copy.matching.session.curvePoints(), source.matching.session.curvePoints());
    EXPECT_EQ (copy.matching.curveName(), source.matching.curveName());
    EXPECT_EQ (copy.matching.options, source.matching.options);
    EXPECT_FALSE (copy.matching.learning (Side::current)); // learning is an action, not a setting
    EXPECT_EQ (save (copy), first);
}

TEST (MatchState, OlderAndDamagedStatesLoadWithoutTheSpectra)
{
    EQProcessor source;
    prepare (source);
    source.loadPreset (3);
    source.matching.setLearning (Side::current, true);
    play (source, 250);
    source.matching.options.amount = 60;
    const auto block = save (source);
    const auto saved = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildByName ("MATCH"), nullptr);

    // each way of spoiling the state: what it does to the saved tree
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> spoil;
    };
    const Case cases[]{
        {"version 6, before Match",
         [] (juce::XmlElement& x)
         {
             x.setAttribute ("version", 6);
             x.removeChildElement (x.getChildByName ("MATCH"), true);
         }},
        {"spectrum not numbers", [] (juce::XmlElement& x)
         { x.getChildByName ("MATCH")->getChildByName ("Match")->getChildElement (1)->setAttribute ("db", "1 2 x"); }},
        {"a third spectrum",
         [] (juce::XmlElement& x)
         {
             auto* m = x.getChildByName ("MATCH")->getChildByName ("Match");
             m->addChildElement (new juce::XmlElement (*m->getChildElement (1)));
         }},
        {"no session",
         [] (juce::XmlElement& x) {
             x.getChildByName ("MATCH")->removeChildElement (x.getChildByName ("MATCH")->getChildByName ("Match"),
                                                             true);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::XmlElement spoilt (*saved);
        c.spoil (spoilt);
        EQProcessor p;
        prepare (p);
        p.matching.setLearning (Side::reference, true);
        play (p, 150); // learned before the restore: replaced by the state's nothing
        restore (p, spoilt);
        EXPECT_EQ (p.matching.session.seconds (Side::current), 0.0);
        EXPECT_EQ (p.matching.session.seconds (Side::reference), 0.0);
        EXPECT_EQ (p.matching.options, orveq::MatchOptions{});
        EXPECT_EQ (p.settings(), source.settings()); // the rest of the state loads as before
    }
}

TEST (MatchUndo, OneStepRestoresTheBandsExactly)
{
    EQProcessor p;
    prepare (p);
    p.loadPreset (5);
    p.setDynamics (0, {.on = true, .thresh = -30});
    const auto bands = p.settings();
    const auto dynamics = p.dynamics();
    const float output = p.params.rawOutput();
    const juce::TemporaryFile temp (".txt");
    ASSERT_EQ (p.matching.loadCurve (curveFile (temp, "20 0\n80 6\n400 -3\n2000 0\n6000 5\n20000 0\n")), "");
    p.matching.options.replace = true;
    juce::String told = "not told";
    p.matching.onFitted = [&] (const juce::String& message) { told = message; };

    ASSERT_TRUE (p.matching.match());
    EXPECT_FALSE (p.matching.match()); // one at a time
    awaitFit (p);
    EXPECT_EQ (told, "");
    const auto fitted = p.settings();
    ASSERT_NE (fitted, bands);
    EXPECT_FALSE (p.dynamics()[0].on && fitted[0] != bands[0]); // a replaced band is static

    EXPECT_NE (p.matching.levelTakenUp (fitted), 0.0);
    ASSERT_TRUE (p.history.undo());
    EXPECT_EQ (p.settings(), bands);
    EXPECT_EQ (p.dynamics(), dynamics);
    EXPECT_EQ (p.params.rawOutput(), output);
    EXPECT_EQ (p.matching.levelTakenUp (p.settings()), 0.0);
    ASSERT_TRUE (p.history.redo());
    EXPECT_EQ (p.settings(), fitted);
}

TEST (MatchUndo, AFitThatCannotBeMadeSaysWhyAndChangesNothing)
{
    EQProcessor p;
    prepare (p);
    p.loadPreset (2);
    const auto bands = p.settings();
    const bool couldUndo = p.history.canUndo();
    p.matching.setLearning (Side::current, true);
    play (p, 50); // half a second of the current, no reference
    juce::String told;
    p.matching.onFitted = [&] (const juce::String& message) { told = message; };
    ASSERT_TRUE (p.matching.match());
    awaitFit (p);
    EXPECT_NE (told, "");
    EXPECT_EQ (p.settings(), bands);
    EXPECT_EQ (p.history.canUndo(), couldUndo);
    p.history.undo();
    EXPECT_NE (p.settings(), bands); // the undo took back the preset, not a match
}

// The fit leaves the curve's level free; the output gain takes it up, so that the bands and what
// the match moved the output by together realise the match curve, however much the bands kept do.
TEST (MatchLevel, TheBandsAndTheOutputTogetherFollowTheMatchCurve)
{
    struct Case
    {
        const char* name;
        bool keepBands, replace;
    };
    for (const auto& c :
         {Case{"flat", false, false}, Case{"bands kept", true, false}, Case{"bands replaced", true, true}})
    {
        SCOPED_TRACE (c.name);
        EQProcessor p;
        prepare (p);
        orveq::Bands start = orveq::idleBands();
        if (c.keepBands)
        {
            start[0] = {.freq = 200, .gain = 9, .q = 1, .used = true, .type = orveq::Type::bell};
            start[1] = {.freq = 5000, .gain = 6, .q = 0.7, .used = true, .type = orveq::Type::highShelf};
        }
        p.applySettings (start, -1.5);
        const juce::TemporaryFile temp (".txt");
        ASSERT_EQ (p.matching.loadCurve (curveFile (temp, "20 0\n80 6\n400 -3\n2000 0\n6000 5\n20000 0\n")), "");
        p.matching.options.replace = c.replace;
        ASSERT_TRUE (p.matching.match());
        awaitFit (p);
        const auto curve = std::get<orveq::MatchCurve> (p.matching.session.target (p.matching.options));
        const orveq::ResponseGrid grid (curve.freqs, 48000.0, orveq::Phase::classic);
        // the output's own setting stays: what the match moved it by counts
        std::vector<double> total (curve.freqs.size(), p.params.rawOutput() + 1.5), one (total.size());
        for (const auto& b : p.settings())
            if (b.used && b.on)
            {
                orveq::bandResponseDb (b, orveq::Phase::classic, grid, one.data());
                for (size_t i = 0; i < one.size(); ++i)
                    total[i] += one[i];
            }
        double worst = 0.0, mean = 0.0;
        for (size_t i = 0; i < total.size(); ++i)
        {
            worst = std::max (worst, std::abs (total[i] - curve.db[i]));
            mean += (total[i] - curve.db[i]) / (double) total.size();
        }
        EXPECT_NEAR (mean, 0.0, 0.01);
        EXPECT_LT (worst, 1.0);
        std::printf ("%s: output %.2f dB, largest difference from the match curve %.2f dB\n", c.name,
                     p.params.rawOutput(), worst);
    }
}
