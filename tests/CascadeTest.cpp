#include "dsp/Cascade.h"

#include "WideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace orveq;

namespace
{
// Sections of real designs: bells, shelves and cuts at spread frequencies.
std::vector<Coeff> someSections (int count, double shift)
{
    const Type types[]{Type::bell, Type::lowShelf, Type::highCut, Type::bell, Type::highShelf, Type::lowCut};
    std::vector<Coeff> sections;
    for (int j = 0; j < count; ++j)
    {
        const Band band{
            .freq = 60.0 * std::pow (1.9, j) * shift, .gain = 9.0 - 2.0 * j, .q = 0.5 + 0.3 * j, .type = types[j % 6]};
        sections.push_back (design (band, 48000.0).coeffs[0]);
    }
    return sections;
}

double flushed (double z)
{
    return std::abs (z) >= 1e-25 && std::isfinite (z) ? z : 0.0;
}

struct Case
{
    int count;
    bool wide;
    std::vector<int> starts; // stretches after the first
};

class CascadeCases : public ::testing::TestWithParam<Case>
{
};
} // namespace

// However the runner groups the sections into wavefronts, two to a vector or not, and however the
// chunk is cut into stretches, it gives what running each section over the whole chunk in turn
// gives, bit for bit, and leaves the same states.
TEST_P (CascadeCases, EqualsTheSectionsRunOneByOne)
{
    const auto& c = GetParam();
    constexpr int n = maxChunk;
    const auto late = someSections (c.count, 1.0), early = someSections (c.count, 1.3);
    std::vector<Coeff> earlyPerStretch; // section j's coefficients in stretch e, for every stretch but the last
    Stretches stretches;
    for (int start : c.starts)
        stretches.starts[stretches.count++] = start;
    std::vector<Coeff> table ((size_t) (c.count * (Stretches::most - 1)));
    for (int j = 0; j < c.count; ++j)
        for (int e = 0; e + 1 < stretches.count; ++e)
            table[(size_t) (j * (Stretches::most - 1) + e)] = e % 2 == 0 ? early[(size_t) j] : late[(size_t) j];

    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<Stage> first ((size_t) c.count), second ((size_t) c.count);
    std::vector<Pair> buf (n), expected (n);
    for (int k = 0; k < n; ++k)
        buf[(size_t) k] = expected[(size_t) k] = Pair{noise (random), noise (random)};
    std::vector<Queued> queue;
    for (int j = 0; j < c.count; ++j)
    {
        first[(size_t) j].set (late[(size_t) j]);
        first[(size_t) j].z1 = noise (random) * 0.01;
        second[(size_t) j].z2 = noise (random) * 0.01;
        queue.push_back (queued (first[(size_t) j], &second[(size_t) j], &table[(size_t) (j * (Stretches::most - 1))]));
    }

    // the reference: one section at a time, one sample at a time, both channels alike
    std::vector<Pair> z1 ((size_t) c.count), z2 ((size_t) c.count);
    for (int j = 0; j < c.count; ++j)
    {
        Pair s1{first[(size_t) j].z1, second[(size_t) j].z1}, s2{first[(size_t) j].z2, second[(size_t) j].z2};
        for (int k = 0; k < n; ++k)
        {
            int e = 0;
            while (e + 1 < stretches.count && stretches.starts[e + 1] <= k)
                ++e;
            const Coeff& q =
                e + 1 < stretches.count ? table[(size_t) (j * (Stretches::most - 1) + e)] : late[(size_t) j];
            const Pair x = expected[(size_t) k];
            const Pair y = q.b0 * x + s1;
            s1 = (q.b1 * x + s2) - q.a1 * y;
            s2 = q.b2 * x - q.a2 * y;
            expected[(size_t) k] = y;
        }
        z1[(size_t) j] = s1;
        z2[(size_t) j] = s2;
    }

    runCascade (wideAsAsked (c.wide), buf.data(), n, queue.data(), c.count, stretches);
    for (int k = 0; k < n; ++k)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (buf[(size_t) k][ch], expected[(size_t) k][ch]) << "sample " << k << ", channel " << ch;
    for (int j = 0; j < c.count; ++j)
    {
        EXPECT_EQ (first[(size_t) j].z1, flushed (z1[(size_t) j][0])) << j;
        EXPECT_EQ (second[(size_t) j].z1, flushed (z1[(size_t) j][1])) << j;
        EXPECT_EQ (first[(size_t) j].z2, flushed (z2[(size_t) j][0])) << j;
        EXPECT_EQ (second[(size_t) j].z2, flushed (z2[(size_t) j][1])) << j;
    }
}

INSTANTIATE_TEST_SUITE_P (Groupings, CascadeCases,
                          ::testing::Values (Case{1, false, {}}, Case{3, false, {}}, Case{4, false, {}},
                                             Case{7, false, {}}, Case{12, false, {16, 32, 80}},
                                             Case{5, false, {16, 112}}, Case{1, true, {}}, Case{2, true, {}},
                                             Case{3, true, {}}, Case{5, true, {16, 32}}, Case{8, true, {}},
                                             Case{9, true, {16, 48, 64, 112}}, Case{12, true, {16, 32, 48, 64}}));
