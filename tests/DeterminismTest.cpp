// The same input and the same changes at the same samples give the same output, bit for bit,
// whatever the blocks and whatever else runs: one instance's blocks on a thread of their own while
// the message thread runs its editor and a third thread keeps a core busy, the others with no
// message-thread work until they are done. The changes switch modes and qualities, move and add
// bands, glide gains through 0 dB in Matched, scale them (negatively too) with auto gain on, key a
// dynamic band to a side-chain that plays and stops, and solo and bypass; a Linear instance keyed
// to the side-chain comes back to what one that never heard it plays.
#include "HostSimulation.h"
#include "JuceEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

constexpr double rate = 48000;

// A parameter, by ID, set to a value in its own unit.
struct Change
{
    std::string id;
    float value;
};
struct Event
{
    int at; // sample
    std::vector<Change> changes;
};

// Two stereo channels and a stereo side-chain, seeded noise; the side-chain plays in the bursts
// given as [from, to) samples.
struct Signal
{
    std::vector<float> in[4];

    Signal (int length, unsigned seed, std::vector<std::pair<int, int>> bursts)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        for (auto& c : in)
            c.resize ((size_t) length);
        for (size_t i = 0; i < (size_t) length; ++i)
        {
            in[0][i] = d (rng), in[1][i] = d (rng);
            const bool burst = std::any_of (bursts.begin(), bursts.end(),
                                            [i] (const auto& b) { return (int) i >= b.first && (int) i < b.second; });
            const float key = d (rng);
            in[2][i] = in[3][i] = burst ? key : 0.0f;
        }
    }
    int length() const { return (int) in[0].size(); }
};

void apply (EQProcessor& p, const std::vector<Change>& changes)
{
    for (const auto& c : changes)
    {
        auto* param = p.apvts.getParameter (c.id.c_str());
        ASSERT_NE (param, nullptr) << c.id;
        host::automate (*param, param->convertTo0to1 (c.value));
    }
}

// Block sizes, cut so that every event starts a block; `next` gives the wanted size (0 allowed).
std::vector<float> render (EQProcessor& p, const Signal& signal, const std::vector<Event>& events,
                           const std::function<int()>& next, const std::function<void()>& between = {})
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (rate, 4096);
    std::vector<float> out ((size_t) signal.length() * 2);
    juce::AudioBuffer<float> buffer (4, 4096);
    juce::MidiBuffer midi;
    size_t event = 0;
    for (int done = 0; done < signal.length();)
    {
        for (; event < events.size() && events[event].at <= done; ++event)
            apply (p, events[event].changes);
        const int limit = event < events.size() ? events[event].at : signal.length();
        const int n = std::min ({next(), limit - done, 4096});
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom (c, 0, signal.in[c].data() + done, n);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 4, n);
        p.processBlock (view, midi);
        for (int i = 0; i < n; ++i)
        {
            out[(size_t) (2 * (done + i))] = buffer.getSample (0, i);
            out[(size_t) (2 * (done + i) + 1)] = buffer.getSample (1, i);
        }
        done += n;
        if (between)
            between();
    }
    return out;
}

// A host's block sizes, one after another.
struct Pattern
{
    const char* what;
    std::function<int()> next;
};

// The first sample where two outputs differ, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t> (a[i]) != std::bit_cast<std::uint32_t> (b[i]))
            return (long) i / 2;
    return -1;
}

// A session of changes; event times are multiples of neither the blocks nor the path's steps.
std::vector<Event> session()
{
    return {
        {0, {{"b0used", 1}, {"b0freq", 120}, {"b0gain", 6}, {"b1used", 1}, {"b1type", 4}, {"b1freq", 6000}}},
        {3001, {{"phase", 2}, {"autogain", 1}}},
        {9999, {{"b0freq", 900}, {"b0gain", -9}}},
        {17013, {{"b2used", 1}, {"b2freq", 300}, {"b2dyn", 1}, {"b2key", 1}, {"b2thresh", -40}, {"b2range", -12}}},
        {30011, {{"quality", 2}}},
        {41017, {{"b3used", 1}, {"b3freq", 2500}, {"b3gain", 8}, {"b3place", 3}}},
        {52003, {{"phase", 1}}},
        {56009, {{"scale", -60}}},
        {60007, {{"b0freq", 40}, {"b3gain", -4.8f}}},
        {63011, {{"scale", 60}}},
        {66001, {{"phase", 2}, {"quality", 0}}},
        {71023, {{"b1slope", 5}, {"b3place", 4}}},
        {83009, {{"phase", 0}}},
        {86011, {{"phase", 2}, {"scale", 180}}},
        {90001, {{"bypass", 1}}},
        {96013, {{"bypass", 0}, {"quality", 1}}},
        {101009, {{"b2freq", 4000}, {"b0freq", 3000}}},
        {108007, {{"phase", 2}, {"output", -3}}},
    };
}
} // namespace

TEST (Determinism, EveryBlockPatternAndEveryThreadTimingGivesTheSameBits)
{
    const Signal signal (120000, 11, {{20000, 35000}, {61000, 75000}});
    const auto events = session();
    EQProcessor reference;
    const auto expected = render (reference, signal, events, [] { return 4096; });

    std::mt19937 rng (5);
    const auto uniform = [&] (int most)
    { return [&rng, most] { return std::uniform_int_distribution (0, most) (rng); }; };
    int turn = 0;
    const Pattern patterns[]{
        {"block 32", [] { return 32; }},
        {"random blocks up to 1024, 0-frame ones among them", uniform (1024)},
        {"random blocks up to 100", uniform (100)},
        {"1, 0, 511 and 4096 in turn",
         [&turn] {
             return std::array{1, 0, 511, 4096}[(size_t) (turn++ % 4)];
         }},
    };
    for (const auto& pattern : patterns)
    {
        SCOPED_TRACE (pattern.what);
        EQProcessor p;
        EXPECT_EQ (firstDifference (render (p, signal, events, pattern.next), expected), -1);
    }

    // The blocks on a host's audio thread of their own, the editor open and the message thread
    // dispatching meanwhile, another core kept busy.
    EQProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    p.analyzerOn = true;
    std::atomic<bool> done{false};
    std::vector<float> played;
    std::thread busy (
        [&]
        {
            volatile double sink = 1;
            while (! done)
                sink = sink * 1.0000001 + 1e-9;
        });
    std::thread audio (
        [&]
        {
            std::mt19937 own (9);
            played = render (
                p, signal, events, [&] { return std::uniform_int_distribution (0, 700) (own); },
                [&] { std::this_thread::sleep_for (std::chrono::microseconds (own() % 2000)); });
            done = true;
        });
    std::vector<float> drained (AnalyzerFifo::capacity);
    while (! done)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        p.preFifo.read (drained.data(), AnalyzerFifo::capacity);
        p.postFifo.read (drained.data(), AnalyzerFifo::capacity);
    }
    audio.join();
    busy.join();
    editor.reset();
    EXPECT_EQ (firstDifference (played, expected), -1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p.getLatencySamples(), orveq::linearSizes (orveq::Quality::medium, rate).latency);
}

// A band keyed to the side-chain, in each mode and on each kind of placement: once the
// side-chain has stopped and the band has let go, the output is that of an instance that never
// heard it, bit for bit.
TEST (Determinism, ABandKeyedToASideChainThatStopsComesBackExactly)
{
    struct Case
    {
        const char* what;
        float phase, quality, place;
    } cases[]{
        {"Linear, medium, both channels", 2, 1, 0}, {"Linear, high, Mid", 2, 2, 3},      {"Linear, low, Side", 2, 0, 4},
        {"Linear, medium, Left", 2, 1, 1},          {"Classic, both channels", 0, 1, 0}, {"Matched, Side", 1, 1, 4},
    };
    const int length = 4 * (int) rate;
    const Signal keyed (length, 3, {{12000, 36000}}), quiet (length, 3, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Event> events{{0, {{"phase", c.phase}, {"quality", c.quality}}}};
        for (int b = 0; b < 3; ++b)
        {
            const std::string id{'b', (char) ('0' + b)};
            const float freq = 150.0f * (float) (1 << (2 * b));
            for (const auto& [field, value] :
                 std::initializer_list<std::pair<const char*, float>>{{"used", 1},
                                                                      {"freq", freq},
                                                                      {"gain", 3},
                                                                      {"place", b == 1 ? c.place : 0},
                                                                      {"dyn", 1},
                                                                      {"key", 1},
                                                                      {"thresh", -45},
                                                                      {"range", -24},
                                                                      {"attack", 2},
                                                                      {"release", 40}})
                events[0].changes.push_back ({std::string (id).append (field), value});
        }
        EQProcessor heard, never;
        const auto fixed = [] { return 512; };
        const auto a = render (heard, keyed, events, fixed), b = render (never, quiet, events, fixed);
        ASSERT_NE (firstDifference (a, b), -1) << "the side-chain was not heard";
        const size_t lastSecond = (size_t) (2 * (length - (int) rate));
        EXPECT_EQ (firstDifference ({a.begin() + (long) lastSecond, a.end()}, {b.begin() + (long) lastSecond, b.end()}),
                   -1);
    }
}

// Matched gains gliding through 0 dB, by their own change or by a gain scale turned negative: a
// band's sections change in number on the way, and the bits still do not depend on the blocks.
TEST (Determinism, MatchedGainsGlidingThroughZeroGiveTheSameBitsInEveryBlockPattern)
{
    struct Case
    {
        const char* what;
        float type, freq, place;
        std::vector<Event> later; // at samples that start no block of the patterns below
    } cases[]{
        {"a bell's gain", 0, 9000, 0, {{4003, {{"b0gain", -4.8f}}}}},
        {"a bell's gain on Mid", 0, 14000, 3, {{4003, {{"b0gain", -6}}}}},
        {"a low shelf's gain", 1, 200, 0, {{4003, {{"b0gain", -5}}}}},
        {"a tilt shelf's gain", 7, 1200, 0, {{4003, {{"b0gain", -7}}}}},
        {"a bell's gain and its frequency", 0, 3000, 0, {{4003, {{"b0gain", -3}, {"b0freq", 15000}}}}},
        {"a negative scale", 0, 9000, 0, {{4003, {{"scale", -80}}}}},
        {"the most negative scale, on Mid", 0, 6000, 3, {{4003, {{"scale", -100}}}}},
        {"a scale to its most negative and back", 0, 12000, 0, {{4003, {{"scale", -100}}}, {13001, {{"scale", 70}}}}},
    };
    const Signal signal (24000, 17, {});
    int turn = 0;
    const Pattern patterns[]{
        {"block 16", [] { return 16; }},
        {"block 100", [] { return 100; }},
        {"1, 0, 37 and 4096 in turn",
         [&turn] {
             return std::array{1, 0, 37, 4096}[(size_t) (turn++ % 4)];
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Event> events{
            {0,
             {{"phase", 1},
              {"b0used", 1},
              {"b0type", c.type},
              {"b0freq", c.freq},
              {"b0gain", 8},
              {"b0place", c.place},
              {"b1used", 1},
              {"b1freq", 400},
              {"b1gain", 4}}},
        };
        events.insert (events.end(), c.later.begin(), c.later.end());
        EQProcessor reference;
        const auto expected = render (reference, signal, events, [] { return 4096; });
        for (const auto& pattern : patterns)
        {
            SCOPED_TRACE (pattern.what);
            EQProcessor p;
            EXPECT_EQ (firstDifference (render (p, signal, events, pattern.next), expected), -1);
        }
    }
}
