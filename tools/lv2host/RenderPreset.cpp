// orveq-lv2-render: ORV EQ's LV2 bundle hosted through lilv with one of its presets restored, run
// on a fixed test signal, so that two builds of the plug-in (arm64 under qemu, x86) can be
// compared sample by sample.
// Usage: orveq-lv2-render PRESET_LABEL OUT.raw   (LV2_PATH must cover the bundle)
//        orveq-lv2-render --compare A.raw B.raw
// OUT.raw holds 2 s at 48 kHz, stereo, interleaved float32 in the machine's byte order.
// Build with -ffp-contract=off: the test signal is then the same to the last bit on every machine.
#include "Lv2Host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
using lv2host::fail;

constexpr int sampleRate = 48000;
constexpr int maxBlock = 512;
constexpr int frames = 2 * sampleRate; // 187.5 blocks: the last one is short, as hosts do it too

// The signal path computes in double, so the two builds can differ only where libm's last bit or
// a fused multiply-add does: many orders below float's resolution, at most a few float steps
// (6e-8 each near 1.0) after rounding. Any real fault (a wrong coefficient, a lost or doubled
// block, a preset not applied) moves the output by far more.
constexpr double tolerance = 1e-6;
// Below this RMS the output counts as silent: the test signal is about -14 dBFS.
constexpr double silence = 1e-3;
// The RMS of output minus input, against the input's, below which the preset did nothing: without
// one the plug-in passes the input through exactly (0); the presets CI renders give 0.8 and 0.9.
constexpr double leastChange = 0.05;

// sin (2 pi x) for x in [0, 1) from + and * alone, since libm's sin may differ in its last bit
// between machines. A Taylor polynomial on a quarter turn: error below 1e-7.
double sinTurns (double x)
{
    double t = x < 0.5 ? x : x - 1; // [-1/2, 1/2)
    if (t > 0.25)
        t = 0.5 - t;
    else if (t < -0.25)
        t = -0.5 - t;
    const double y = 2 * M_PI * t, y2 = y * y;
    return y * (1 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880 - y2 / 39916800)))));
}

// A few steady sines across the spectrum and white noise from a fixed-seed LCG, different in each
// channel; interleaved.
std::vector<float> testSignal()
{
    struct Tone
    {
        int hz;
        double level;
    };
    const Tone tones[2][5] = {{{55, 0.2}, {440, 0.15}, {2500, 0.1}, {7000, 0.08}, {15000, 0.05}},
                              {{110, 0.2}, {900, 0.15}, {3300, 0.1}, {9000, 0.08}, {17000, 0.05}}};
    uint32_t seed = 12345;
    std::vector<float> signal (2 * (size_t) frames);
    for (int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < 2; ++c)
        {
            seed = seed * 1664525u + 1013904223u;
            double x = 0.05 * ((double) seed / 2147483648.0 - 1);
            for (const Tone& tone : tones[c])
                x += tone.level * sinTurns ((double) (n * tone.hz % sampleRate) / sampleRate);
            signal[2 * (size_t) n + (size_t) c] = (float) x;
        }
    return signal;
}

void render (const std::string& label, const char* path)
{
    lv2host::Host host (sampleRate, maxBlock);
    lv2host::Instance eq (host, lv2host::orvEqUri, "ORV EQ");
    if (! eq.loadPreset (label))
        fail ("ORV EQ has no preset labelled \"" + label + "\"");

    const std::vector<float> in = testSignal();
    std::vector<float> inLeft (maxBlock), inRight (maxBlock), outLeft (maxBlock), outRight (maxBlock);
    std::vector<float> out (in.size());
    for (size_t start = 0; start < (size_t) frames; start += maxBlock)
    {
        const size_t n = std::min ((size_t) maxBlock, (size_t) frames - start);
        for (size_t i = 0; i < n; ++i)
        {
            inLeft[i] = in[2 * (start + i)];
            inRight[i] = in[2 * (start + i) + 1];
        }
        const float* ins[] = {inLeft.data(), inRight.data()};
        float* outs[] = {outLeft.data(), outRight.data()};
        eq.run (ins, outs, (int) n);
        for (size_t i = 0; i < n; ++i)
        {
            out[2 * (start + i)] = outLeft[i];
            out[2 * (start + i) + 1] = outRight[i];
        }
    }

    FILE* file = std::fopen (path, "wb");
    if (file == nullptr)
        fail (std::string ("cannot write ") + path);
    const size_t written = std::fwrite (out.data(), sizeof (float), out.size(), file);
    if (std::fclose (file) != 0 || written != out.size())
        fail (std::string ("cannot write ") + path);
}

std::vector<float> readRaw (const char* path)
{
    FILE* file = std::fopen (path, "rb");
    if (file == nullptr)
        fail (std::string ("cannot read ") + path);
    std::vector<float> samples;
    float buffer[4096];
    size_t n;
    while ((n = std::fread (buffer, sizeof (float), std::size (buffer), file)) > 0)
        samples.insert (samples.end(), buffer, buffer + n);
    std::fclose (file);
    return samples;
}

double rms (const std::vector<float>& a, const std::vector<float>& b = {})
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double d = (double) a[i] - (b.empty() ? 0.0 : (double) b[i]);
        sum += d * d;
    }
    return std::sqrt (sum / (double) a.size());
}

// Fails unless both renders are whole, finite, audible, changed by the preset and the same to
// within the tolerance.
void compare (const char* pathA, const char* pathB)
{
    const std::vector<float> in = testSignal(), a = readRaw (pathA), b = readRaw (pathB);
    for (const auto& [path, samples] : {std::pair{pathA, &a}, std::pair{pathB, &b}})
        if (samples->size() != in.size())
            fail (std::string (path) + " holds " + std::to_string (samples->size()) + " samples, not " +
                  std::to_string (in.size()));
    double largest = 0;
    size_t at = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (! std::isfinite (a[i]) || ! std::isfinite (b[i]))
            fail ("a sample that is not a number at " + std::to_string (i));
        if (const double d = std::abs ((double) a[i] - (double) b[i]); d > largest)
            largest = d, at = i;
    }
    const double level = std::min (rms (a), rms (b)), change = rms (a, in) / rms (in);
    std::printf ("%zu samples, largest difference %.3g (sample %zu, limit %.0e); output %.1f dBFS RMS; "
                 "output minus input %.1f dB below the input\n",
                 a.size(), largest, at, tolerance, 20 * std::log10 (level), -20 * std::log10 (change));
    std::fflush (stdout); // before any failure on stderr
    if (level < silence)
        fail ("the output is silent");
    if (change < leastChange)
        fail ("the output is the input: the preset did nothing");
    if (largest > tolerance)
        fail ("the two renders differ");
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        if (argc == 4 && std::string (argv[1]) == "--compare")
            compare (argv[2], argv[3]);
        else if (argc == 3)
            render (argv[1], argv[2]);
        else
        {
            std::fprintf (stderr, "usage: orveq-lv2-render PRESET_LABEL OUT.raw\n"
                                  "       orveq-lv2-render --compare A.raw B.raw\n");
            return 2;
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "orveq-lv2-render: %s\n", e.what());
        return 1;
    }
}
