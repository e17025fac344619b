#include "AutoGain.h"

#include "Design.h"
#include "Prototype.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orveq
{
namespace
{
// The K-weighting's two sections at 48 kHz (the high shelf of the head and the high-pass), the
// curve loudness meters weight with; read as a weighting of frequency at any rate.
constexpr Coeff kShelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
constexpr Coeff kHighPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

bool heard (const Band& b)
{
    return b.used && b.on;
}
} // namespace

void AutoGain::prepare (double sampleRate)
{
    rate = sampleRate;
    const double low = 20.0, high = std::min (20000.0, 0.475 * sampleRate);
    total = 0.0;
    for (int k = 0; k < points; ++k)
    {
        const double f = low * std::pow (high / low, k / (points - 1.0));
        const double t = std::tan (std::numbers::pi * f / sampleRate);
        squared[(size_t) k] = f * f;
        warped[(size_t) k] = t * t;
        // the trapezoid's end points count half
        const double share = k == 0 || k == points - 1 ? 0.5 : 1.0;
        weight[(size_t) k] = share * std::norm (kShelf.response (f, 48000.0) * kHighPass.response (f, 48000.0));
        total += weight[(size_t) k];
    }
}

double AutoGain::powerRatio (const Bands& bands, Phase phase, bool stereo)
{
    const bool scalar =
        ! stereo || std::all_of (bands.begin(), bands.end(),
                                 [] (const Band& b) { return ! heard (b) || b.place == Place::stereo; });
    auto& [ll, lr, rl, rr] = matrix;
    ll.fill (1.0);
    if (! scalar)
        lr.fill (0.0), rl.fill (0.0), rr.fill (1.0);
    // Classic sections are their prototypes' bilinear images, warped to meet them at the band's
    // frequency: |H (f)| is the prototype's at tan (pi f / rate) / tan (pi f0 / rate).
    const bool classic = phase == Phase::classic;
    const double* at = classic ? warped.data() : squared.data();
    for (const Band& band : bands)
    {
        if (! heard (band))
            continue;
        auto power = prototype (band, rate).power();
        if (classic)
        {
            const double t = std::tan (std::numbers::pi * designFreq (band.freq, rate) / rate);
            power.invF0Squared = 1.0 / (t * t);
        }
        if (scalar)
        {
            power.multiply (at, ll.data(), points); // the power itself
            continue;
        }
        gain.fill (1.0);
        power.multiply (at, gain.data(), points);
        for (int k = 0; k < points; ++k)
        {
            const auto z = (size_t) k;
            const double g = std::sqrt (gain[z]);
            switch (band.place)
            {
                case Place::stereo:
                    ll[z] *= g, lr[z] *= g, rl[z] *= g, rr[z] *= g;
                    break;
                case Place::left:
                    ll[z] *= g, lr[z] *= g;
                    break;
                case Place::right:
                    rl[z] *= g, rr[z] *= g;
                    break;
                case Place::mid:
                case Place::side:
                {
                    const double mid = band.place == Place::mid ? g : 1.0, side = band.place == Place::mid ? 1.0 : g;
                    const double same = 0.5 * (mid + side), cross = 0.5 * (mid - side);
                    const double r[4]{same * ll[z] + cross * rl[z], same * lr[z] + cross * rr[z],
                                      cross * ll[z] + same * rl[z], cross * lr[z] + same * rr[z]};
                    ll[z] = r[0], lr[z] = r[1], rl[z] = r[2], rr[z] = r[3];
                    break;
                }
            }
        }
    }
    double ratio = 0.0;
    for (int k = 0; k < points; ++k)
    {
        const auto z = (size_t) k;
        // uncorrelated channels of equal power: the output's power is the matrix's entries squared
        const double p = scalar ? ll[z] : 0.5 * (ll[z] * ll[z] + lr[z] * lr[z] + rl[z] * rl[z] + rr[z] * rr[z]);
        ratio += weight[z] * p;
    }
    // summed as the total was: a flat curve gives exactly 1
    return ratio / total;
}

double AutoGain::compensationDb (const Bands& bands, Phase phase, bool stereo)
{
    const double ratio = powerRatio (bands, phase, stereo);
    return std::clamp (-10.0 * std::log10 (std::max (ratio, 1e-30)), -limitDb, limitDb);
}
} // namespace orveq
