#include "Engine.h"
#include "Glides.h"

namespace orveq
{
void Engine::startLinear (LinearPath* path, bool stereo, bool atOnce)
{
    // the sections have not run since the path took over: they start again from silence
    if (path == nullptr && linear != nullptr)
        for (auto& band : stages)
            for (auto& st : band)
                st.z1 = st.z2 = 0.0;
    linear = path;
    if (path == nullptr)
        return;
    aimLinear (stereo);
    if (atOnce)
        path->reset();
    else
        path->start();
}

void Engine::aimLinear (bool stereo)
{
    Bands bands;
    std::array<double, numBands> levels;
    for (int i = 0; i < numBands; ++i)
    {
        bands[(size_t) i] = current[(size_t) i];
        bands[(size_t) i].gain = soundingGain (i);
        levels[(size_t) i] = level[i];
    }
    linear->setTarget (bands, levels, stereo, soloBand >= 0 ? soloBand : listenBand, soloMix);
}

// A chunk through the linear-phase path: the control-rate updates and the detectors as for the
// cascade; each band's level over the chunk, a shape swapped once its band is silent; the kernels'
// target from the bands as they sound at the chunk's end; then the output against the input
// delayed as the path delays it.
void Engine::processLinearChunk (float* const* channels, bool stereo, int offset, int n)
{
    float* const left = channels[0] + offset;
    float* const right = stereo ? channels[1] + offset : nullptr;
    Pair x[maxChunk], y[maxChunk], k[maxChunk];
    // an idle control step reads no input
    const Pair* key = nullptr;
    if (! controlIdle)
    {
        toPairs (left, right, x, n);
        key = keyChunk (k, offset, n);
    }
    updateAcross (x, key, stereo, n);

    double scratch[maxChunk];
    for (int i = 0; i < numBands; ++i)
        if ((pending[i] || ! settledAt (level[i], levelGoal (i), smooth)) && levelSchedule (i, scratch, n) >= 0)
            swapShape (i);
    if (const double soloGoal = soloBand >= 0 ? 1.0 : 0.0; ! settledAt (soloMix, soloGoal, smooth))
        schedule (scratch, n, soloMix, soloGoal, smooth);
    aimLinear (stereo);

    float dryLeft[maxChunk], dryRight[maxChunk];
    float* io[]{left, right};
    float* dry[]{dryLeft, dryRight};
    linear->process (io, dry, stereo ? 2 : 1, n);
    toPairs (dryLeft, stereo ? dryRight : nullptr, x, n);
    toPairs (left, right, y, n);
    emit (x, y, left, right, n);
}
} // namespace orveq
