/*
 * Runs a twelve-band equaliser with per-band dynamics and solo listening, in double precision.
 * setTargets and setDynamics store what is asked for, and process moves the running values toward
 * it: filter settings once per 16 samples, fades and gains on each sample. A control step glides
 * the settings, lets follow turn the measured envelopes into gain offsets, then has update
 * redesign the filters from both. Between steps detect measures the unprocessed input while the
 * bands run in index order, each on the result of the one before. prepare sets the rate and fade
 * speed for this, and reads the dynamics already stored, so setDynamics goes before it when they
 * should start at full share.
 */
#pragma once

// A slow, literal model of the engine: every step sample by sample, in the documented order, with
// no caching. The real engine must sound the same.
#include "dsp/Band.h"
#include "dsp/Design.h"
#include "dsp/Engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reference
{

// The engine's own stage record, run literally: one sample at a time, flushed every sample.
struct Stage : orveq::Stage
{
    // Transposed direct form II. z1 must be updated before z2 because it needs z2 from the
    // previous sample. Flushing tiny states to zero stops a decaying tail from lingering in
    // denormal numbers.
    double run (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        if (std::abs (z1) < 1e-25)
            z1 = 0;
        if (std::abs (z2) < 1e-25)
            z2 = 0;
        return y;
    }
};

struct Engine
{
    // Stages 0 to 3 filter left, mid or the single mono channel; 4 to 7 filter right or side. Both
    // halves get the same coefficients but keep their own states.
    Stage stages[12][8];
    int sectionCount[12]{};
    Stage soloStages[2];
    orveq::Bands current = orveq::idleBands();
    orveq::Bands target = orveq::idleBands();
    double sampleRate = 48000, outGain = 1, outGainTarget = 1, wet = 1, wetTarget = 1, smooth = 0.002, soloMix = 0;
    int tick = 0, soloBand = -1;
    // Set while a band fades out so that its type, slope or place can be swapped near silence.
    bool pending[12]{};
    // How much of each band's filtered signal replaces its input, from 0 to 1. Switching a band on
    // or off moves this value and leaves the filter itself alone.
    double level[12]{};

    // dynamics: asked for, gliding threshold, range and share, detector, envelope, offset in use
    orveq::DynamicsSet dynamics{};
    double thresh[12]{}, range[12]{}, mix[12]{}, offset[12]{};
    bool live[12]{};
    orveq::Place place[12]{};
    Stage detectors[12][2];
    // These hold power, not amplitude, one value per lane; follow therefore converts with 10 *
    // log10.
    double envelope[12][2]{}, rise[12][2]{}, mean[12][2]{};

    // Decibels to a factor, held to 24 dB either way: 6 dB gives about 1.995, and 30 dB gives the
    // same 15.85 as 24 dB.
    static double linear (double db) { return std::pow (10.0, std::clamp (db, -24.0, 24.0) / 20.0); }

    // Puts the settings in force at once, with no glide or fade, and clears the filter states.
    // With tick at 0, the first sample processed runs a control step.
    void prepare (double fs, const orveq::Bands& bands, double outputDb, bool bypass)
    {
        sampleRate = fs;
        target = current = bands;
        outGain = outGainTarget = linear (outputDb);
        wet = wetTarget = bypass ? 0 : 1;
        for (auto& band : stages)
            for (auto& st : band)
                st = Stage{};
        soloStages[0] = soloStages[1] = Stage{};
        tick = 0;
        soloMix = 0;
        std::fill (std::begin (pending), std::end (pending), false);
        // Share of the remaining distance covered per sample for a 10 ms time constant: about
        // 0.0021 at 48 kHz.
        smooth = 1 - std::exp (-1 / (0.01 * fs));
        for (int i = 0; i < 12; ++i)
        {
            level[i] = bands[(size_t) i].used && bands[(size_t) i].on ? 1 : 0;
            thresh[i] = dynamics[(size_t) i].thresh;
            range[i] = dynamics[(size_t) i].range;
            mix[i] = dynamics[(size_t) i].on ? 1 : 0;
            offset[i] = 0;
            live[i] = false;
        }
        update();
    }

    void setDynamics (const orveq::DynamicsSet& d)
    {
        dynamics = d;
        // A band whose detector is idle takes threshold and range directly, as nothing audible
        // depends on them yet. A live band keeps its values and glides to the new ones in follow.
        for (int i = 0; i < 12; ++i)
            if (! live[i])
            {
                thresh[i] = d[(size_t) i].thresh;
                range[i] = d[(size_t) i].range;
            }
    }

    // The listen band-pass around a band, as the solo and the detectors use it.
    orveq::Coeff bandPass (const orveq::Band& b) const
    {
        const bool narrow =
            b.type == orveq::Type::bell || b.type == orveq::Type::notch || b.type == orveq::Type::bandPass;
        // D is twice the filter's Q, held between 0.6 and 100 for the narrow types; the other
        // types listen with a fixed Q of 0.9. A bell with q 1 at 1 kHz and 48 kHz gives w = 0.1309
        // and alpha = 0.0653. The gain at the centre is 1 for any width.
        const double D = narrow ? (b.q < 0.3 ? 0.6 : 2 * std::min (b.q, 50.0)) : 1.8;
        const double f = b.freq < 10 ? 10 : std::min (b.freq, 0.45 * sampleRate);
        const double w = 2 * std::numbers::pi * f / sampleRate;
        const double alpha = std::sin (w) / D;
        return {alpha / (1 + alpha), 0, -alpha / (1 + alpha), -2 * std::cos (w) / (1 + alpha),
                (1 - alpha) / (1 + alpha)};
    }

    // The level in dB against the threshold, through a 6 dB soft knee, limited by the range.
    static double law (double levelDb, double threshold, double rangeDb)
    {
        // The knee meets both straight parts: at x = -3 it gives 0, at 0 it gives 0.75, and at 3
        // it gives 3. A level of -20 against a threshold of -30 is 10 over, so a range of -9
        // limits the result to -9 dB.
        const double x = levelDb - threshold;
        double over = 0;
        if (x >= 3)
            over = x;
        else if (x > -3)
            over = (x + 3) * (x + 3) / 12;
        const double amount = std::min (std::abs (rangeDb), over);
        return rangeDb < 0 ? -amount : amount;
    }

    // One control-rate step of a band's dynamics, after the glides of its settings.
    void follow (int i, double k)
    {
        const auto& d = dynamics[(size_t) i];
        if (live[i])
        {
            thresh[i] += (d.thresh - thresh[i]) * k;
            range[i] += (d.range - range[i]) * k;
            mix[i] += ((d.on ? 1 : 0) - mix[i]) * k;
            // Snapping ends the fade exactly. Without it mix would stay above 0 long after
            // dynamics are switched off, and the test below would keep the detector running.
            if (std::abs ((d.on ? 1 : 0) - mix[i]) < 1e-12)
                mix[i] = d.on ? 1 : 0;
        }
        if (! (current[(size_t) i].used && (d.on || mix[i] > 0)))
        {
            // mix is cleared only for a band that was live, so it fades in from 0 next time. An
            // unused band keeps the 1 that prepare gave it and starts at full share once used.
            if (live[i])
                mix[i] = offset[i] = 0;
            live[i] = false;
            return;
        }
        if (! live[i])
        {
            live[i] = true;
            // The detector starts from silence. This also wipes its coefficients, so update has to
            // run after follow and before the next detect.
            detectors[i][0] = detectors[i][1] = Stage{};
            for (auto* state : {envelope[i], rise[i], mean[i]})
                state[0] = state[1] = 0;
        }
        // Outside stereo the second lane gets no signal. Its old envelope would otherwise still
        // count in the maximum below until it had decayed.
        if (current[(size_t) i].place != orveq::Place::stereo && place[i] == orveq::Place::stereo)
            envelope[i][1] = rise[i][1] = mean[i][1] = 0;
        // detect uses this copy, so a place swapped between control steps reaches the detector at
        // the next one, together with the clearing above.
        place[i] = current[(size_t) i].place;
        // The louder lane drives both channels. The floor of 1e-30 reads as -300 dB and keeps
        // silence away from log10 (0).
        const double power = std::max ({envelope[i][0], envelope[i][1], 1e-30});
        offset[i] =
            orveq::hasGain (current[(size_t) i].type) ? mix[i] * law (10 * std::log10 (power), thresh[i], range[i]) : 0;
    }

    // A live detector's sample: the band-pass on the band's placement, then the envelope.
    void detect (int i, double xA, double xB, bool stereo)
    {
        double s[2]{};
        // Mono input is measured as left whatever the band's place, since a side signal of one
        // channel would be silent.
        switch (stereo ? place[i] : orveq::Place::left)
        {
            case orveq::Place::stereo:
                s[0] = detectors[i][0].run (xA);
                s[1] = detectors[i][1].run (xB);
                break;
            case orveq::Place::mid:
                s[0] = detectors[i][0].run ((xA + xB) * 0.5);
                break;
            case orveq::Place::side:
                s[0] = detectors[i][0].run ((xA - xB) * 0.5);
                break;
            case orveq::Place::left:
                s[0] = detectors[i][0].run (xA);
                break;
            case orveq::Place::right:
                s[0] = detectors[i][0].run (xB);
                break;
        }
        const double fs = sampleRate;
        const double f = current[(size_t) i].freq < 10 ? 10 : std::min (current[(size_t) i].freq, 0.45 * fs);
        for (int lane = 0; lane < 2; ++lane)
        {
            // a rise is followed with the attack time, a fall lets go toward the mean over two
            // periods of the band's frequency with the release time
            const double p = s[lane] * s[lane];
            const auto share = [fs] (double ms) { return 1 - std::exp (-1 / (ms / 1000 * fs)); };
            rise[i][lane] += (p - rise[i][lane]) * share (dynamics[(size_t) i].attack);
            mean[i][lane] += (p - mean[i][lane]) * (1 - std::exp (-f / (2 * fs)));
            // The envelope moves toward the mean at the release rate, but never drops below the
            // attack follower. At 100 Hz and 48 kHz the mean has a time constant of 960 samples,
            // which evens out the ripple within a cycle.
            const double fall =
                envelope[i][lane] + (mean[i][lane] - envelope[i][lane]) * share (dynamics[(size_t) i].release);
            envelope[i][lane] = std::max (rise[i][lane], fall);
        }
    }

    // The offset is added to a copy, so the gliding gain in current stays free of it and offsets
    // do not pile up from step to step.
    void designBand (int i)
    {
        auto band = current[(size_t) i];
        if (orveq::hasGain (band.type))
            band.gain += offset[i];
        const auto s = orveq::design (band, sampleRate);
        sectionCount[i] = s.count;
        for (int k = 0; k < 4; ++k)
        {
            stages[i][k].set (s.coeffs[(size_t) k]);
            stages[i][k + 4].set (s.coeffs[(size_t) k]);
        }
    }

    void update()
    {
        for (int i = 0; i < 12; ++i)
        {
            designBand (i);
            if (live[i])
            {
                const auto c = bandPass (current[(size_t) i]);
                detectors[i][0].set (c);
                detectors[i][1].set (c);
            }
        }
        // With solo off the old coefficients stay, so the listen filter keeps its band while
        // soloMix fades out.
        if (soloBand >= 0)
        {
            const auto c = bandPass (current[(size_t) soloBand]);
            soloStages[0].set (c);
            soloStages[1].set (c);
        }
    }

    void setTargets (const orveq::Bands& bands, double outputDb, bool bypass, int solo)
    {
        soloBand = solo >= 0 && solo < 12 ? solo : -1;
        for (int i = 0; i < 12; ++i)
        {
            const auto& n = bands[(size_t) i];
            auto& c = current[(size_t) i];
            if (! n.used)
            {
                pending[i] = false;
                // A removed band stays in use while still audible, so its dynamics carry on during
                // the fade-out.
                c.used = level[i] > 1e-4;
            }
            else if (! c.used && level[i] < 1e-4)
            {
                // A silent, free band takes the new settings whole; gliding from its former
                // frequency would be heard as a sweep while it fades in.
                c = n;
                for (auto& st : stages[i])
                    st.z1 = st.z2 = 0;
                pending[i] = false;
                c.used = true;
            }
            else if (n.type == c.type && n.slope == c.slope && n.place == c.place)
            {
                pending[i] = false;
                c.used = true;
            }
            else
            {
                // Type, slope and place have no values in between, so the band fades out first and
                // process makes the swap.
                pending[i] = true;
            }
        }
        target = bands;
        outGainTarget = linear (outputDb);
        wetTarget = bypass ? 0 : 1;
    }

    double run (int i, double x, int half)
    {
        for (int s = 0; s < sectionCount[i]; ++s)
            x = stages[i][half * 4 + s].run (x);
        return x;
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        const bool stereo = numChannels >= 2;
        for (int n = 0; n < numSamples; ++n)
        {
            // tick is a member, so the 16-sample grid carries on across calls of any length.
            if (tick == 0)
            {
                const double k = 1 - std::exp (-16 / (0.025 * sampleRate));
                for (int i = 0; i < 12; ++i)
                {
                    auto& c = current[(size_t) i];
                    const auto& t = target[(size_t) i];
                    // Frequency and q glide in logarithms and must be above 0. At 48 kHz k is
                    // about 0.0133, so a move from 100 to 1000 Hz reaches about 103 Hz in the
                    // first step.
                    c.freq = std::exp (std::log (c.freq) + (std::log (t.freq) - std::log (c.freq)) * k);
                    c.q = std::exp (std::log (c.q) + (std::log (t.q) - std::log (c.q)) * k);
                    c.gain = c.gain + (t.gain - c.gain) * k;
                    follow (i, k);
                }
                update();
            }

            const double xA = channels[0][n];
            const double xB = stereo ? channels[1][n] : xA;
            double L = xA, R = xB;
            for (int i = 0; i < 12; ++i)
                if (live[i])
                    detect (i, xA, xB, stereo);

            for (int i = 0; i < 12; ++i)
            {
                const double lam = level[i];
                // A skipped band's filters do not advance; their states wait unchanged.
                if (lam <= 1e-6 || sectionCount[i] == 0)
                    continue;
                if (! stereo)
                {
                    L = L + (run (i, L, 0) - L) * lam;
                    continue;
                }
                // L = M + S and R = M - S undo this split: 0.8 and 0.2 give M = 0.5 and S = 0.3.
                // Filtering one part leaves the other as it was.
                const double M = (L + R) * 0.5, S = (L - R) * 0.5;
                switch (current[(size_t) i].place)
                {
                    case orveq::Place::stereo:
                        L = L + (run (i, L, 0) - L) * lam;
                        R = R + (run (i, R, 1) - R) * lam;
                        break;
                    case orveq::Place::mid:
                    {
                        const double m2 = M + (run (i, M, 0) - M) * lam;
                        L = m2 + S;
                        R = m2 - S;
                        break;
                    }
                    case orveq::Place::side:
                    {
                        const double s2 = S + (run (i, S, 1) - S) * lam;
                        L = M + s2;
                        R = M - s2;
                        break;
                    }
                    case orveq::Place::left:
                        L = L + (run (i, L, 0) - L) * lam;
                        break;
                    case orveq::Place::right:
                        R = R + (run (i, R, 1) - R) * lam;
                        break;
                }
            }

            if (soloMix > 1e-6)
            {
                // Solo filters the input, not the band's output, so the band's region is heard
                // without any equalisation.
                const double sA = soloStages[0].run (xA);
                const double sB = stereo ? soloStages[1].run (xB) : sA;
                L = L + (sA - L) * soloMix;
                R = R + (sB - R) * soloMix;
            }

            // Output gain sits inside the wet part, so a full bypass returns the input at its own
            // level.
            channels[0][n] = (float) (xA + (L * outGain - xA) * wet);
            if (stereo)
                channels[1][n] = (float) (xB + (R * outGain - xB) * wet);

            tick = (tick + 1) % 16;

            for (int i = 0; i < 12; ++i)
            {
                // Below 0.001 the swap is about 60 dB down. The design is renewed here because the
                // next control step may be up to 15 samples away, and the goal below already sees
                // pending cleared, so the fade-in starts with this sample.
                if (pending[i] && level[i] < 0.001)
                {
                    auto& c = current[(size_t) i];
                    c.type = target[(size_t) i].type;
                    c.slope = target[(size_t) i].slope;
                    c.place = target[(size_t) i].place;
                    c.used = true;
                    for (auto& st : stages[i])
                        st.z1 = st.z2 = 0;
                    pending[i] = false;
                    designBand (i);
                }
                const double goal = target[(size_t) i].used && target[(size_t) i].on && ! pending[i] ? 1 : 0;
                level[i] = level[i] + (goal - level[i]) * smooth;
            }
            soloMix = soloMix + ((soloBand >= 0 ? 1 : 0) - soloMix) * smooth;
            outGain = outGain + (outGainTarget - outGain) * smooth;
            wet = wet + (wetTarget - wet) * smooth;
        }

        // An exponential fade does not reach 0 by itself. Freeing the band here lets a later
        // setTargets treat it as new.
        for (int i = 0; i < 12; ++i)
            if (! target[(size_t) i].used && level[i] < 1e-4)
            {
                level[i] = 0;
                current[(size_t) i].used = false;
            }
    }
};

} // namespace reference
