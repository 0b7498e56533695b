/*
 * Multiplies arrays of complex bins, either adding to an accumulator or overwriting the output.
 * Two inlined loops hold the arithmetic, and thin wrappers compile them for the baseline target
 * and, where available, for AVX2. A pair of function pointers set at load time selects the
 * wrappers, and the public calls go through it.
 */
#include "convolution/DspHelpers.h"

namespace
{
    using Kernel = void (*) (const float*, const float*, float*, int) noexcept;

    struct Kernels
    {
        Kernel multiplyAdd, multiply;
    };

    // Forced inline so that the loop is compiled with each wrapper's own target; an ordinary call
    // would run baseline code from the AVX2 wrapper. Bins are interleaved (real, imaginary): 1+2i
    // times 3+4i adds -5 and 10.
    [[gnu::always_inline]] inline void multiplyAddBins (const float* pa, const float* pb, float* acc, int numBins) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            const float ar = pa[2 * k], ai = pa[2 * k + 1];
            const float br = pb[2 * k], bi = pb[2 * k + 1];
            acc[2 * k] += ar * br - ai * bi;
            acc[2 * k + 1] += ar * bi + ai * br;
        }
    }

    [[gnu::always_inline]] inline void multiplyBins (const float* pa, const float* pb, float* out, int numBins) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            // Both factors are read before bin k is written, so out may be exactly pa or pb, but
            // not an overlapping, shifted range.
            const float ar = pa[2 * k], ai = pa[2 * k + 1];
            const float br = pb[2 * k], bi = pb[2 * k + 1];
            out[2 * k] = ar * br - ai * bi;
            out[2 * k + 1] = ar * bi + ai * br;
        }
    }

    void multiplyAddPortable (const float* pa, const float* pb, float* acc, int numBins) noexcept
    {
        multiplyAddBins (pa, pb, acc, numBins);
    }

    void multiplyPortable (const float* pa, const float* pb, float* out, int numBins) noexcept
    {
        multiplyBins (pa, pb, out, numBins);
    }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // AVX2 without FMA: a fused multiply-add would round differently.
    [[gnu::target ("avx2")]] void multiplyAddAvx2 (const float* pa, const float* pb, float* acc, int numBins) noexcept
    {
        multiplyAddBins (pa, pb, acc, numBins);
    }

    [[gnu::target ("avx2")]] void multiplyAvx2 (const float* pa, const float* pb, float* out, int numBins) noexcept
    {
        multiplyBins (pa, pb, out, numBins);
    }

    Kernels chooseKernels() noexcept
    {
        // Fills the feature data that the check below reads, as this runs during static
        // initialisation.
        __builtin_cpu_init();
        // Without this check, a CPU lacking AVX2 would fault on an illegal instruction.
        if (__builtin_cpu_supports ("avx2"))
            return { multiplyAddAvx2, multiplyAvx2 };
        return { multiplyAddPortable, multiplyPortable };
    }
#else
    Kernels chooseKernels() noexcept
    {
        return { multiplyAddPortable, multiplyPortable };
    }
#endif

    // Chosen while the program loads, so the audio thread only reads it.
    const Kernels kernels = chooseKernels();
}

namespace DspHelpers
{
    // numBins counts complex values, not floats; std::complex guarantees the real, imaginary
    // layout the casts rely on. Zero bins leave the accumulator unchanged.
    void multiplyAdd (const std::complex<float>* a, const std::complex<float>* b,
                      std::complex<float>* accumulator, int numBins) noexcept
    {
        kernels.multiplyAdd (reinterpret_cast<const float*> (a), reinterpret_cast<const float*> (b),
                             reinterpret_cast<float*> (accumulator), numBins);
    }

    // Ignores what product held, so it can start a sum without clearing.
    void multiply (const std::complex<float>* a, const std::complex<float>* b, std::complex<float>* product, int numBins) noexcept
    {
        kernels.multiply (reinterpret_cast<const float*> (a), reinterpret_cast<const float*> (b),
                          reinterpret_cast<float*> (product), numBins);
    }
}
