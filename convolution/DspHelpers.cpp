#include "convolution/DspHelpers.h"

namespace DspHelpers
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __attribute__ ((target_clones ("avx2", "default")))
#endif
    void
    multiplyAdd (const std::complex<float>* a, const std::complex<float>* b,
                 std::complex<float>* accumulator, int numBins) noexcept
    {
        const float* pa = reinterpret_cast<const float*> (a);
        const float* pb = reinterpret_cast<const float*> (b);
        float* acc = reinterpret_cast<float*> (accumulator);

        for (int k = 0; k < numBins; ++k)
        {
            const float ar = pa[2 * k], ai = pa[2 * k + 1];
            const float br = pb[2 * k], bi = pb[2 * k + 1];
            acc[2 * k] += ar * br - ai * bi;
            acc[2 * k + 1] += ar * bi + ai * br;
        }
    }
}
