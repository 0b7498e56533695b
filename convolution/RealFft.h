#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <mutex>

/** Memory for the FFT library: aligned for its SIMD code, freed with its allocator. */
template <typename Sample>
class FftArray
{
public:
    FftArray() = default;
    explicit FftArray (size_t numElements);

    Sample* data() noexcept { return storage.get(); }
    const Sample* data() const noexcept { return storage.get(); }
    size_t size() const noexcept { return count; }
    void clear() noexcept;

private:
    struct Free
    {
        void operator() (void* p) const noexcept;
    };
    std::unique_ptr<Sample[], Free> storage;
    size_t count = 0;
};

using Spectrum = FftArray<std::complex<float>>;
using FftSignal = FftArray<float>;

/** FFTW's planner is not thread-safe: every plan in the process is made and
    destroyed under this lock. */
std::mutex& fftPlannerLock();

/** Single-precision real FFT of one size (FFTW behind it).

    forward: N real samples -> N/2 + 1 complex bins.
    backward: N/2 + 1 bins -> N real samples, unscaled (backward(forward(x)) = N x);
    it overwrites its input spectrum.

    Plans are made with FFTW_ESTIMATE (fast enough to make when an IR changes)
    and under one process-wide lock, because FFTW's planner is not thread-safe
    and several instances may plan at once. Executing a plan is thread-safe and
    allocation-free. All arrays passed in must come from FftArray.
*/
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    void forward (const float* timeDomain, std::complex<float>* spectrum) const noexcept;
    void backward (std::complex<float>* spectrum, float* timeDomain) const noexcept;

private:
    int size;
    void* forwardPlan = nullptr;
    void* backwardPlan = nullptr;
};
