/*
 * Wraps FFTW's single-precision real transforms: the constructor plans both directions once on
 * scratch arrays, and forward and backward run those plans on the caller's buffers. Planning and
 * destroying plans share one lock; executing takes none.
 */
#include "convolution/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>

std::mutex& fftPlannerLock()
{
    // FFTW's planner works on global state, so all planning must go through this one mutex, built
    // on first use.
    static std::mutex lock;
    return lock;
}

namespace
{
    fftwf_complex* asFftw (std::complex<float>* p) noexcept { return reinterpret_cast<fftwf_complex*> (p); }
}

// Requests at least one element, so a null pointer means failure even for an empty array.
template <typename Sample>
FftArray<Sample>::FftArray (size_t numElements)
    : storage (static_cast<Sample*> (fftwf_malloc (std::max<size_t> (1, numElements) * sizeof (Sample)))),
      count (numElements)
{
    if (storage == nullptr)
        throw std::bad_alloc();
    clear();
}

template <typename Sample>
void FftArray<Sample>::clear() noexcept
{
    std::fill (storage.get(), storage.get() + count, Sample {});
}

template <typename Sample>
void FftArray<Sample>::Free::operator() (void* p) const noexcept
{
    fftwf_free (p);
}

template class FftArray<float>;
template class FftArray<std::complex<float>>;

RealFft::RealFft (int fftSize) : size (fftSize)
{
    // Scratch for planning only; arrays transformed later must match its alignment, as
    // fftwf_malloc provides.
    FftSignal time ((size_t) size);
    Spectrum bins ((size_t) getNumBins());

    const std::lock_guard<std::mutex> guard (fftPlannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.data(), asFftw (bins.data()), FFTW_ESTIMATE);
    backwardPlan = fftwf_plan_dft_c2r_1d (size, asFftw (bins.data()), time.data(), FFTW_ESTIMATE);

    if (forwardPlan == nullptr || backwardPlan == nullptr)
        throw std::bad_alloc();
}

RealFft::~RealFft()
{
    const std::lock_guard<std::mutex> guard (fftPlannerLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (backwardPlan));
}

void RealFft::forward (const float* timeDomain, std::complex<float>* spectrum) const noexcept
{
    // r2c leaves its input alone; the cast only satisfies FFTW's signature.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (timeDomain), asFftw (spectrum));
}

// Unscaled: forward then backward returns a 32-point signal 32 times as large. The c2r transform
// also overwrites the spectrum.
void RealFft::backward (std::complex<float>* spectrum, float* timeDomain) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (backwardPlan), asFftw (spectrum), timeDomain);
}
