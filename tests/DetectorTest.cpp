#include "dsp/Detector.h"

#include "WideLanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace orveq;

namespace
{
// Six detectors on bands of every placement, each tuned as the engine tunes it.
std::array<Detector, 6> someDetectors()
{
    const Place places[]{Place::stereo, Place::mid, Place::left, Place::stereo, Place::side, Place::right};
    std::array<Detector, 6> detectors;
    for (size_t i = 0; i < detectors.size(); ++i)
    {
        const Band band{.freq = 80.0 * std::pow (2.2, (double) i), .q = 0.7 + 0.4 * (double) i, .place = places[i]};
        const Coeff c = listenFilter (band, 48000.0);
        Detector& d = detectors[i];
        d.b0 = c.b0;
        d.a1 = c.a1;
        d.a2 = c.a2;
        d.meanK = 0.01 * (double) (i + 1);
        d.attack = 0.002 * (double) (i + 1);
        d.release = 0.0005 * (double) (i + 1);
        d.place = places[i];
        d.envelope = d.rise = d.mean = Pair{1e-3, 2e-3};
    }
    return detectors;
}

bool sameDetector (const Detector& a, const Detector& b)
{
    const auto same = [] (Pair x, Pair y) { return x[0] == y[0] && x[1] == y[1]; };
    for (int m = 0; m < Detector::maxMarks; ++m)
        if (! same (a.marks[m], b.marks[m]))
            return false;
    return same (a.z1, b.z1) && same (a.z2, b.z2) && same (a.rise, b.rise) && same (a.mean, b.mean) &&
           same (a.envelope, b.envelope);
}
} // namespace

// Detectors run side by side in one call give what each gives alone: a group of six in the
// portable form equals six runs of one; with four-lane vectors, which fuse their multiply-adds, a
// group of four equals two groups of two. Marks for the updates ahead are noted alike.
TEST (Detectors, AGroupEqualsItsDetectorsRunAlone)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<Pair> x (maxChunk);
    for (auto& v : x)
        v = Pair{noise (random), noise (random)};
    Stretches ahead;
    for (int at = updateGrid; at < maxChunk; at += updateGrid)
        ahead.starts[ahead.count++] = at;

    for (const bool wide : {false, true})
        for (const Stretches& marks : {Stretches{}, ahead})
        {
            SCOPED_TRACE (std::string (wide ? "wide" : "portable") + (marks.count > 1 ? ", ahead" : ""));
            auto together = someDetectors(), apart = someDetectors();
            const int count = wide ? 4 : 6, step = wide ? 2 : 1;
            Detector* group[6];
            Place places[6];
            for (int i = 0; i < count; ++i)
            {
                group[i] = &together[(size_t) i];
                places[i] = together[(size_t) i].place;
            }
            for (int block = 0; block < 3; ++block)
            {
                detect (wideAsAsked (wide), group, places, count, x.data(), maxChunk, marks);
                for (int i = 0; i < count; i += step)
                {
                    Detector* alone[2]{&apart[(size_t) i], &apart[(size_t) i + 1]};
                    detect (wideAsAsked (wide), alone, places + i, step, x.data(), maxChunk, marks);
                }
            }
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE (sameDetector (together[(size_t) i], apart[(size_t) i])) << i;
            EXPECT_NE (together[0].envelope[0], 1e-3); // the input reached them
        }
}
