#pragma once

#include "Band.h"
#include "Cascade.h"
#include "Design.h"
#include "Detector.h"
#include "LinearPath.h"
#include "MatchedDesign.h"
#include "Pair.h"
#include "Ramp.h"

#include <memory>

namespace orveq
{

// Twelve-band equaliser for one or two channels, processed in place on the audio thread.
// Frequency, gain and Q glide every 16 samples; bands fade in and out; shape, slope and
// placement changes wait for silence. A dynamic band's gain follows the level of its range of
// the input or of the side-chain, taken every 16 samples. Nothing here allocates or locks.
class Engine
{
public:
    static constexpr int grid = updateGrid;
    static constexpr int maxChunk = orveq::maxChunk;
    using Stretches = orveq::Stretches;

    // Without `allowWide` the engine keeps to two-lane vectors even where the machine has AVX;
    // static bands sound the same bit for bit either way.
    explicit Engine (bool allowWide = true);

    void prepare (double sampleRate, const Bands& bands, double outputDb, bool bypass);
    void setTargets (const Bands& bands, double outputDb, bool bypass, int solo);
    // Kept across prepare(), which starts at them with nothing to glide.
    void setDynamics (const DynamicsSet& dynamics);
    // `key`, the side-chain's block (one or two channels of numSamples), is what bands keyed to
    // it listen to; without one they hear silence.
    void process (float* const* channels, int numChannels, int numSamples, const float* const* key = nullptr,
                  int keyChannels = 0);

    // Runs the bands as linear-phase kernels through `path`, or, with null, as the section
    // cascade. The path is the caller's, set between blocks; the output is delayed by its latency.
    void setLinear (LinearPath* path) { linear = path; }
    // The same, from silence, for one channel or two: with `atOnce` the kernels of the bands as
    // they sound now made before the first sample (a fraction of a millisecond to a few at 192
    // kHz), else built over the next steps and faded in, as for a change (LinearPath::start). With
    // null after a path, the sections start again from silence.
    void startLinear (LinearPath* path, bool stereo, bool atOnce);
    // Designs the bands' sections to follow their analog prototypes up to 20 kHz (MatchedDesign.h)
    // instead of as their bilinear images. Takes effect at the next control-rate update.
    void setMatched (bool on);
    bool isMatched() const { return matched; }

    // Redesigns the bands and the listen filter from `current`; only what changed is recomputed.
    void update();

    const Band& currentBand (int slot) const { return current[(size_t) slot]; }
    double bandLevel (int slot) const { return level[slot]; }
    bool isPending (int slot) const { return pending[slot]; }
    int sections (int slot) const { return sectionCount[slot]; }
    double soloLevel() const { return soloMix; }
    // The dynamic gain offset in dB the band sounds with now; 0 for a static band.
    double liveOffset (int slot) const { return dynOffset[slot]; }

private:
    // One step of every glide and the redesigns it needs; returns whether all is settled after it.
    bool controlUpdate();
    // Designs a band's sections for its settings as heard, from their design terms.
    void redesign (int slot, const DesignTerms& terms);
    // What update() designs of a band other than a bell: its sections, its detector, the listen filter.
    void designOther (int slot, const DesignTerms& terms, bool sections, bool detector, bool listening);
    // Takes the `count` sections designed for the band as heard with `heardGain`; the stages past
    // them become identity.
    inline void setSections (int slot, double heardGain, const Coeff* coeffs, int count);
    // Whether a band's sections follow its glide on a ramp (Ramp.h): a matched band, not dynamic.
    inline bool ramped (int slot) const;
    // A ramped band's sections at this update: a step on its ramp, a new ramp, or its design.
    inline void rampBand (int slot);
    // Its ramp's end, or a new one.
    void turnRamp (int slot);
    // Whether a band's frequency, Q or gain is still on its way to its target.
    inline bool glides (int slot) const;
    // Whether a band's gain follows its level now: its detector runs or its offset is still on.
    bool followsLevel (int slot) const { return dynOffset[slot] != 0.0 || detectorLive[slot]; }
    bool ramping() const;
    void swapShape (int slot);
    void setCurrent (int slot, const Band& band);
    // The glides' share per update at the rate, and what a ramp leaves of them.
    void setGlideRate();
    void startAt (const Bands& bands);
    // Whether the band's sections were designed from other settings than its own as heard with `heardGain`.
    inline bool needsDesign (int slot, double heardGain) const;
    // The band as it is designed: its current settings with the dynamic offset on its gain.
    inline Band sounding (int slot) const;
    // Its gain alone.
    inline double soundingGain (int slot) const;
    // Whether a band's detector should run: in use, and dynamic or fading out of it.
    inline bool detecting (int slot) const;
    inline bool detectorStale (int slot) const;
    // A band's per-sample attack and release shares, from its times and the rate.
    void setRates (int slot);
    // Starts or stops a band's detector at a control-rate step; returns whether it runs.
    inline bool followLevel (int slot);
    bool listenStale() const;
    // A shape swap changes a band in the middle of a chunk. The band redesigns itself, but the
    // listen filter follows only at the next update, so a soloed band waiting to swap keeps the grid.
    bool soloSwapPending() const { return soloBand >= 0 && pending[soloBand]; }
    // A band no sample hears: without sections, or at the silent level.
    bool silent (int slot) const { return sectionCount[slot] == 0 || level[slot] <= silentLevel; }
    // The level a band fades toward: 1 while it is in use and on, else 0.
    double levelGoal (int slot) const { return target[(size_t) slot].used && target[(size_t) slot].on ? 1.0 : 0.0; }
    void processChunk (float* const* channels, bool stereo, int offset, int length);
    // The chunk's control-rate updates and its detectors; returns where its coefficients change.
    Stretches updateAcross (const Pair* x, const Pair* key, bool stereo, int n);
    // The side-chain's samples of a chunk as pairs for the bands keyed to it, silence without a
    // side-chain; null when no band is keyed to it.
    const Pair* keyChunk (Pair* pairs, int offset, int n) const;
    void runBands (Pair* y, bool stereo, int n, const Stretches& stretches);
    // Stops running the sections past a band's count once their states have rung out.
    void letGo();
    void runMixed (int slot, Pair* y, bool stereo, int n, const Stretches& stretches);
    void finish (const Pair* x, Pair* y, float* left, float* right, int n);
    void emit (const Pair* x, const Pair* y, float* left, float* right, int n);
    // A band's level over n samples; for a band waiting to swap its shape, where it swaps (-1: not yet).
    int levelSchedule (int slot, double* lam, int n);
    void processLinearChunk (float* const* channels, bool stereo, int offset, int length);
    // The linear path's target: the bands as they sound now.
    void aimLinear (bool stereo);
    // The live detectors over n samples of the input or the side-chain; with `ahead`, noting their
    // envelopes where the updates at `starts` will read them.
    void detect (const Pair* x, const Pair* key, bool stereo, int n, const Stretches& ahead);
    // Whether no update inside a chunk can start, stop or retune a live detector.
    bool detectorsSteady() const;
    bool settled() const;
    // No band, listen filter, gain or bypass mix would change a sample, now or during the block.
    bool passesThrough() const;

    // A band's sections: the first maxSections hold their coefficients and the first channel's
    // states, the rest the second channel's states only.
    Stage stages[numBands][2 * maxSections];
    int sectionCount[numBands]{};
    // The sections each band runs in the chunk being processed: its most at any of its updates,
    // and any past them still ringing out.
    int chunkSections[numBands]{};
    Stage soloStages[2]; // the coefficients in the first
    Bands current;
    Bands target;
    double sampleRate = 48000.0;
    double outGain = 1.0;
    double outGainTarget = 1.0;
    double wet = 1.0;
    double wetTarget = 1.0;
    double smooth = 0.002;
    double soloMix = 0.0;
    int tick = 0;
    int soloBand = -1;
    bool pending[numBands]{};
    double level[numBands]{};

    // Frequency and Q glide geometrically, so they are kept as logarithms too.
    double logFreq[numBands]{}, logQ[numBands]{};
    double targetLogFreq[numBands]{}, targetLogQ[numBands]{};
    double glideK = 0.0;
    // Every band's frequency, Q and gain is at its target: set by a glide step that finds so,
    // cleared by a new target.
    bool glidesSettled = true;

    // What each band and the listen filter were last designed from; a redesign is skipped while unchanged.
    Band designed[numBands];
    bool designValid[numBands]{};
    Band listenDesigned;
    // The angle of each band's design frequency with its sine and cosine, as last worked out from
    // its frequency at the rate prepared.
    struct Angle
    {
        double freq = -1.0, w = 0.0, sinW = 0.0, cosW = 1.0;
    };
    Angle angle[numBands];
    int listenBand = -1;
    bool controlIdle = false; // no glide running and every design up to date
    bool swapped = false;     // a band changed its shape in the block being processed
    bool wide = false;        // AVX and FMA: four-lane vectors for cascades, control values and detectors
    bool matched = false;
    std::shared_ptr<const MatchedBells> matchedBells; // the prepared rate's, for bells in glides
    Ramp ramps[numBands];
    double rampShare = 1.0; // of a glide's distance left after a ramp's updates
    LinearPath* linear = nullptr;
    // The side-chain's block being processed.
    const float* keyIn[2]{};
    bool keyStereo = false;

    // Dynamics: what was asked, the threshold, range and share of the offset as they glide, the
    // detectors, and the offset in use.
    DynamicsSet dynamics{};
    double dynThresh[numBands]{}, dynRange[numBands]{}, dynMix[numBands]{};
    bool detectorLive[numBands]{};
    // No detector runs and none may start: set by a control step that finds so, cleared by any
    // change of the dynamics.
    bool dynamicsQuiet = false;
    bool detectorValid[numBands]{};
    Detector detectors[numBands];
    Band detectorDesigned[numBands];
    double dynOffset[numBands]{};

    // Each band's coefficients in the stretches of a chunk before its last.
    Coeff stretchCoeffs[numBands][maxSections][Stretches::most - 1];
};

// Used by the control step and by settled(), in two files, and on the control step's hot path.
inline bool Engine::needsDesign (int i, double heardGain) const
{
    // a dynamic band's gain moves at almost every step, so it is compared first
    if (! designValid[i] || designed[i].gain != heardGain)
        return true;
    Band heard = current[(size_t) i];
    heard.gain = heardGain;
    return ! (designed[i] == heard);
}

inline bool Engine::glides (int i) const
{
    return logFreq[i] != targetLogFreq[i] || logQ[i] != targetLogQ[i] ||
           current[(size_t) i].gain != target[(size_t) i].gain;
}

inline double Engine::soundingGain (int i) const
{
    const Band& b = current[(size_t) i];
    return dynOffset[i] != 0.0 && hasGain (b.type) ? b.gain + dynOffset[i] : b.gain;
}

inline bool Engine::detecting (int i) const
{
    return current[(size_t) i].used && (dynamics[(size_t) i].on || dynMix[i] > 0.0);
}

} // namespace orveq
