/*
 * One complex multiply-accumulate loop is inlined into a portable function and, on x86-64 with GCC
 * or Clang, an AVX2 one; the public multiplyAdd calls the chosen one through a constant pointer.
 */
#include "convolution/DspHelpers.h"

namespace
{
    using Kernel = void (*) (const float*, const float*, float*, int) noexcept;

    // Has to be inlined: the loop then takes its caller's instruction set, where a shared
    // out-of-line copy would be built for the baseline only.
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

    void multiplyAddPortable (const float* pa, const float* pb, float* acc, int numBins) noexcept
    {
        multiplyAddBins (pa, pb, acc, numBins);
    }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // AVX2 without FMA: a fused multiply-add would round differently.
    [[gnu::target ("avx2")]] void multiplyAddAvx2 (const float* pa, const float* pb, float* acc, int numBins) noexcept
    {
        multiplyAddBins (pa, pb, acc, numBins);
    }

    Kernel chooseKernel() noexcept
    {
        // This runs during static initialisation, so the feature data the next call reads is
        // filled explicitly first.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") ? multiplyAddAvx2 : multiplyAddPortable;
    }
#else
    Kernel chooseKernel() noexcept { return multiplyAddPortable; }
#endif

    // Chosen while the program loads, so the audio thread only reads it.
    const Kernel kernel = chooseKernel();
}

namespace DspHelpers
{
    void multiplyAdd (const std::complex<float>* a, const std::complex<float>* b,
                      std::complex<float>* accumulator, int numBins) noexcept
    {
        // std::complex<float> is laid out as real then imaginary part, so bin k sits at floats 2k
        // and 2k + 1.
        kernel (reinterpret_cast<const float*> (a), reinterpret_cast<const float*> (b),
                reinterpret_cast<float*> (accumulator), numBins);
    }
}
