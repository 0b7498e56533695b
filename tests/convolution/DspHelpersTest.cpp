#include "convolution/DspHelpers.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{
    struct Probe
    {
        const char* what;
        float value;
        bool finite;
        bool nonZero;
    };

    // One odd sample among zeros, at every place of blocks a little shorter
    // and longer than the scans' lanes, so that the tail loops are covered too.
    const Probe probes[] {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false, true },
        { "+inf", std::numeric_limits<float>::infinity(), false, true },
        { "-inf", -std::numeric_limits<float>::infinity(), false, true },
        { "largest float", std::numeric_limits<float>::max(), true, true },
        { "denormal", std::numeric_limits<float>::denorm_min(), true, true },
        { "-0", -0.0f, true, false },
    };
}

TEST (DspHelpers, ScansFindOneOddSampleAnywhere)
{
    for (const auto& probe : probes)
        for (int length = 1; length <= 19; ++length)
            for (int at = 0; at < length; ++at)
            {
                std::vector<float> samples ((size_t) length, 0.0f);
                EXPECT_TRUE (DspHelpers::allFinite (samples.data(), samples.size()));
                EXPECT_FALSE (DspHelpers::anyNonZero (samples.data(), length));

                samples[(size_t) at] = probe.value;
                EXPECT_EQ (DspHelpers::allFinite (samples.data(), samples.size()), probe.finite)
                    << probe.what << " at " << at << " of " << length;
                EXPECT_EQ (DspHelpers::anyNonZero (samples.data(), length), probe.nonZero)
                    << probe.what << " at " << at << " of " << length;
            }
}

TEST (DspHelpers, MultiplyAddGivesTheSameBitsOnEveryInstructionSet)
{
    // The products (multiplyAdd, and multiply for a sum's first term) are
    // built for AVX2 and for any x86-64; renders must not
    // depend on which one the machine picks. Every bin against the formula
    // computed one float at a time (volatile keeps the compiler from fusing or
    // widening it), for lengths around the vector widths so that the tail
    // loops are covered; and the whole against double precision, within the
    // rounding of two products and two sums (4 ulp of the largest term).
    std::mt19937 rng (7u);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (const int bins : { 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 1025 })
    {
        std::vector<std::complex<float>> a ((size_t) bins), b ((size_t) bins), acc ((size_t) bins);
        for (int k = 0; k < bins; ++k)
        {
            a[(size_t) k] = { value (rng), value (rng) };
            b[(size_t) k] = { value (rng), value (rng) };
            acc[(size_t) k] = { value (rng), value (rng) };
        }
        auto result = acc;
        DspHelpers::multiplyAdd (a.data(), b.data(), result.data(), bins);
        auto product = acc;   // overwritten, not added to
        DspHelpers::multiply (a.data(), b.data(), product.data(), bins);

        for (int k = 0; k < bins; ++k)
        {
            volatile float ar = a[(size_t) k].real(), ai = a[(size_t) k].imag();
            volatile float br = b[(size_t) k].real(), bi = b[(size_t) k].imag();
            volatile float rr = ar * br, ii = ai * bi, ri = ar * bi, ir = ai * br;
            volatile float re = rr - ii, im = ri + ir;
            const float expectedRe = acc[(size_t) k].real() + re, expectedIm = acc[(size_t) k].imag() + im;
            EXPECT_EQ (result[(size_t) k].real(), expectedRe) << bins << " bins, bin " << k;
            EXPECT_EQ (result[(size_t) k].imag(), expectedIm) << bins << " bins, bin " << k;
            EXPECT_EQ (product[(size_t) k].real(), (float) re) << bins << " bins, bin " << k;
            EXPECT_EQ (product[(size_t) k].imag(), (float) im) << bins << " bins, bin " << k;

            const std::complex<double> exact = std::complex<double> (acc[(size_t) k])
                                             + std::complex<double> (a[(size_t) k]) * std::complex<double> (b[(size_t) k]);
            const double ulp = std::numeric_limits<float>::epsilon() * 3.0;
            EXPECT_NEAR (result[(size_t) k].real(), exact.real(), 4.0 * ulp);
            EXPECT_NEAR (result[(size_t) k].imag(), exact.imag(), 4.0 * ulp);
        }
    }
}
