#include "Engine.h"

#include "BellDesigns.h"
#include "BellFit.h"
#include "Glides.h"
#include "MatchedDesign.h"
#include "Vectors.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

// The engine's control-rate step: glides, detectors started and stopped, gain offsets from their
// levels, and the redesigns all of it needs.
namespace orveq
{
void Engine::setRates (int i)
{
    // a step of the squared level reaches 1 - 1/e of its change in the given time
    detectors[i].attack = 1.0 - std::exp (-1000.0 / (dynamics[(size_t) i].attack * sampleRate));
    detectors[i].release = 1.0 - std::exp (-1000.0 / (dynamics[(size_t) i].release * sampleRate));
}

bool Engine::controlUpdate()
{
    bool gliding = false;
    int followed[numBands];
    int following = 0;
    if (! dynamicsQuiet)
    {
        for (int i = 0; i < numBands; ++i)
        {
            if (detectorLive[i])
            {
                for (const auto& [value, goal] : {std::pair{&dynThresh[i], dynamics[(size_t) i].thresh},
                                                  std::pair{&dynRange[i], dynamics[(size_t) i].range},
                                                  std::pair{&dynMix[i], dynamics[(size_t) i].on ? 1.0 : 0.0}})
                    gliding = glideStep (*value, goal, glideK) || gliding;
            }
            if (followLevel (i))
                followed[following++] = i;
        }
        // with no detector left running, only dynamics switched on or still fading start one
        dynamicsQuiet = following == 0 &&
                        std::none_of (std::begin (dynMix), std::end (dynMix), [] (double m) { return m > 0.0; }) &&
                        std::none_of (dynamics.begin(), dynamics.end(), [] (const Dynamics& d) { return d.on; });
    }
    if (! glidesSettled)
    {
        glidesSettled =
            ! glideBands (wide, current.data(), target.data(), logFreq, logQ, targetLogFreq, targetLogQ, glideK);
        gliding = gliding || ! glidesSettled;
    }

    // the live bands' levels in dB, their logarithms taken two at a time
    double powers[numBands + 1];
    for (int k = 0; k < following; ++k)
    {
        const Detector& d = detectors[followed[k]];
        powers[k] = std::max ({d.envelope[0], d.envelope[1], 1e-30});
    }
    powers[following] = 1.0;
    for (int k = 0; k < following; k += 2)
    {
        const Pair levels = logPair (Pair{powers[k], powers[k + 1]}) * (10.0 / std::numbers::ln10);
        for (int lane = 0; lane < 2 && k + lane < following; ++lane)
        {
            const int i = followed[k + lane];
            dynOffset[i] = hasGain (current[(size_t) i].type)
                               ? dynMix[i] * gainOffset (levels[lane] - dynThresh[i], dynRange[i])
                               : 0.0;
        }
    }
    update();
    // Every design is current now, as settled() would find it after a full check.
    return ! gliding && following == 0 && ! soloSwapPending() && ! ramping();
}

inline bool Engine::followLevel (int i)
{
    if (! detecting (i))
    {
        if (detectorLive[i])
        {
            detectorLive[i] = false;
            dynMix[i] = 0.0;
            dynOffset[i] = 0.0;
        }
        return false;
    }
    Detector& d = detectors[i];
    if (! detectorLive[i])
    {
        detectorLive[i] = true;
        detectorValid[i] = false;
        d.z1 = d.z2 = d.rise = d.mean = d.envelope = Pair{};
    }
    const Place place = current[(size_t) i].place;
    // a band leaving both channels for one stops counting the second
    if (place != Place::stereo && d.place == Place::stereo)
        d.rise[1] = d.mean[1] = d.envelope[1] = 0.0;
    d.place = place;
    return true;
}

bool Engine::ramping() const
{
    return std::any_of (std::begin (ramps), std::end (ramps), [] (const Ramp& r) { return r.running(); });
}

inline bool Engine::ramped (int i) const
{
    const Band& c = current[(size_t) i];
    return matched && c.used && (c.type != Type::bell || matchedBells != nullptr) && ! followsLevel (i);
}

inline void Engine::rampBand (int i)
{
    Ramp& r = ramps[i];
    if (r.headsFor (target[(size_t) i]) && r.step + 1 < rampUpdates)
    {
        // straight into the stages: the band's count is the ramp's from its start to its last step
        ++r.step;
        for (int k = 0; k < r.count; ++k)
            stages[i][k].set (r.by[(size_t) k] + stages[i][k].coeff());
        sectionCount[i] = r.count;
        return;
    }
    turnRamp (i);
}

void Engine::turnRamp (int i)
{
    Ramp& r = ramps[i];
    const Band &c = current[(size_t) i], &t = target[(size_t) i];
    if (r.headsFor (t))
    {
        // the ramp's end
        r.step = rampUpdates;
        setSections (i, c.gain, r.to.data(), r.toCount);
        if (r.settles || glides (i))
            return;
    }
    if (! glides (i) && ! designValid[i])
    {
        // nothing sounds yet to move from: the steady design at once
        redesign (i, {});
        return;
    }
    // from here to where the glide will be when the ramp ends, or to the steady design
    r.settles = ! glides (i);
    const double logFreqAhead = targetLogFreq[i] + (logFreq[i] - targetLogFreq[i]) * rampShare;
    const double logQAhead = targetLogQ[i] + (logQ[i] - targetLogQ[i]) * rampShare;
    const double gainAhead = t.gain + (c.gain - t.gain) * rampShare;
    if (c.type == Type::bell)
        r.toCount = r.settles ? steadyBell (*matchedBells, c.freq, c.q, c.gain, r.to.data())
                              : matchedBells->designLogs (logFreqAhead, logQAhead, gainAhead, r.to.data());
    else
    {
        Band ahead = c;
        if (! r.settles)
            ahead.freq = std::exp (logFreqAhead), ahead.q = std::exp (logQAhead), ahead.gain = gainAhead;
        const MatchedSections s = matchedDesign (ahead, sampleRate);
        r.toCount = std::min (s.count, Ramp::most);
        std::copy_n (s.coeffs.begin(), r.toCount, r.to.begin());
    }
    r.count = std::max (sectionCount[i], r.toCount);
    for (int k = 0; k < r.count; ++k)
    {
        if (k >= r.toCount)
            r.to[(size_t) k] = {};
        r.by[(size_t) k] = step (stages[i][k].coeff(), r.to[(size_t) k], 1.0 / rampUpdates);
    }
    r.freq = t.freq, r.q = t.q, r.gain = t.gain;
    r.step = 0;
    rampBand (i);
}

void Engine::redesign (int i, const DesignTerms& terms)
{
    ramps[i].step = rampUpdates;
    const Band heard = sounding (i);
    if (matched && heard.used && heard.type == Type::bell && matchedBells != nullptr)
    {
        // a dynamic or gliding band's design moves at every update
        Coeff coeffs[Ramp::most];
        const bool still = ! followsLevel (i) && ! glides (i);
        setSections (i, heard.gain, coeffs,
                     still ? steadyBell (*matchedBells, heard.freq, heard.q, heard.gain, coeffs)
                           : matchedBells->design (heard.freq, heard.q, heard.gain, coeffs));
        return;
    }
    if (matched)
    {
        const MatchedSections s = matchedDesign (heard, sampleRate);
        setSections (i, heard.gain, s.coeffs.data(), std::min (s.count, maxSections));
        return;
    }
    const Sections s = design (heard, terms);
    setSections (i, heard.gain, s.coeffs.data(), s.count);
}

void Engine::setMatched (bool on)
{
    if (on == matched)
        return;
    matched = on;
    std::fill (std::begin (designValid), std::end (designValid), false);
    std::fill (std::begin (ramps), std::end (ramps), Ramp{});
    controlIdle = false;
}

inline void Engine::setSections (int i, double heardGain, const Coeff* coeffs, int count)
{
    for (int k = 0; k < count; ++k)
        stages[i][k].set (coeffs[k]);
    // stages beyond both the old and the new count are identity already
    for (int k = count; k < sectionCount[i]; ++k)
        stages[i][k].set ({});
    sectionCount[i] = count;
    designed[i] = current[(size_t) i];
    designed[i].gain = heardGain;
    designValid[i] = true;
}

void Engine::update()
{
    // Every band whose sections, detector or listen filter is out of date, each once. A band is
    // heard as it is now with its dynamic offset on its gain. Bells, the common shape, are designed
    // together in one pass. For the other bands, the sines and cosines of those whose frequency
    // moved and the gains of all are computed together; a dynamic band's gain moves far more often
    // than its frequency.
    const bool listen = listenStale();
    const int listenSlot = listen ? soloBand : -1;
    const double toAngle = 2 * std::numbers::pi / sampleRate;
    double heardGain[numBands];
    bool redesigns[numBands], stale[numBands];
    Bells bells;
    int bellSlots[numBands];
    int others[numBands];
    int otherCount = 0;
    int angles[numBands];
    Lanes w, sines, cosines, gains;
    int moved = 0;
    for (int i = 0; i < numBands; ++i)
    {
        heardGain[i] = soundingGain (i);
        // a running ramp ends in a design of its own
        redesigns[i] = ramps[i].running() || needsDesign (i, heardGain[i]);
        stale[i] = detectorStale (i);
        const bool listening = i == listenSlot;
        if (! redesigns[i] && ! stale[i] && ! listening)
            continue;
        if (! stale[i] && ! listening && ramped (i))
        {
            rampBand (i);
            continue;
        }
        const Band& c = current[(size_t) i];
        if (redesigns[i] && ! stale[i] && ! listening && c.used && c.type == Type::bell && ! matched)
        {
            const int b = bells.count++;
            bellSlots[b] = i;
            bells.freq[b] = c.freq;
            bells.q[b] = c.q;
            bells.gain[b] = heardGain[i];
            bells.turned = bells.turned || c.freq != angle[i].freq;
            continue;
        }
        w[moved] = designFreq (c.freq, sampleRate) * toAngle;
        if (c.freq != angle[i].freq)
            angles[moved++] = i;
        gains[otherCount] = gainExponent (heardGain[i]);
        others[otherCount++] = i;
    }
    if (bells.count == 0 && otherCount == 0)
        return;

    if (! bells.turned)
        for (int b = 0; b < bells.count; ++b)
        {
            bells.sinW[b] = angle[bellSlots[b]].sinW;
            bells.cosW[b] = angle[bellSlots[b]].cosW;
        }
    designBells (
        wide, bells, sampleRate,
        [&](int b, const Coeff& coeff, double angleW, double sinW, double cosW) __attribute__ ((always_inline)) {
            const int i = bellSlots[b];
            if (bells.turned)
                angle[i] = {current[(size_t) i].freq, angleW, sinW, cosW};
            setSections (i, heardGain[i], &coeff, 1);
        });
    if (otherCount == 0)
        return;

    padLanes (w, moved);
    padLanes (gains, otherCount);
    sinCosEach (wide, w, sines, cosines, moved);
    for (int k = 0; k < moved; ++k)
        angle[angles[k]] = {current[(size_t) angles[k]].freq, w[k], sines[k], cosines[k]};
    expEach (wide, gains, otherCount);

    for (int k = 0; k < otherCount; ++k)
    {
        const int i = others[k];
        designOther (i, {angle[i].sinW, angle[i].cosW, gains[k]}, redesigns[i], stale[i], i == listenSlot);
    }
}

void Engine::designOther (int i, const DesignTerms& terms, bool sections, bool detector, bool listening)
{
    const Band& c = current[(size_t) i];
    // the detector and the listen filter are the same band-pass
    const Coeff lf = detector || listening ? listenFilter (c, terms) : Coeff{};
    if (detector)
    {
        Detector& d = detectors[i];
        d.b0 = lf.b0;
        d.a1 = lf.a1;
        d.a2 = lf.a2;
        d.meanK = 1.0 - std::exp (-angle[i].w / (4 * std::numbers::pi)); // two periods
        detectorDesigned[i] = c;
        detectorValid[i] = true;
    }
    if (listening)
    {
        soloStages[0].set (lf);
        listenBand = soloBand;
        listenDesigned = c;
    }
    if (sections)
        redesign (i, terms);
}

void Engine::swapShape (int i)
{
    Band& c = current[(size_t) i];
    const Band& t = target[(size_t) i];
    c.type = t.type;
    c.slope = t.slope;
    c.place = t.place;
    c.used = true;
    for (auto& st : stages[i])
        st.z1 = st.z2 = 0.0;
    pending[i] = false;
    swapped = true;
    redesign (i, designTerms (sounding (i), sampleRate));
}

inline Band Engine::sounding (int i) const
{
    Band b = current[(size_t) i];
    b.gain = soundingGain (i);
    return b;
}

inline bool Engine::detectorStale (int i) const
{
    const Band &c = current[(size_t) i], &d = detectorDesigned[i];
    return detectorLive[i] && (! detectorValid[i] || c.freq != d.freq || c.q != d.q || c.type != d.type);
}
} // namespace orveq
