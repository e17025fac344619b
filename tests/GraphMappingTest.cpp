/*
 * Checks how the response graph turns frequency and gain into pixels and back, where it places
 * each band's node and Q handles, and which band a pointer position picks. The tests write bands
 * into the editor through the fixture's helpers and then ask for the mapping again, since it
 * depends on the graph's size and the processor's range. Expected positions come from the mapping
 * itself or from filter formulas worked out in the test, so the drawing is compared with the
 * filters' own mathematics.
 */
#include "GraphFixture.h"

#include "dsp/Design.h"
#include "editor/Theme.h"

#include <cmath>

namespace
{
// Runs during static initialisation, before main starts the tests. GoogleTest owns the environment
// and deletes it, so the pointer is not to be freed here.
const auto* const env = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

using orveq::Type;

TEST_F (Graph, PlotIsInsetByOnePixel)
{
    EXPECT_EQ (plot(), juce::Rectangle<float> (1.0f, 1.0f, 1090.0f, 484.0f));
    // One pixel less an inset on both sides would give a width of -1; the plot stops at zero
    // instead.
    graph().setSize (1, 1);
    EXPECT_EQ (plot(), juce::Rectangle<float> (1.0f, 1.0f, 0.0f, 0.0f));
}

TEST_F (Graph, FrequencyAxisIsClampedAtBothEnds)
{
    const auto p = plot();
    EXPECT_FLOAT_EQ (mapping().freqX (5.0), p.getX());
    EXPECT_FLOAT_EQ (mapping().freqX (20.0), p.getX());
    EXPECT_NEAR (mapping().freqX (20000.0), p.getRight(), 1e-3);
    EXPECT_NEAR (mapping().freqX (96000.0), p.getRight(), 1e-3);
    // The axis is logarithmic, so its middle is the geometric mean of the ends: sqrt (20 * 20000)
    // = 632.46 Hz.
    EXPECT_NEAR (mapping().freqX (632.455532), p.getCentreX(), 1e-3);
    EXPECT_DOUBLE_EQ (mapping().xFreq (p.getX() - 50.0f), 20.0);
    EXPECT_NEAR (mapping().xFreq (p.getRight() + 50.0f), 20000.0, 1e-6);
    for (const double hz : {20.0, 100.0, 1000.0, 12345.0})
        EXPECT_NEAR (mapping().xFreq (mapping().freqX (hz)), hz, hz * 1e-5);
}

TEST_F (Graph, GainAxisFollowsTheRange)
{
    const auto p = plot();
    // -1 and 5 lie outside the five ranges and must act as the first and the last.
    for (int r = -1; r <= 5; ++r)
    {
        processor.range = r;
        const double span = ranges[std::clamp (r, 0, 4)];
        EXPECT_DOUBLE_EQ (mapping().rangeDb, span);
        EXPECT_FLOAT_EQ (mapping().gainY (span), p.getY() + 18.0f);
        EXPECT_FLOAT_EQ (mapping().gainY (-span), p.getBottom() - 18.0f);
        EXPECT_FLOAT_EQ (mapping().gainY (0.0), p.getCentreY());
        // The range ends 18 px inside the plot, so its edge reads beyond the range: with 484 px of
        // height and +/-3 dB, 3 * 242 / 224 = 3.24 dB.
        EXPECT_NEAR (mapping().yGain (p.getY()), span * (p.getHeight() / 2) / (p.getHeight() / 2 - 18), 1e-9);
    }
}

TEST_F (Graph, NodesSitWhereTheirShapeSaysSo)
{
    processor.range = 0; // +/-3 dB
    put (0, band (Type::bell, 1000.0, 24.0));
    put (1, band (Type::notch, 1000.0, 12.0));
    put (2, band (Type::bandPass, 1000.0, -12.0));
    put (3, band (Type::lowCut, 100.0, 0.0, 0.707, 12));
    put (4, band (Type::lowCut, 100.0, 0.0, 4.0, 24)); // resonant: at the 3 dB limit
    put (5, band (Type::highCut, 5000.0, 0.0, 1.5, 24));

    EXPECT_LT (node (0).y, plot().getY()); // far above the plot, not clamped
    for (const int notchOrPass : {1, 2})
        EXPECT_FLOAT_EQ (node (notchOrPass).y, mapping().gainY (0.0));

    // A 12 dB/oct cut has a gain equal to its Q at its own frequency: 20 * log10 (0.707) = -3.01
    // dB.
    EXPECT_NEAR (mapping().yGain (node (3).y), -3.01, 0.02);
    EXPECT_FLOAT_EQ (node (4).y, mapping().gainY (3.0));
    const auto high = orveq::design (editor->bands[5], 48000.0);
    // The cut is a chain of sections, so its gain at the node is the product of theirs.
    double m = 1.0;
    for (int k = 0; k < high.count; ++k)
        m *= std::abs (high.coeffs[(size_t) k].response (5000.0, 48000.0));
    EXPECT_NEAR (mapping().yGain (node (5).y), std::clamp (20.0 * std::log10 (m), -3.0, 3.0), 1e-4);
}

TEST_F (Graph, CutNodesRiseWithQ)
{
    processor.range = 4;
    put (0, band (Type::highCut, 2000.0, 0.0, 0.707, 24));
    const float low = node (0).y;
    put (0, band (Type::highCut, 2000.0, 0.0, 2.0, 24));
    // Pixel y grows downwards, so a smaller y is a higher node.
    EXPECT_LT (node (0).y, low);
}

TEST_F (Graph, UnpreparedProcessorDrawsAt48k)
{
    editor.reset();
    EQProcessor fresh;
    EQEditor e (fresh);
    e.bands[0] = band (Type::highCut, 20000.0, 0.0, 0.707, 12);
    // At 48 kHz a 20 kHz cut keeps its frequency (at 44.1 kHz it would be held at 0.45 fs, below 20 kHz).
    EXPECT_NEAR (e.graph.mapping().yGain (e.graph.mapping().nodePos (e.bands[0]).y), -3.01, 0.02);
}

TEST_F (Graph, QHandlesSitAtTheBandEdges)
{
    put (0, band (Type::bell, 1000.0, 0.0, 0.707));
    // Bandwidth in octaves for a given Q. With 0.707 it is 1.9, which puts the handles near 518 Hz
    // and 1932 Hz.
    const double bw = 2.0 / std::log (2.0) * std::asinh (1.0 / (2.0 * 0.707));
    EXPECT_NEAR (bw, 1.9, 0.01);
    EXPECT_FLOAT_EQ (qHandle (0, -1), mapping().freqX (1000.0 * std::exp2 (-bw / 2)));
    EXPECT_FLOAT_EQ (qHandle (0, 1), mapping().freqX (1000.0 * std::exp2 (bw / 2)));
    // Q 0.2 spans about 4.75 octaves, so the upper edge would be near 93 kHz and the handle stops
    // at the plot's right side.
    put (0, band (Type::bell, 18000.0, 0.0, 0.2));
    EXPECT_NEAR (qHandle (0, 1), plot().getRight(), 1e-3);
}

TEST_F (Graph, HitTestPrefersLowerIndexThenTheSelectedBand)
{
    clearBands();
    put (2, band (Type::bell, 1000.0, 0.0));
    put (5, band (Type::bell, 1000.0, 0.0));
    const auto p = node (2);
    EXPECT_EQ (hitWith (-1, p), 2);

    EXPECT_EQ (hitWith (5, p), 5); // tie: the selected band wins
    // Band 5 up to 3 px farther than band 2 still wins; beyond that band 2 does.
    put (5, band (Type::bell, mapping().xFreq (p.x + 2.5f), 0.0));
    EXPECT_EQ (hitWith (5, p), 5);
    put (5, band (Type::bell, mapping().xFreq (p.x + 3.5f), 0.0));
    EXPECT_EQ (hitWith (5, p), 2);

    // A later band strictly nearer than the selected one takes it.
    put (5, band (Type::bell, 1000.0, 0.0));
    put (2, band (Type::bell, mapping().xFreq (p.x - 1.0f), 0.0));
    EXPECT_EQ (hitWith (2, p), 5);
}

TEST_F (Graph, HitRadiusAndSlack)
{
    clearBands();
    put (4, band (Type::bell, 1000.0, 0.0));
    const auto p = node (4) + juce::Point<float> (0.0f, 14.0f);
    // 14 px misses a band that is not selected but hits the selected one, whose larger radius ends
    // before 16.5 px.
    EXPECT_EQ (hitWith (-1, p), -1);
    EXPECT_EQ (hitWith (4, p), 4);
    EXPECT_EQ (hitWith (4, p + juce::Point<float> (0.0f, 2.5f)), -1);

    editor->bands[4].used = false;
    EXPECT_EQ (hitWith (4, node (4)), -1);
    editor->bands[4].used = true;
    editor->bands[4].on = false; // off bands are still hit
    EXPECT_EQ (hitWith (4, node (4)), 4);
}
} // namespace
