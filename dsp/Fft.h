#pragma once

#include <complex>
#include <cstddef>
#include <memory>

// FFTW's single-precision plan type, without its header.
struct fftwf_plan_s;

namespace orveq
{
// Memory aligned as FFTW's fastest plans want it; zeroed when made.
template <class T> class FftBuffer
{
public:
    FftBuffer() = default;
    explicit FftBuffer (size_t count);
    T* data() { return items.get(); }
    const T* data() const { return items.get(); }
    T& operator[] (size_t i) { return items[i]; }
    const T& operator[] (size_t i) const { return items[i]; }
    size_t size() const { return count; }

private:
    struct Free
    {
        void operator() (T*) const;
    };
    std::unique_ptr<T[], Free> items;
    size_t count = 0;
};

// A real FFT of one power-of-two size, forward (N samples to N/2 + 1 bins) and inverse (unscaled:
// a round trip multiplies by N). Plans are made here, under a lock, since FFTW's planner serves one
// thread at a time; running them touches no shared state, so any thread may, the audio thread
// included, on the start of buffers made as FftBuffer.
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const { return n; }
    void forward (float* samples, std::complex<float>* bins) const;
    void inverse (std::complex<float>* bins, float* samples) const;

private:
    int n;
    fftwf_plan_s* forwardPlan;
    fftwf_plan_s* inversePlan;
};
} // namespace orveq
