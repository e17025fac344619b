#pragma once

#include "Design.h"
#include "Vectors.h"

#include <numbers>

namespace orveq
{
// Bells, a lane each, designed from their frequency, Q and gain in dB as heard, clamped as design()
// clamps them. Their angles and its sines and cosines are worked out only when `turned`; else the
// sines and cosines are the ones given. Each bell's section goes to emit (bell, section, angle,
// sine, cosine) straight from the registers. The control step's, on the audio thread.
struct Bells
{
    Lanes freq, q, gain, sinW, cosW;
    int count = 0;
    bool turned = false;
};

template <class Emit> inline void designBells (bool wide, Bells& b, double sampleRate, Emit&& emit)
{
    if (b.count % widest != 0)
        for (double* v : {b.freq, b.q, b.gain, b.sinW, b.cosW})
            padLanes (v, b.count);
    const double toAngle = 2 * std::numbers::pi / sampleRate;
    inVectors (
        wide, [&]<class V>() __attribute__ ((always_inline)) {
            for (int k = 0; k < b.count; k += lanes<V>)
            {
                V w{}, sinW, cosW;
                if (b.turned)
                {
                    w = designFreq (load<V> (b.freq + k), sampleRate) * toAngle;
                    sinCosLanes (w, sinW, cosW);
                }
                else
                {
                    sinW = load<V> (b.sinW + k);
                    cosW = load<V> (b.cosW + k);
                }
                V A = gainExponent (load<V> (b.gain + k));
                expLanes (A);
                V out[5];
                bellSection (designQ (load<V> (b.q + k)), sinW, cosW, A, out);
#pragma GCC unroll 4
                for (int l = 0; l < lanes<V>; ++l)
                    if (k + l < b.count)
                        emit (k + l, Coeff{out[0][l], out[1][l], out[2][l], out[3][l], out[4][l]}, w[l], sinW[l],
                              cosW[l]);
            }
        });
}
} // namespace orveq
