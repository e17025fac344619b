#include "LinearPath.h"

#include <algorithm>
#include <cmath>

namespace orveq
{
namespace
{
// +200 dB: only a stack of resonant shelves at full gain goes beyond it. Kernels and their
// spectra stay far within float's range, so the convolution never makes an infinity.
constexpr double maxGain = 1e10;

// The power of two nearest to x.
int nearestPowerOfTwo (double x)
{
    // Nearest on a logarithmic scale: 235.2 has a log2 of 7.88 and gives 256. Anything below 1
    // counts as 1.
    return 1 << std::max (0, (int) std::lround (std::log2 (std::max (1.0, x))));
}
} // namespace

LinearSizes linearSizes (Quality quality, double sampleRate)
{
    const double atBase = 2048.0 * (1 << std::clamp ((int) quality, 0, 2)) * sampleRate / 48000.0;
    const int latency = (int) std::lround (atBase);
    // a quarter of the delay spent on the convolution's own, the kernel's half the rest: half as
    // many partitions as with an eighth, for a kernel an eighth shorter
    const int partition = nearestPowerOfTwo (atBase / 4);
    return {latency, partition, 2 * (latency - partition)};
}

LinearPath::LinearPath (Quality quality, double sampleRate)
    : grade (quality), rate (sampleRate), sizes (linearSizes (quality, sampleRate)),
      step (nearestPowerOfTwo (64 * sampleRate / 48000)), chunk (1024), convolver (sizes.partition, sizes.taps),
      designer (sizes.taps)
{
    for (auto& e : entries)
        e.assign ((size_t) designer.bins(), 0.0f);
    for (auto* v : {&squared, &power, &gain, &matrix[0], &matrix[1], &matrix[2], &matrix[3]})
        v->assign ((size_t) chunk, 0.0);
    for (auto& d : delayed)
        d.assign ((size_t) sizes.latency, 0.0f);
    for (auto& k : kernels)
        k.assign ((size_t) sizes.taps, 0.0f);
    for (auto& b : wanted.bands)
        b.used = false;
    reset();
}

void LinearPath::setTarget (const Bands& bands, const std::array<double, numBands>& levels, bool stereo, int solo,
                            double soloMix)
{
    wanted.bands = bands;
    wanted.levels = levels;
    wanted.stereo = stereo;
    // A solo mixed in at 0 is stored as none, so that targets that sound alike compare equal and
    // start no rebuild.
    wanted.solo = soloMix > 0.0 ? solo : -1;
    wanted.soloMix = wanted.solo >= 0 ? soloMix : 0.0;
}

// Responses, one kernel per entry in use, one convolver pair per entry.
int LinearPath::units() const
{
    // Low at 48 kHz: 3584 taps take a transform of 8192, so 4097 bins in 5 pieces, the last of a
    // single bin, and 13 pieces in all.
    return (designer.bins() + chunk - 1) / chunk + 4 + 4;
}

void LinearPath::runUnit (int piece)
{
    const int responseUnits = (designer.bins() + chunk - 1) / chunk;
    // Later pieces read what is worked out here, so a rebuild has to start at piece 0 and keep
    // `building` unchanged to its end.
    if (piece == 0)
    {
        for (int i = 0; i < numBands; ++i)
            powers[(size_t) i] = prototype (building.bands[(size_t) i], rate).power();
        if (building.solo >= 0)
            listenPower = listenPrototype (building.bands[(size_t) building.solo], rate).power();
        scalar = ! building.stereo || std::all_of (building.bands.begin(), building.bands.end(),
                                                   [] (const Band& b) { return ! b.used || b.place == Place::stereo; });
    }
    if (piece < responseUnits)
    {
        responses (piece * chunk, std::min (designer.bins(), (piece + 1) * chunk));
        return;
    }
    piece -= responseUnits;
    if (piece < 4)
    {
        // a scalar path needs its first kernel only
        const auto e = (size_t) piece;
        // An entry no band has touched is exactly 0, so plain equality finds it; its pair then
        // gets a null kernel.
        silentEntry[e] =
            (scalar && e > 0) || std::all_of (entries[e].begin(), entries[e].end(), [] (float v) { return v == 0.0f; });
        if (! silentEntry[e])
        {
            std::copy (entries[e].begin(), entries[e].end(), designer.magnitudes());
            designer.design (kernels[e].data());
        }
        return;
    }
    piece -= 4;
    const int out = piece / 2, in = piece % 2;
    // Pairs run in the order of the entries. In a scalar path both straight pairs share kernel 0,
    // and both cross pairs take entry 1, marked silent above.
    const auto e = (size_t) (scalar ? (out == in ? 0 : 1) : piece);
    convolver.setKernel (out, in, silentEntry[e] ? nullptr : kernels[e].data(), sizes.taps);
    if (piece == 3)
        convolver.commit();
}

// The 2x2 response of bins [from, to): the bands in order, each a matrix on the pair. A Mid or Side
// band scales its signal of M = (L + R) / 2, S = (L - R) / 2; a Left or Right band its channel.
// Band by band over all the bins, so that each loop runs in vectors.
void LinearPath::responses (int from, int to)
{
    const int n = to - from;
    const double binHz = rate / designer.transformSize();
    for (int k = 0; k < n; ++k)
        squared[(size_t) k] = ((from + k) * binHz) * ((from + k) * binHz);
    auto& [ll, lr, rl, rr] = matrix;
    std::fill (ll.begin(), ll.end(), 1.0);
    std::fill (rr.begin(), rr.end(), 1.0);
    std::fill (lr.begin(), lr.end(), 0.0);
    std::fill (rl.begin(), rl.end(), 0.0);
    // A scalar path gathers the powers of the bands at full level and takes one root at the end.
    std::fill (power.begin(), power.end(), 1.0);
    for (int i = 0; i < numBands; ++i)
    {
        const Band& band = building.bands[(size_t) i];
        const double level = building.levels[(size_t) i];
        if (! band.used || level <= 0.0)
            continue;
        const auto& bandPower = powers[(size_t) i];
        if (scalar && level >= 1.0)
        {
            bandPower.multiply (squared.data(), power.data(), n);
            continue;
        }
        std::fill (gain.begin(), gain.end(), 1.0);
        bandPower.multiply (squared.data(), gain.data(), n);
        for (int k = 0; k < n; ++k)
            gain[(size_t) k] = 1.0 + level * (std::sqrt (gain[(size_t) k]) - 1.0);
        const Place place = scalar ? Place::stereo : band.place;
        const auto scale = [&] (std::vector<double>& row)
        {
            for (int k = 0; k < n; ++k)
                row[(size_t) k] *= gain[(size_t) k];
        };
        switch (place)
        {
            case Place::stereo:
                scale (ll), scale (lr), scale (rl), scale (rr);
                break;
            case Place::left:
                scale (ll), scale (lr);
                break;
            case Place::right:
                scale (rl), scale (rr);
                break;
            case Place::mid:
            case Place::side:
                for (int k = 0; k < n; ++k)
                {
                    const double mid = place == Place::mid ? gain[(size_t) k] : 1.0;
                    const double side = place == Place::mid ? 1.0 : gain[(size_t) k];
                    const double same = 0.5 * (mid + side), cross = 0.5 * (mid - side);
                    const auto z = (size_t) k;
                    const double r[4]{same * ll[z] + cross * rl[z], same * lr[z] + cross * rr[z],
                                      cross * ll[z] + same * rl[z], cross * lr[z] + same * rr[z]};
                    ll[z] = r[0], lr[z] = r[1], rl[z] = r[2], rr[z] = r[3];
                }
                break;
        }
    }
    // the solo's listen filter on both channels, mixed in
    const double mix = building.soloMix;
    std::fill (gain.begin(), gain.end(), 1.0);
    if (mix > 0.0)
        listenPower.multiply (squared.data(), gain.data(), n);
    for (int k = 0; k < n; ++k)
    {
        const double root = std::sqrt (power[(size_t) k]),
                     listen = mix > 0.0 ? mix * std::sqrt (gain[(size_t) k]) : 0.0;
        for (size_t e = 0; e < 4; ++e)
            entries[e][(size_t) (from + k)] = (float) std::clamp (
                (1.0 - mix) * matrix[e][(size_t) k] * root + (e == 0 || e == 3 ? listen : 0.0), -maxGain, maxGain);
    }
}

void LinearPath::process (float* const* channels, float* const* dry, int numChannels, int n)
{
    // the delay line in runs up to its end, then from its start
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, sizes.latency - delayAt);
        for (int c = 0; c < numChannels; ++c)
        {
            float* line = delayed[c].data() + delayAt;
            if (dry != nullptr)
                std::copy (line, line + m, dry[c] + done);
            std::copy (channels[c] + done, channels[c] + done + m, line);
        }
        done += m;
        delayAt = delayAt + m == sizes.latency ? 0 : delayAt + m;
    }
    for (int done = 0; done < n;)
    {
        const int m = std::min (step - clock, n - done);
        float* part[]{channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr};
        convolver.process (part, numChannels, m);
        done += m;
        clock += m;
        if (clock < step)
            continue;
        clock = 0;
        if (unit < 0 && (unbuilt || ! (wanted == built)))
        {
            building = wanted;
            unit = 0;
            unbuilt = false;
        }
        // the convolver's pairs are set only once it has taken the last ones
        if (unit < 0 || (unit >= units() - 4 && convolver.taking()))
            continue;
        runUnit (unit);
        if (++unit == units())
        {
            built = building;
            unit = -1;
        }
    }
}

void LinearPath::reset()
{
    building = wanted;
    for (int piece = 0; piece < units(); ++piece)
        runUnit (piece);
    built = building;
    unit = -1;
    unbuilt = false;
    silence();
}

void LinearPath::start()
{
    for (int out = 0; out < 2; ++out)
        for (int in = 0; in < 2; ++in)
            convolver.setKernel (out, in, nullptr, 0);
    convolver.commit();
    unit = -1;
    unbuilt = true;
    silence(); // the convolver takes the empty kernels at once
}

void LinearPath::silence()
{
    clock = 0;
    convolver.reset();
    for (auto& d : delayed)
        std::fill (d.begin(), d.end(), 0.0f);
    delayAt = 0;
}
} // namespace orveq
