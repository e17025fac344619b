#include "plugin/AnalyzerFifo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<float> drain (AnalyzerFifo& fifo)
{
    std::vector<float> out, chunk (8192);
    while (const int n = fifo.read (chunk.data(), (int) chunk.size()))
        out.insert (out.end(), chunk.begin(), chunk.begin() + n);
    return out;
}
} // namespace

TEST (AnalyzerFifo, StereoIsFoldedToMidAndMonoPassesUnchanged)
{
    AnalyzerFifo fifo;
    std::vector<float> left (512, 1.0f), right (512, -1.0f), ramp (300);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * (float) i;

    fifo.push (left.data(), right.data(), 512);
    fifo.push (ramp.data(), nullptr, (int) ramp.size());
    fifo.push (ramp.data(), left.data(), 2);

    const auto out = drain (fifo);
    ASSERT_EQ (out.size(), 814u);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (out[i], 0.0f);
    for (size_t i = 0; i < ramp.size(); ++i)
        ASSERT_EQ (out[512 + i], ramp[i]);
    EXPECT_EQ (out[812], 0.5f);
    EXPECT_EQ (out[813], (0.001f + 1.0f) * 0.5f);
}

TEST (AnalyzerFifo, AFullFifoDropsTheNewestSamples)
{
    AnalyzerFifo fifo;
    std::vector<float> block (480);
    float next = 0;
    for (int b = 0; b < 200; ++b) // two seconds at 48 kHz with nobody reading
    {
        for (auto& s : block)
            s = next++;
        fifo.push (block.data(), nullptr, (int) block.size());
    }
    EXPECT_EQ (fifo.getNumReady(), AnalyzerFifo::capacity - 1);

    const auto out = drain (fifo);
    ASSERT_EQ (out.size(), (size_t) AnalyzerFifo::capacity - 1);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], (float) i); // the oldest samples, in order
    EXPECT_EQ (fifo.getNumReady(), 0);
}

TEST (AnalyzerFifo, WrapsAroundAndIgnoresEmptyPushes)
{
    AnalyzerFifo fifo;
    std::vector<float> block (40000), sink (65536);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (float) i;
    fifo.push (block.data(), nullptr, 0);
    EXPECT_EQ (fifo.getNumReady(), 0);

    fifo.push (block.data(), nullptr, 40000);
    EXPECT_EQ (fifo.read (sink.data(), 30000), 30000);
    fifo.push (block.data(), nullptr, 40000); // crosses the end of the storage
    const auto out = drain (fifo);
    ASSERT_EQ (out.size(), 50000u);
    EXPECT_EQ (out[9999], 39999.0f);
    for (size_t i = 0; i < 40000; ++i)
        ASSERT_EQ (out[10000 + i], (float) i);
}
