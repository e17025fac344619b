#include "MatchAccuracy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// A hidden EQ recovered: the output's spectrum follows the reference's within 0.5 dB, 0.2 dB RMS.
struct HiddenEq : ::testing::TestWithParam<unsigned>
{
};

TEST_P (HiddenEq, OutputFollowsTheReference)
{
    const auto r = matchaccuracy::recover (GetParam());
    // the hidden EQ is large enough that there is something to match
    ASSERT_GT (r.before.rms, 0.5);
    EXPECT_LE (r.after.max, 0.5) << r.bands << " bands, " << r.after.rms << " dB RMS";
    EXPECT_LE (r.after.rms, 0.2) << r.bands << " bands, " << r.after.max << " dB max";
}

INSTANTIATE_TEST_SUITE_P (Seeds, HiddenEq, ::testing::Range (1u, 51u));

// Our ten bands follow a published headphone curve no worse than AutoEQ's own ten filters: at the
// median and for at least 80 % of the headphones.
TEST (TargetCurve, TenBandsFollowAutoEqCurvesAsWellAsItsOwnFilters)
{
    const juce::File folder (ORVEQ_AUTOEQ_FILES);
    std::vector<double> ours, theirs;
    int noWorse = 0;
    for (int number = 1; number <= 33; ++number)
    {
        const auto c = matchaccuracy::compare (folder, number);
        ASSERT_TRUE (c.read) << c.name;
        EXPECT_LE (c.bands, 10) << c.name;
        ours.push_back (c.ours10k);
        theirs.push_back (c.theirs10k);
        noWorse += c.ours10k <= c.theirs10k ? 1 : 0;
    }
    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
    };
    EXPECT_LE (median (ours), median (theirs));
    EXPECT_GE (noWorse, (int) std::ceil (0.8 * (double) ours.size()));
}
} // namespace

namespace
{
// Speech matched to footsteps, two real recordings: the difference of their spectra shrinks by at
// least three quarters.
TEST (RealRecordings, MatchingTakesAwayThreeQuartersOfTheDifference)
{
    const auto m = matchaccuracy::matchRecordings();
    if (! m.found)
        GTEST_SKIP() << "the recordings of alsa-utils and supercollider-common are not installed (tools/setup.sh)";
    EXPECT_GT (m.before, 3.0);
    EXPECT_LE (m.after, 0.25 * m.before) << m.bands << " bands, " << m.before << " dB before";
}
} // namespace
