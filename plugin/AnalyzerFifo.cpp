#include "AnalyzerFifo.h"

void AnalyzerFifo::push (const float* a, const float* b, int n)
{
    if (n <= 0)
        return;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);

    const auto fold = [a, b] (float* dest, int from, int count)
    {
        for (int i = 0; i < count; ++i)
            dest[i] = b != nullptr ? (a[from + i] + b[from + i]) * 0.5f : a[from + i];
    };
    fold (buffer.data() + start1, 0, size1);
    fold (buffer.data() + start2, size1, size2);
    fifo.finishedWrite (size1 + size2);
}

int AnalyzerFifo::read (float* dest, int maxSamples)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (juce::jmin (fifo.getNumReady(), maxSamples), start1, size1, start2, size2);
    std::copy_n (buffer.data() + start1, size1, dest);
    std::copy_n (buffer.data() + start2, size2, dest + size1);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
