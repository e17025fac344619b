// Engine cost per stereo frame at 48 kHz, block 512, against a plain cascade of the same number
// of transposed direct form II sections with no control-rate work.
#include "Collector.h"
#include "dsp/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Scene
{
    const char* name;
    orveq::Bands (*bands)();
};

orveq::Band make (orveq::Type type, double freq, double gain, double q, int slope = 12,
                  orveq::Place place = orveq::Place::stereo)
{
    return {.freq = freq, .gain = gain, .q = q, .type = type, .slope = slope, .place = place};
}

orveq::Bands noBands()
{
    return orveq::idleBands();
}

orveq::Bands bells()
{
    orveq::Bands b;
    for (int i = 0; i < orveq::numBands; ++i)
        b[(size_t) i] = make (orveq::Type::bell, orveq::defaultFreq (i), i % 2 ? 4.0 : -4.0, 1.2);
    return b;
}

// The same below 3 kHz, where a matched bell is one section as a classic one is.
orveq::Bands lowBells()
{
    orveq::Bands b = bells();
    for (int i = 0; i < orveq::numBands; ++i)
        b[(size_t) i].freq = 40.0 * std::pow (2800.0 / 40.0, i / (orveq::numBands - 1.0));
    return b;
}

// Every band four sections deep: 48 dB/oct cuts.
orveq::Bands cuts()
{
    orveq::Bands b;
    for (int i = 0; i < orveq::numBands; ++i)
        b[(size_t) i] = make (i < 6 ? orveq::Type::lowCut : orveq::Type::highCut, i < 6 ? 10.0 + i : 20000.0 - 100 * i,
                              0, 0.707, 48);
    return b;
}

// Tilts and cuts over every placement.
orveq::Bands mixed()
{
    orveq::Bands b;
    for (int i = 0; i < orveq::numBands; ++i)
    {
        const auto place = static_cast<orveq::Place> (i % 5);
        b[(size_t) i] = i % 2 ? make (orveq::Type::tiltShelf, orveq::defaultFreq (i), 3.0, 0.7, 12, place)
                              : make (i % 4 ? orveq::Type::highCut : orveq::Type::lowCut, i % 4 ? 18000.0 : 25.0, 0,
                                      0.707, 48, place);
    }
    return b;
}

const Scene scenes[]{{"no band", noBands},
                     {"12 bells", bells},
                     {"12 bells below 3 kHz", lowBells},
                     {"12 cuts 48 dB/oct", cuts},
                     {"tilt/cut mix", mixed}};

struct Audio
{
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block);
    std::vector<float> keyLeft = std::vector<float> (block), keyRight = std::vector<float> (block);
    std::mt19937 rng{7};

    float* channels[2]{left.data(), right.data()};
    const float* keyChannels[2]{keyLeft.data(), keyRight.data()};

    // The input, and a side-chain of noise alike.
    void refill()
    {
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        for (auto* v : {&left, &right, &keyLeft, &keyRight})
            for (auto& s : *v)
                s = d (rng);
    }
    const float* const* key() const { return keyChannels; }
};

int sectionsIn (const orveq::Bands& bands)
{
    int n = 0;
    for (const auto& b : bands)
        n += orveq::design (b, rate).count;
    return n;
}

// Every band dynamic and acting all the time: the noise stands far above each threshold. Keyed
// to the side-chain, they hear the same noise there.
orveq::DynamicsSet acting (orveq::Key key = orveq::Key::input)
{
    orveq::DynamicsSet d;
    for (int i = 0; i < orveq::numBands; ++i)
        d[(size_t) i] = {
            .on = true, .key = key, .thresh = -60.0, .range = i % 2 ? -6.0 : 6.0, .attack = 5.0, .release = 80.0};
    return d;
}

void engineSteady (benchmark::State& state, const Scene& scene, const orveq::DynamicsSet& dynamics, bool matched)
{
    const bool keyed = dynamics[0].key == orveq::Key::sideChain;
    orveq::Engine engine;
    engine.setMatched (matched);
    const auto bands = scene.bands();
    engine.setDynamics (dynamics);
    engine.prepare (rate, bands, -1.0, false);
    Audio audio;
    audio.refill();
    for (int i = 0; i < 200; ++i) // settle every fade and glide
    {
        engine.setTargets (bands, -1.0, false, -1);
        engine.process (audio.channels, 2, block, keyed ? audio.key() : nullptr, 2);
        audio.refill();
    }
    for (auto _ : state)
    {
        engine.setTargets (bands, -1.0, false, -1);
        engine.process (audio.channels, 2, block, keyed ? audio.key() : nullptr, 2);
        benchmark::DoNotOptimize (audio.left.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}

void engineGliding (benchmark::State& state, const Scene& scene, bool matched)
{
    // Every block moves every band's frequency, gain and Q; the settings are worked out beforehand,
    // so that the timing holds the engine's maths only.
    constexpr int steps = 256;
    const orveq::Bands start = scene.bands();
    std::vector<orveq::Bands> path (steps, start);
    for (int step = 0; step < steps; ++step)
        for (int i = 0; i < orveq::numBands; ++i)
        {
            auto& b = path[(size_t) step][(size_t) i];
            b.freq = start[(size_t) i].freq * (1.0 + 0.5 * std::sin (0.05 * step + i));
            b.gain = 6.0 * std::sin (0.07 * step + i);
            b.q = 1.0 + 0.5 * std::cos (0.03 * step + i);
        }
    orveq::Engine engine;
    engine.setMatched (matched);
    engine.prepare (rate, start, 0.0, false);
    Audio audio;
    audio.refill();
    size_t step = 0;
    for (auto _ : state)
    {
        engine.setTargets (path[++step % steps], 0.0, false, -1);
        engine.process (audio.channels, 2, block);
        benchmark::DoNotOptimize (audio.left.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// A plain stereo cascade: no glides, fades or mixing.
void baseline (benchmark::State& state, int sections)
{
    struct Section
    {
        double b0, b1, b2, a1, a2, z1[2], z2[2];
    };
    std::vector<Section> cascade ((size_t) sections, Section{0.9, -1.7, 0.8, -1.7, 0.72, {0, 0}, {0, 0}});
    Audio audio;
    audio.refill();
    for (auto _ : state)
    {
        for (int n = 0; n < block; ++n)
        {
            double x[2]{audio.left[(size_t) n], audio.right[(size_t) n]};
            for (auto& s : cascade)
                for (int c = 0; c < 2; ++c)
                {
                    const double y = s.b0 * x[c] + s.z1[c];
                    s.z1[c] = s.b1 * x[c] - s.a1 * y + s.z2[c];
                    s.z2[c] = s.b2 * x[c] - s.a2 * y;
                    x[c] = y;
                }
            audio.left[(size_t) n] = (float) x[0];
            audio.right[(size_t) n] = (float) x[1];
        }
        benchmark::DoNotOptimize (audio.left.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}

} // namespace

int main (int argc, char** argv)
{
    std::vector<std::pair<std::string, std::string>> rows; // engine case, its baseline
    for (const auto& scene : scenes)
    {
        const int sections = sectionsIn (scene.bands());
        const std::string name = std::string ("engine/") + scene.name;
        const std::string base = "baseline/" + std::to_string (sections) + " sections";
        benchmark::RegisterBenchmark (name.c_str(), engineSteady, scene, orveq::DynamicsSet{}, false)
            ->Unit (benchmark::kNanosecond);
        benchmark::RegisterBenchmark (base.c_str(), baseline, sections)->Unit (benchmark::kNanosecond);
        rows.emplace_back (name, base);
    }
    // gliding, with their frequencies half an octave either way
    const Scene gliding[]{{"12 bells gliding", bells}, {"12 cuts gliding", cuts}, {"tilt/cut mix gliding", mixed}};
    for (const auto& scene : gliding)
        benchmark::RegisterBenchmark ((std::string ("engine/") + scene.name).c_str(), engineGliding, scene, false)
            ->Unit (benchmark::kNanosecond);
    rows.emplace_back ("engine/12 bells gliding", "baseline/12 sections");
    benchmark::RegisterBenchmark ("engine/12 dynamic bells", engineSteady, scenes[1], acting(), false)
        ->Unit (benchmark::kNanosecond);
    rows.emplace_back ("engine/12 dynamic bells", "baseline/12 sections");
    benchmark::RegisterBenchmark ("engine/12 dynamic bells, keyed", engineSteady, scenes[1],
                                  acting (orveq::Key::sideChain), false)
        ->Unit (benchmark::kNanosecond);
    rows.emplace_back ("engine/12 dynamic bells, keyed", "engine/12 dynamic bells");
    // the same with matched designs, against the classic case
    for (const auto& scene : scenes)
    {
        const std::string name = std::string ("engine/") + scene.name + ", matched";
        benchmark::RegisterBenchmark (name.c_str(), engineSteady, scene, orveq::DynamicsSet{}, true)
            ->Unit (benchmark::kNanosecond);
        rows.emplace_back (name, std::string ("engine/") + scene.name);
    }
    for (const auto& scene : gliding)
    {
        const std::string name = std::string ("engine/") + scene.name + ", matched";
        benchmark::RegisterBenchmark (name.c_str(), engineGliding, scene, true)->Unit (benchmark::kNanosecond);
        rows.emplace_back (name, std::string ("engine/") + scene.name);
    }

    benchmark::Initialize (&argc, argv);
    Collector collector (block);
    benchmark::RunSpecifiedBenchmarks (&collector);

    auto& ns = collector.nsPerUnit;
    std::printf ("\n%-34s %14s %14s %8s\n", "case (48 kHz, block 512)", "ns/frame", "against", "ratio");
    for (const auto& [name, base] : rows)
        if (ns.count (name) && ns.count (base))
            std::printf ("%-34s %14.2f %14.2f %7.2fx\n", name.c_str() + 7, ns[name], ns[base],
                         ns[base] > 0 ? ns[name] / ns[base] : 0.0);
    if (ns.count ("engine/12 bells gliding") && ns.count ("engine/12 bells"))
        std::printf ("gliding / steady 12 bells: %.2fx\n", ns["engine/12 bells gliding"] / ns["engine/12 bells"]);
    if (ns.count ("engine/12 dynamic bells") && ns.count ("engine/12 bells"))
        std::printf ("dynamic / static 12 bells: %.2fx\n", ns["engine/12 dynamic bells"] / ns["engine/12 bells"]);
    return 0;
}
