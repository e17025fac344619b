// ORV EQ next to LSP's parametric equaliser (x16 stereo), both hosted the same way through lilv in
// one process: ORV's classic designs against LSP's IIR mode, ORV's linear phase (medium quality)
// against LSP's FIR mode. Prints the thread CPU time per stereo frame of each for the same work,
// and the latency each reports; the rounds alternate between the two so that both see the same
// machine state.
// Usage: peer_bench [rounds]   (LV2_PATH must cover both bundles)
#include "../../tools/lv2host/Lv2Host.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // in the forge header's own macros
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using lv2host::atomWords;
using lv2host::fail;
using lv2host::Host;
using lv2host::orvEqUri;

constexpr double sampleRate = 48000;
constexpr int maxBlock = 512;
constexpr int bandCount = 12;
constexpr int roundFrames = 65536; // a whole number of blocks at 512 and at 32
const char* const lspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

enum class Kind
{
    off,
    bell,
    lowCut48
};

struct Band
{
    Kind kind = Kind::off;
    float freq = 1000, gainDb = 0, q = 1;
};

double threadSeconds (clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    timespec t{};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// What the benchmark asks of each equaliser, in the equaliser's own terms.
class Plugin : public lv2host::Instance
{
public:
    using Instance::Instance;
    virtual void setBand (int index, const Band& band) = 0;
    virtual void setFreq (int index, float hz) = 0;
    // Linear phase, or the plug-in's IIR designs.
    virtual void setLinear (bool linear) = 0;
};

// ORV EQ takes its parameters as patch:Set messages on its atom port "in", in plain units.
class OrvEq final : public Plugin
{
public:
    explicit OrvEq (Host& h) : Plugin (h, orvEqUri, "ORV"), in (atomBuffer ("in"))
    {
        const char* const names[fields] = {"used", "type", "slope", "freq", "gain", "q"};
        for (int b = 0; b < bandCount; ++b)
            for (int f = 0; f < fields; ++f)
                ids[b][f] = host.map ((std::string (orvEqUri) + ":b" + std::to_string (b) + names[f]).c_str());
        lv2_atom_forge_init (&forge, &host.mapFeature);
        phaseId = host.map ((std::string (orvEqUri) + ":phase").c_str());
        qualityId = host.map ((std::string (orvEqUri) + ":quality").c_str());
        setUrid = host.map (LV2_PATCH__Set);
        propertyUrid = host.map (LV2_PATCH__property);
        valueUrid = host.map (LV2_PATCH__value);
        pending.reserve (bandCount * fields);
    }

    void setBand (int index, const Band& band) override
    {
        const auto* id = ids[index];
        pending.emplace_back (id[used], band.kind == Kind::off ? 0.0f : 1.0f);
        if (band.kind == Kind::off)
            return;
        // Shapes and slopes by their scale points in the bundle: Bell 0, Low Cut 3; 48 dB/oct 5.
        pending.emplace_back (id[type], band.kind == Kind::bell ? 0.0f : 3.0f);
        pending.emplace_back (id[slope], 5.0f);
        pending.emplace_back (id[freq], band.freq);
        pending.emplace_back (id[gain], band.gainDb);
        pending.emplace_back (id[q], band.q);
    }

    void setFreq (int index, float hz) override { pending.emplace_back (ids[index][freq], hz); }

    // "phase": 0 Classic, 2 Linear; "quality": 1 Medium.
    void setLinear (bool linear) override
    {
        pending.emplace_back (phaseId, linear ? 2.0f : 0.0f);
        pending.emplace_back (qualityId, 1.0f);
    }

private:
    enum Field
    {
        used,
        type,
        slope,
        freq,
        gain,
        q,
        fields
    };

    void beforeRun() override
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in), atomWords * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence, object;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [property, value] : pending)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, setUrid);
            lv2_atom_forge_key (&forge, propertyUrid);
            lv2_atom_forge_urid (&forge, property);
            lv2_atom_forge_key (&forge, valueUrid);
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
    }

    uint64_t* in;
    LV2_Atom_Forge forge{};
    LV2_URID ids[bandCount][fields]{}, phaseId, qualityId, setUrid, propertyUrid, valueUrid;
    std::vector<std::pair<LV2_URID, float>> pending;
};

// LSP's equaliser takes ordinary control ports; its gains are linear, not dB.
class LspEq final : public Plugin
{
public:
    explicit LspEq (Host& h) : Plugin (h, lspUri, "LSP")
    {
        setLinear (false);
        for (int b = 0; b < bandCount; ++b)
        {
            const std::string n = std::to_string (b);
            ports.push_back ({&control ("ft_" + n), &control ("fm_" + n), &control ("s_" + n), &control ("f_" + n),
                              &control ("g_" + n), &control ("q_" + n)});
        }
    }

    void setBand (int index, const Band& band) override
    {
        auto& p = ports[(size_t) index];
        // Types: 0 Off, 1 Bell, 2 Hi-pass. For the cut, mode BWC (BT) at slope x4: eight poles like
        // ORV's 48 dB/oct and, like it, -3 dB at the corner (RLC sags -5.6 dB there, LRX doubles the order).
        *p.type = band.kind == Kind::off ? 0.0f : band.kind == Kind::bell ? 1.0f : 2.0f;
        *p.mode = band.kind == Kind::lowCut48 ? 2.0f : 0.0f;
        *p.slope = band.kind == Kind::lowCut48 ? 3.0f : 0.0f;
        *p.freq = band.freq;
        *p.gain = std::pow (10.0f, band.gainDb / 20.0f);
        *p.q = band.q;
    }

    void setFreq (int index, float hz) override { *ports[(size_t) index].freq = hz; }

    // Its "mode" port: 0 IIR, 1 FIR.
    void setLinear (bool linear) override { control ("mode") = linear ? 1.0f : 0.0f; }

private:
    struct Ports
    {
        float *type, *mode, *slope, *freq, *gain, *q;
    };
    std::vector<Ports> ports;
};

struct Stereo
{
    explicit Stereo (int frames) : left ((size_t) frames), right ((size_t) frames) {}
    std::vector<float> left, right;
};

// Runs `in` through `plugin` in blocks; `perBlock` (if any) is called before each block.
template <typename PerBlock>
void process (Plugin& plugin, const Stereo& in, Stereo& out, int block, PerBlock&& perBlock)
{
    for (size_t start = 0; start + (size_t) block <= in.left.size(); start += (size_t) block)
    {
        perBlock();
        const float* ins[] = {in.left.data() + start, in.right.data() + start};
        float* outs[] = {out.left.data() + start, out.right.data() + start};
        plugin.run (ins, outs, block);
    }
}

void process (Plugin& plugin, const Stereo& in, Stereo& out, int block)
{
    process (plugin, in, out, block, [] {});
}

double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

// The level change in dB of a sine at `hz` (left channel), after a second to settle.
double gainAt (Plugin& plugin, float hz)
{
    const int settle = (int) sampleRate, measure = (int) sampleRate / 2;
    Stereo in (settle + measure), out (settle + measure);
    for (size_t i = 0; i < in.left.size(); ++i)
        in.left[i] = in.right[i] = 0.25f * (float) std::sin (2 * M_PI * hz * (double) i / sampleRate);
    process (plugin, in, out, maxBlock);
    return 20 * std::log10 (rms (out.left, (size_t) settle) / rms (in.left, (size_t) settle));
}

void setAll (Plugin& plugin, const std::vector<Band>& bands)
{
    for (int b = 0; b < bandCount; ++b)
        plugin.setBand (b, b < (int) bands.size() ? bands[(size_t) b] : Band{});
}

// Both plug-ins must hear what they are told before any number means anything.
void verify (Plugin* const (&plugins)[2])
{
    const Band bell{Kind::bell, 1000, 12, 1}, cut{Kind::lowCut48, 1000, 0, 0.707f};
    bool ok = true;
    for (Plugin* p : plugins)
    {
        setAll (*p, {bell});
        const double bellGain = gainAt (*p, 1000);
        setAll (*p, {cut});
        const double atCut = gainAt (*p, 1000), octaveBelow = gainAt (*p, 500);
        std::printf (
            "%s: +12 dB bell at 1 kHz: %+.2f dB; 48 dB/oct low cut at 1 kHz: %+.2f dB at 1 kHz, %+.1f dB at 500 Hz\n",
            p->name, bellGain, atCut, octaveBelow);
        ok = ok && std::abs (bellGain - 12) <= 0.5 && octaveBelow < -40;
    }
    if (! ok)
        fail ("a plug-in did not take its settings (expected +12 +/- 0.5 dB from the bell, below -40 dB an octave "
              "under the cut)");
}

struct Case
{
    const char* name;
    Kind kind;
    int block;
    bool moving;         // every band's frequency changes before each block
    bool linear = false; // ORV's linear phase against LSP's FIR mode
};

const Case cases[] = {
    {"no band in use", Kind::off, 512, false},
    {"no band in use", Kind::off, 32, false},
    {"12 bells, steady", Kind::bell, 512, false},
    {"12 bells, steady", Kind::bell, 32, false},
    {"12 low cuts 48 dB/oct", Kind::lowCut48, 512, false},
    {"12 bells, moving", Kind::bell, 512, true},
    {"12 bells, moving", Kind::bell, 32, true},
    {"12 bells, linear phase", Kind::bell, 512, false, true},
    {"12 bells, linear phase", Kind::bell, 64, false, true},
    {"12 moving, linear phase", Kind::bell, 512, true, true},
};

// Runs silence until the plug-in's latency port says it has switched mode: ORV EQ builds its
// linear-phase path off the audio thread.
void settleMode (Plugin& plugin, bool linear)
{
    Stereo silence (maxBlock), out (maxBlock);
    for (int tries = 0; tries < 300 && (plugin.latency() > 0) != linear; ++tries)
    {
        process (plugin, silence, out, maxBlock);
        timespec pause{0, 10'000'000};
        nanosleep (&pause, nullptr);
    }
    if ((plugin.latency() > 0) != linear)
        fail (std::string (plugin.name) + " did not switch its phase mode");
}

// Twelve bands spread 40 Hz .. 16 kHz, gains of both signs, Q around 1.
std::vector<Band> bandsOf (Kind kind)
{
    std::vector<Band> bands;
    for (int b = 0; b < bandCount; ++b)
        bands.push_back ({kind, 40.0f * std::pow (400.0f, (float) b / (bandCount - 1)),
                          (b % 2 ? -1.0f : 1.0f) * (float) (3 + 2 * (b % 4)), 0.7f + 0.1f * (float) (b % 6)});
    return bands;
}

// Frequencies for the moving cases, worked out beforehand so the host adds no maths to the timing:
// each band sweeps half an octave either side of its place.
class Sweep
{
public:
    Sweep()
    {
        const auto bands = bandsOf (Kind::bell);
        for (int k = 0; k < steps; ++k)
            for (int b = 0; b < bandCount; ++b)
                table[k][b] = bands[(size_t) b].freq *
                              std::pow (2.0f, 0.5f * std::sin (2 * (float) M_PI * (float) k / steps + (float) b));
    }
    void apply (Plugin& plugin, long step) const
    {
        for (int b = 0; b < bandCount; ++b)
            plugin.setFreq (b, table[step % steps][b]);
    }

private:
    static constexpr int steps = 200;
    float table[steps][bandCount]{};
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

void benchmark (int rounds)
{
    Host host (sampleRate, maxBlock);
    OrvEq orv (host);
    LspEq lsp (host);
    Plugin* const plugins[2] = {&orv, &lsp};
    verify (plugins);

    Stereo in (roundFrames), out (roundFrames);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    for (size_t i = 0; i < in.left.size(); ++i)
        in.left[i] = noise (random), in.right[i] = noise (random);
    const Sweep sweep;

    std::printf ("\n48 kHz stereo, %d rounds of %d frames per plug-in and case, interleaved; thread CPU time\n", rounds,
                 roundFrames);
    std::printf ("%-24s %5s  %13s  %13s  %-18s %s\n", "case", "block", "ORV ns/frame", "LSP ns/frame",
                 "ORV/LSP (min-max)", "latency ORV/LSP (samples)");
    const double processStart = threadSeconds (CLOCK_PROCESS_CPUTIME_ID), threadStart = threadSeconds();
    for (const Case& c : cases)
    {
        std::vector<double> ns[2], ratios;
        long steps[2] = {};
        for (Plugin* p : plugins)
        {
            setAll (*p, bandsOf (c.kind));
            p->setLinear (c.linear);
            settleMode (*p, c.linear);
        }
        for (int round = -1; round < rounds; ++round) // round -1 warms up and lets smoothing settle
        {
            double perFrame[2];
            for (int i = 0; i < 2; ++i)
            {
                Plugin& p = *plugins[i];
                const double start = threadSeconds();
                process (p, in, out, c.block,
                         [&]
                         {
                             if (c.moving)
                                 sweep.apply (p, steps[i]++);
                         });
                perFrame[i] = 1e9 * (threadSeconds() - start) / roundFrames;
            }
            if (round < 0)
                continue;
            ns[0].push_back (perFrame[0]);
            ns[1].push_back (perFrame[1]);
            ratios.push_back (perFrame[0] / perFrame[1]);
        }
        std::printf ("%-24s %5d  %13.1f  %13.1f  %.2f (%.2f-%.2f)    %.0f / %.0f\n", c.name, c.block, median (ns[0]),
                     median (ns[1]), median (ratios), *std::min_element (ratios.begin(), ratios.end()),
                     *std::max_element (ratios.begin(), ratios.end()), orv.latency(), lsp.latency());
    }
    const double others = (threadSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart) - (threadSeconds() - threadStart);
    std::printf ("other threads of the process meanwhile: %.1f ms of CPU\n", 1e3 * others);
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        benchmark (argc > 1 ? std::max (1, std::atoi (argv[1])) : 21);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "peer_bench: %s\n", e.what());
        return 1;
    }
}
