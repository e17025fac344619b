// Dynamic bands keyed to the side-chain: which signal each one follows, on its placement, and
// silence where there is no side-chain.
#include "dsp/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

using namespace orveq;

namespace
{
constexpr double fs = 48000;
constexpr double quiet = 0.001; // far under the threshold below
constexpr double loud = 0.5;    // far over it

// A 1 kHz tone of `amplitude` on each channel, the right one at `rightShare` of the left.
std::vector<float> tone (int n, double amplitude, double rightShare, int channel)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (amplitude * (channel == 0 ? 1 : rightShare) *
                                 std::sin (2 * std::numbers::pi * 1000 * (i + 1) / fs));
    return v;
}

// One second through an engine with band 0 a dynamic bell at 1 kHz, range -6, on `place`, keyed
// to `key`; the input a quiet tone, the side-chain (`keyChannels` of it, none for 0) a loud one.
// Returns the band's offset at the end.
double offsetAfter (Key key, Place place, int keyChannels, double keyRightShare, double inputAmplitude = quiet,
                    double keyAmplitude = loud)
{
    const int n = (int) fs;
    Engine engine;
    Bands bands = idleBands();
    bands[0] = {.freq = 1000, .gain = 3, .q = 1, .type = Type::bell, .place = place};
    DynamicsSet dynamics{};
    dynamics[0] = {.on = true, .key = key, .thresh = -30, .range = -6, .attack = 5, .release = 50};
    engine.setDynamics (dynamics);
    engine.prepare (fs, bands, 0, false);
    auto left = tone (n, inputAmplitude, 1, 0), right = tone (n, inputAmplitude, 1, 1);
    const auto keyLeft = tone (n, keyAmplitude, keyRightShare, 0), keyRight = tone (n, keyAmplitude, keyRightShare, 1);
    for (int done = 0; done < n; done += 256)
    {
        float* io[]{left.data() + done, right.data() + done};
        const float* sideChain[]{keyLeft.data() + done, keyRight.data() + done};
        engine.process (io, 2, std::min (256, n - done), keyChannels > 0 ? sideChain : nullptr, keyChannels);
    }
    return engine.liveOffset (0);
}
} // namespace

TEST (SideChain, EachBandFollowsTheSignalItIsKeyedTo)
{
    struct Case
    {
        const char* what;
        Key key;
        Place place;
        int keyChannels;
        double keyRightShare, offset;
    } cases[]{
        {"keyed to the input, a loud side-chain", Key::input, Place::stereo, 2, 1, 0},
        {"keyed to a loud side-chain", Key::sideChain, Place::stereo, 2, 1, -6},
        {"keyed to a side-chain that is absent", Key::sideChain, Place::stereo, 0, 1, 0},
        {"a Side band, a side-chain without side", Key::sideChain, Place::side, 2, 1, 0},
        {"a Side band, a side-chain all side", Key::sideChain, Place::side, 2, -1, -6},
        {"a Right band, a side-chain only left", Key::sideChain, Place::right, 2, 0, 0},
        {"a Side band, a mono side-chain", Key::sideChain, Place::side, 1, 0, -6},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (offsetAfter (c.key, c.place, c.keyChannels, c.keyRightShare), c.offset, 0.05) << c.what;
}

TEST (SideChain, ALoudInputDoesNotMoveABandKeyedToAQuietSideChain)
{
    EXPECT_NEAR (offsetAfter (Key::sideChain, Place::stereo, 2, 1, loud, quiet), 0, 0.05);
    EXPECT_NEAR (offsetAfter (Key::input, Place::stereo, 2, 1, loud, quiet), -6, 0.05);
}

namespace
{
// One second of the quiet tone through an engine with band 0 a dynamic bell at 1 kHz keyed to the
// mono side-chain `key`, in blocks of 96 (so that half the second is a whole number of them);
// `each` sees the engine and the output after every block.
void runKeyed (const std::vector<float>& key, const std::function<void (int, const Engine&, const float*)>& each)
{
    const int n = (int) fs;
    Engine engine;
    Bands bands = idleBands();
    bands[0] = {.freq = 1000, .gain = 0, .q = 1, .type = Type::bell};
    DynamicsSet dynamics{};
    dynamics[0] = {.on = true, .key = Key::sideChain, .thresh = -30, .range = -6, .attack = 5, .release = 50};
    engine.setDynamics (dynamics);
    engine.prepare (fs, bands, 0, false);
    auto left = tone (n, quiet, 1, 0), right = left;
    constexpr int block = 96;
    for (int done = 0; done < n; done += block)
    {
        float* io[]{left.data() + done, right.data() + done};
        const float* sideChain[]{key.data() + done};
        engine.process (io, 2, block, sideChain, 1);
        each (done + block, engine, left.data() + done);
    }
}
} // namespace

TEST (SideChain, TheBandLetsGoWhenTheKeyStops)
{
    auto key = tone ((int) fs, loud, 1, 0);
    std::fill (key.begin() + (int) fs / 2, key.end(), 0.0f);
    double during = 0, after = 0;
    runKeyed (key,
              [&] (int done, const Engine& engine, const float*)
              {
                  if (done == (int) fs / 2)
                      during = engine.liveOffset (0);
                  after = engine.liveOffset (0);
              });
    EXPECT_NEAR (during, -6, 0.05);
    EXPECT_NEAR (after, 0, 0.05);
}

// A side-chain that carries a NaN or an infinity for a moment leaves the output finite and the
// band following the key again afterwards.
TEST (SideChain, NonFiniteKeySamplesPassWithoutHarm)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        auto key = tone ((int) fs, loud, 1, 0);
        key[1000] = bad;
        bool finite = true;
        double offset = 0;
        runKeyed (key,
                  [&] (int, const Engine& engine, const float* out)
                  {
                      finite = finite && std::all_of (out, out + 96, [] (float x) { return std::isfinite (x); });
                      offset = engine.liveOffset (0);
                  });
        EXPECT_TRUE (finite) << bad;
        EXPECT_NEAR (offset, -6, 0.05) << bad;
    }
}
