#include "Engine.h"

#include "BellDesigns.h"
#include "Glides.h"
#include "Vectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace orveq
{
namespace
{
// Both channels of a band share coefficients and run side by side in the two lanes of a Pair.

double linearGain (double db)
{
    return std::pow (10.0, std::clamp (std::isnan (db) ? 0.0 : db, -24.0, 24.0) / 20.0);
}

// Narrowing turns what lies beyond float's range into infinity. Finite input gets there only
// through extreme settings (a dozen resonant shelves at full gain pass 800 dB), and is held at
// the largest float instead. A NaN sample stays what it is.
Pair withinFloat (Pair v)
{
    return clampPair (v, (double) std::numeric_limits<float>::max());
}

// Non-positive or non-finite values would turn the logarithmic glides into NaN for good;
// they are taken at the design's own floors instead.
Band sanitised (Band b)
{
    if (! (b.freq > 0.0))
        b.freq = 10.0;
    b.freq = std::min (b.freq, 1e9); // far above any design's limit, and finite
    if (! (b.q > 0.0))
        b.q = 0.05;
    b.q = std::min (b.q, 1e9);
    if (! std::isfinite (b.gain))
        b.gain = 0.0;
    return b;
}

// Calls fn(start, end) for every run of samples whose level is above the silent floor.
template <class Fn> void forAudibleRuns (const double* lam, int from, int to, Fn&& fn)
{
    int k = from;
    while (k < to)
    {
        while (k < to && lam[k] <= silentLevel)
            ++k;
        const int start = k;
        while (k < to && lam[k] > silentLevel)
            ++k;
        if (k > start)
            fn (start, k);
    }
}
} // namespace

Engine::Engine (bool allowWide)
{
#if defined(__x86_64__)
    wide = allowWide && __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma");
#else
    (void) allowWide;
#endif
    startAt (idleBands());
    setGlideRate();
    for (int i = 0; i < numBands; ++i)
        setRates (i);
}

// Current and target both at the given bands, with nothing to glide.
void Engine::startAt (const Bands& bands)
{
    for (int i = 0; i < numBands; ++i)
    {
        setCurrent (i, sanitised (bands[(size_t) i]));
        target[(size_t) i] = current[(size_t) i];
        targetLogFreq[i] = logFreq[i];
        targetLogQ[i] = logQ[i];
    }
    glidesSettled = true;
}

void Engine::setGlideRate()
{
    glideK = 1.0 - std::exp (-grid / (0.025 * sampleRate));
    rampShare = std::pow (1.0 - glideK, rampUpdates);
}

void Engine::setCurrent (int slot, const Band& band)
{
    current[(size_t) slot] = band;
    logFreq[slot] = std::log (band.freq);
    logQ[slot] = std::log (band.q);
}

void Engine::prepare (double fs, const Bands& bands, double outputDb, bool bypass)
{
    sampleRate = fs;
    // made once per rate: a host preparing again at the same rate on its audio thread waits for nothing
    if (matchedBells == nullptr || matchedBells->sampleRate() != fs)
        matchedBells = matchedBellsAt (fs);
    startAt (bands);

    outGain = outGainTarget = linearGain (outputDb);
    wet = wetTarget = bypass ? 0.0 : 1.0;

    for (auto& band : stages)
        std::fill (std::begin (band), std::end (band), Stage{});
    soloStages[0] = soloStages[1] = Stage{};

    tick = 0;
    soloMix = 0.0;
    std::fill (std::begin (pending), std::end (pending), false);
    smooth = 1.0 - std::exp (-1.0 / (0.01 * fs));
    setGlideRate();

    for (int i = 0; i < numBands; ++i)
        level[i] = current[(size_t) i].used && current[(size_t) i].on ? 1.0 : 0.0;

    std::fill (std::begin (designValid), std::end (designValid), false);
    std::fill (std::begin (ramps), std::end (ramps), Ramp{});
    std::fill (std::begin (angle), std::end (angle), Angle{});
    listenBand = -1;

    for (int i = 0; i < numBands; ++i)
    {
        dynThresh[i] = dynamics[(size_t) i].thresh;
        dynRange[i] = dynamics[(size_t) i].range;
        dynMix[i] = dynamics[(size_t) i].on ? 1.0 : 0.0;
        detectorLive[i] = false;
        dynOffset[i] = 0.0;
    }
    for (int i = 0; i < numBands; ++i)
        setRates (i);
    dynamicsQuiet = false;

    update();
    controlIdle = settled();
}

void Engine::setDynamics (const DynamicsSet& wanted)
{
    // NaN stands for the default and infinities are limited; times are kept where the envelope still moves.
    const auto within = [] (double v, double lo, double hi, double fallback)
    { return std::isnan (v) ? fallback : std::clamp (v, lo, hi); };
    const Dynamics defaults;
    for (int i = 0; i < numBands; ++i)
    {
        const Dynamics& w = wanted[(size_t) i];
        Dynamics& d = dynamics[(size_t) i];
        const double attack = d.attack, release = d.release;
        d.on = w.on;
        d.key = w.key == Key::sideChain ? Key::sideChain : Key::input;
        d.thresh = within (w.thresh, -200.0, 200.0, defaults.thresh);
        d.range = within (w.range, -200.0, 200.0, defaults.range);
        d.attack = within (w.attack, 1e-3, 1e7, defaults.attack);
        d.release = within (w.release, 1e-3, 1e7, defaults.release);
        // nothing to glide from while the band is not following its level
        if (! detectorLive[i])
        {
            dynThresh[i] = d.thresh;
            dynRange[i] = d.range;
        }
        if (d.attack != attack || d.release != release)
            setRates (i);
    }
    dynamicsQuiet = false;
    controlIdle = settled();
}

void Engine::setTargets (const Bands& bands, double outputDb, bool bypass, int solo)
{
    soloBand = solo >= 0 && solo < numBands ? solo : -1;

    for (int i = 0; i < numBands; ++i)
    {
        const Band n = sanitised (bands[(size_t) i]);
        Band& c = current[(size_t) i];

        if (! n.used)
        {
            pending[i] = false;
            c.used = level[i] > 1e-4; // a removed band keeps its shape until it has faded out
        }
        else if (! c.used && level[i] < 1e-4)
        {
            // an idle, silent slot starts at its new settings without gliding from stale values
            setCurrent (i, n);
            for (auto& st : stages[i])
                st.z1 = st.z2 = 0.0;
            pending[i] = false;
        }
        else if (n.type == c.type && n.slope == c.slope && n.place == c.place)
        {
            pending[i] = false;
            c.used = true;
        }
        else
        {
            pending[i] = true;
        }

        Band& t = target[(size_t) i];
        if (n.freq != t.freq)
        {
            targetLogFreq[i] = std::log (n.freq);
            glidesSettled = false;
        }
        if (n.q != t.q)
        {
            targetLogQ[i] = std::log (n.q);
            glidesSettled = false;
        }
        if (n.gain != t.gain)
            glidesSettled = false;
        t = n;
    }

    outGainTarget = linearGain (outputDb);
    wetTarget = bypass ? 0.0 : 1.0;
    controlIdle = settled();
}

bool Engine::detectorsSteady() const
{
    // Dynamics switched on keep a detector running; only a glide of frequency or Q retunes it.
    for (int i = 0; i < numBands; ++i)
        if (detectorLive[i] &&
            (! dynamics[(size_t) i].on || logFreq[i] != targetLogFreq[i] || logQ[i] != targetLogQ[i]))
            return false;
    return true;
}

bool Engine::listenStale() const
{
    return soloBand >= 0 && ! (listenBand == soloBand && listenDesigned == current[(size_t) soloBand]);
}

bool Engine::settled() const
{
    for (int i = 0; i < numBands; ++i)
        if (glides (i) || needsDesign (i, soundingGain (i)) || ramps[i].running() || detectorLive[i] || detecting (i))
            return false;
    return ! listenStale() && ! soloSwapPending();
}

bool Engine::passesThrough() const
{
    if (! controlIdle || soloBand >= 0 || ! settledAt (soloMix, 0.0, smooth) || soloMix > silentLevel ||
        outGain != 1.0 || outGainTarget != 1.0 || wet != 1.0 || wetTarget != 1.0)
        return false;
    for (int i = 0; i < numBands; ++i)
    {
        if (pending[i] || ! settledAt (level[i], levelGoal (i), smooth) || ! silent (i))
            return false;
    }
    return true;
}

void Engine::process (float* const* channels, int numChannels, int numSamples, const float* const* key, int keyChannels)
{
    const bool stereo = numChannels >= 2;
    swapped = false;
    keyIn[0] = key != nullptr && keyChannels > 0 ? key[0] : nullptr;
    keyIn[1] = keyIn[0] != nullptr && keyChannels >= 2 ? key[1] : nullptr;
    keyStereo = keyIn[1] != nullptr;
    const auto inChunks = [&] (auto runChunk)
    {
        for (int done = 0; done < numSamples;)
        {
            // The updates on the grid within a chunk are all made before its bands run. A shape
            // swap inside it or a listen filter that follows a moving band would notice, so then
            // a chunk ends at the next update. A band whose sections change in number at an
            // update runs, over the chunk, the most it had, with identity where it had fewer.
            const bool across =
                controlIdle || (tick == 0 && soloBand < 0 &&
                                std::none_of (std::begin (pending), std::end (pending), [] (bool p) { return p; }));
            // A linear path takes its target only at its steps, so a chunk ends at each of them.
            const int length = std::min (
                {across ? maxChunk : grid - tick, numSamples - done, linear != nullptr ? linear->toStep() : maxChunk});
            runChunk (done, length);
            tick = (tick + length) % grid;
            done += length;
        }
    };
    if (linear != nullptr)
        inChunks ([&] (int offset, int length) { processLinearChunk (channels, stereo, offset, length); });
    // Every chunk would give back its input unchanged; only the update grid moves on.
    else if (passesThrough())
        tick = (tick + numSamples) % grid;
    else
        inChunks ([&] (int offset, int length) { processChunk (channels, stereo, offset, length); });

    bool retired = false;
    for (int i = 0; i < numBands; ++i)
        if (! target[(size_t) i].used && level[i] < 1e-4)
        {
            level[i] = 0.0;
            retired = std::exchange (current[(size_t) i].used, false) || retired;
        }
    // Settled stays settled through a block unless a band changed its shape or retired in it.
    if (! controlIdle || swapped || retired)
        controlIdle = settled();
}

// The detectors listen to the input before any band, or to the side-chain: a group for each.
// A mono signal feeds every placement.
void Engine::detect (const Pair* x, const Pair* key, bool stereo, int n, const Stretches& ahead)
{
    for (const Key source : {Key::input, Key::sideChain})
    {
        const bool twoChannels = source == Key::input ? stereo : keyStereo;
        Detector* group[numBands];
        Place places[numBands];
        int count = 0;
        for (int i = 0; i < numBands; ++i)
            if (detectorLive[i] && dynamics[(size_t) i].key == source)
            {
                group[count] = &detectors[i];
                places[count++] = twoChannels ? detectors[i].place : Place::left;
            }
        if (count > 0)
            orveq::detect (wide, group, places, count, source == Key::input ? x : key, n, ahead);
    }
}

const Pair* Engine::keyChunk (Pair* pairs, int offset, int n) const
{
    if (std::none_of (dynamics.begin(), dynamics.end(), [] (const Dynamics& d) { return d.key == Key::sideChain; }))
        return nullptr;
    if (keyIn[0] == nullptr)
        std::fill_n (pairs, n, Pair{});
    else
        toPairs (keyIn[0] + offset, keyStereo ? keyIn[1] + offset : nullptr, pairs, n);
    return pairs;
}

// A chunk of samples: first every control-rate update inside it, then each band over the whole
// chunk in turn, with the coefficients of each stretch between updates and the levels and mixes it
// would see sample by sample.
void Engine::processChunk (float* const* channels, bool stereo, int offset, int n)
{
    float* const left = channels[0] + offset;
    float* const right = stereo ? channels[1] + offset : nullptr;

    Pair x[maxChunk], y[maxChunk], k[maxChunk];
    toPairs (left, right, x, n);
    std::copy (x, x + n, y);
    const Stretches stretches = updateAcross (x, keyChunk (k, offset, n), stereo, n);
    runBands (y, stereo, n, stretches);
    letGo();
    finish (x, y, left, right, n);
}

// A section a band stops using is identity from that update on and rings out its state, two
// samples at most; only then does it stop running. Were it dropped at once, a chunk that starts
// at the update would lose its state where a longer one, whose updates all come before its
// samples, still runs it, and a section taken up again later would start from what it left.
void Engine::letGo()
{
    const auto quiet = [] (const Stage& s) { return s.z1 == 0.0 && s.z2 == 0.0; };
    for (int i = 0; i < numBands; ++i)
        while (chunkSections[i] > sectionCount[i] && quiet (stages[i][chunkSections[i] - 1]) &&
               quiet (stages[i][chunkSections[i] - 1 + maxSections]))
            --chunkSections[i];
}

// The updates on the grid inside the chunk, each followed by the detectors up to the next: the
// coefficients of every stretch but the last are noted, the last stay in the stages. Detectors
// that no update can start, stop or retune run over the whole chunk after its first update,
// noting their envelopes for the later ones.
Engine::Stretches Engine::updateAcross (const Pair* x, const Pair* key, bool stereo, int n)
{
    Stretches stretches, ahead;
    for (int i = 0; i < numBands; ++i)
        chunkSections[i] = std::max (chunkSections[i], sectionCount[i]);
    Pair envelopes[numBands];
    bool detectedAhead = false;
    for (int pos = 0; pos < n;)
    {
        if ((tick + pos) % grid == 0 && ! controlIdle)
        {
            if (pos > 0)
            {
                // stages a band stopped using are identity
                for (int i = 0; i < numBands; ++i)
                    for (int s = 0; s < chunkSections[i]; ++s)
                        stretchCoeffs[i][s][stretches.count - 1] = stages[i][s].coeff();
                stretches.starts[stretches.count++] = pos;
                if (detectedAhead)
                    for (int i = 0; i < numBands; ++i)
                        if (detectorLive[i])
                            detectors[i].envelope = detectors[i].marks[stretches.count - 2];
            }
            controlIdle = controlUpdate();
            // A matched band may gain sections at any update: they were identity before it.
            for (int i = 0; i < numBands; ++i)
                for (; chunkSections[i] < sectionCount[i]; ++chunkSections[i])
                    std::fill_n (stretchCoeffs[i][chunkSections[i]], stretches.count - 1, Coeff{});
            if (pos == 0 && tick == 0 && n > grid && ! controlIdle && detectorsSteady())
            {
                for (int at = grid; at < n; at += grid)
                    ahead.starts[ahead.count++] = at;
                detect (x, key, stereo, n, ahead);
                detectedAhead = true;
                for (int i = 0; i < numBands; ++i)
                    envelopes[i] = detectors[i].envelope;
            }
        }
        const int length = controlIdle ? n - pos : std::min (grid - (tick + pos) % grid, n - pos);
        // an idle control step follows no level
        if (! controlIdle && ! detectedAhead)
            detect (x + pos, key != nullptr ? key + pos : nullptr, stereo, length, {});
        pos += length;
    }
    if (detectedAhead)
        for (int i = 0; i < numBands; ++i)
            detectors[i].envelope = envelopes[i];
    return stretches;
}

// Bands that are fully present on both channels alike are plain sections in series and run as one
// cascade; the others each on their own, in order.
void Engine::runBands (Pair* y, bool stereo, int n, const Stretches& stretches)
{
    Queued queue[numBands * maxSections];
    int count = 0;
    for (int i = 0; i < numBands; ++i)
    {
        // A settled level: the band is either skipped or, fully present, a plain cascade.
        if (! pending[i] && settledAt (level[i], levelGoal (i), smooth))
        {
            if (silent (i))
                continue;
            if (level[i] >= fullLevel && (! stereo || current[(size_t) i].place == Place::stereo))
            {
                for (int s = 0; s < chunkSections[i]; ++s)
                    queue[count++] =
                        queued (stages[i][s], stereo ? &stages[i][s + maxSections] : nullptr, stretchCoeffs[i][s]);
                continue;
            }
        }
        runCascade (wide, y, n, queue, count, stretches);
        count = 0;
        runMixed (i, y, stereo, n, stretches);
    }
    runCascade (wide, y, n, queue, count, stretches);
}

int Engine::levelSchedule (int i, double* lam, int n)
{
    if (! pending[i])
    {
        schedule (lam, n, level[i], levelGoal (i), smooth);
        return -1;
    }
    const bool goalOn = levelGoal (i) == 1.0;
    int swapAt = -1;
    for (int k = 0; k < n; ++k)
    {
        lam[k] = level[i];
        if (swapAt < 0 && level[i] < 0.001)
            swapAt = k;
        level[i] += ((goalOn && swapAt >= 0 ? 1.0 : 0.0) - level[i]) * smooth;
    }
    return swapAt;
}

// A band mixed with the dry signal by its level sample by sample, or on one signal of the pair:
// its level's schedule, the shape swap it waits for, and each stretch with its coefficients.
void Engine::runMixed (int i, Pair* y, bool stereo, int n, const Stretches& stretches)
{
    // mono input: every band works on the single channel with its first half
    const auto place = [&] { return stereo ? current[(size_t) i].place : Place::left; };
    double lam[maxChunk];
    const int swapAt = levelSchedule (i, lam, n);

    const auto run = [&] (int m, int from, int to)
    {
        if (m > 0)
            forAudibleRuns (lam, from, to,
                            [&] (int s, int e) { applyBand (wide, stages[i], m, place(), y + s, lam + s, e - s); });
    };
    const int m = chunkSections[i];
    if (swapAt >= 0)
    {
        run (m, 0, swapAt + 1);
        swapShape (i);
        run (sectionCount[i], swapAt + 1, n);
    }
    else if (stretches.count == 1)
    {
        run (m, 0, n);
    }
    else
    {
        // each stretch with its coefficients, and the stages left with the last ones
        Coeff last[maxSections];
        for (int s = 0; s < m; ++s)
            last[s] = stages[i][s].coeff();
        for (int e = 0; e < stretches.count; ++e)
        {
            for (int s = 0; s < m; ++s)
            {
                const Coeff& c = e + 1 < stretches.count ? stretchCoeffs[i][s][e] : last[s];
                stages[i][s].set (c);
            }
            run (m, stretches.starts[e], e + 1 < stretches.count ? stretches.starts[e + 1] : n);
        }
    }
}

// The solo's listen filter mixed in, then the output.
void Engine::finish (const Pair* x, Pair* y, float* left, float* right, int n)
{
    const double soloGoal = soloBand >= 0 ? 1.0 : 0.0;
    if (! settledAt (soloMix, soloGoal, smooth) || soloMix > silentLevel)
    {
        double mixes[maxChunk];
        schedule (mixes, n, soloMix, soloGoal, smooth);
        forAudibleRuns (mixes, 0, n,
                        [&] (int s, int e)
                        {
                            // the listen filter works on the unprocessed input
                            Pair t[maxChunk];
                            std::copy (x + s, x + e, t);
                            Queued listen = queued (soloStages[0], right != nullptr ? &soloStages[1] : nullptr);
                            runCascade (wide, t, e - s, &listen, 1);
                            for (int k = s; k < e; ++k)
                                y[k] += (t[k - s] - y[k]) * mixes[k];
                        });
    }

    emit (x, y, left, right, n);
}

// The output gain and the bypass mix against the dry signal, into the channels. Settled mixes and
// gains are constants: no schedule is written for them.
void Engine::emit (const Pair* x, const Pair* y, float* left, float* right, int n)
{
    const auto emitWith = [&] (auto gainAt, auto wetAt)
    {
        for (int k = 0; k < n; ++k)
        {
            const Pair out = withinFloat (x[k] + (y[k] * gainAt (k) - x[k]) * wetAt (k));
            left[k] = (float) out[0];
            if (right != nullptr)
                right[k] = (float) out[1];
        }
    };
    if (settledAt (outGain, outGainTarget, smooth) && settledAt (wet, wetTarget, smooth))
        emitWith ([g = outGain] (int) { return g; }, [w = wet] (int) { return w; });
    else
    {
        double gains[maxChunk], wets[maxChunk];
        schedule (gains, n, outGain, outGainTarget, smooth);
        schedule (wets, n, wet, wetTarget, smooth);
        emitWith ([&] (int k) { return gains[k]; }, [&] (int k) { return wets[k]; });
    }
}
} // namespace orveq
