#include "Fft.h"

#include <fftw3.h>

#include <mutex>
#include <new>
#include <stdexcept>

namespace orveq
{
namespace
{
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

template <class T> FftBuffer<T>::FftBuffer (size_t size) : count (size)
{
    auto* memory = static_cast<T*> (fftwf_malloc (sizeof (T) * size));
    if (memory == nullptr)
        throw std::bad_alloc();
    for (size_t i = 0; i < size; ++i)
        new (memory + i) T{};
    items.reset (memory);
}

template <class T> void FftBuffer<T>::Free::operator() (T* memory) const
{
    fftwf_free (memory);
}

template class FftBuffer<float>;
template class FftBuffer<std::complex<float>>;

RealFft::RealFft (int size) : n (size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument ("RealFft: the size must be a power of two");
    // Made on aligned buffers, the plans may use SIMD loads: they run only on FftBuffer memory.
    // Estimated plans are the same on every run, so output never depends on a measurement.
    FftBuffer<float> samples ((size_t) n);
    FftBuffer<std::complex<float>> bins ((size_t) n / 2 + 1);
    auto* spectrum = reinterpret_cast<fftwf_complex*> (bins.data());
    const std::scoped_lock lock (plannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d (n, samples.data(), spectrum, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (n, spectrum, samples.data(), FFTW_ESTIMATE);
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::runtime_error ("RealFft: FFTW made no plan");
}

RealFft::~RealFft()
{
    const std::scoped_lock lock (plannerLock());
    fftwf_destroy_plan (forwardPlan);
    fftwf_destroy_plan (inversePlan);
}

void RealFft::forward (float* samples, std::complex<float>* bins) const
{
    fftwf_execute_dft_r2c (forwardPlan, samples, reinterpret_cast<fftwf_complex*> (bins));
}

// c2r overwrites its input: the bins are scratch afterwards.
void RealFft::inverse (std::complex<float>* bins, float* samples) const
{
    fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (bins), samples);
}
} // namespace orveq
