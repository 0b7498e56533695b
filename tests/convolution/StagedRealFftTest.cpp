#include "convolution/RealFft.h"
#include "convolution/StagedRealFft.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    // Single-precision rounding over log2 N butterfly levels: the staged
    // transforms and FFTW's own both stay within 0.8e-7 to 1.7e-7 of the
    // peak here (measured, 64 to 8192 points, either way); 1e-6 of the peak
    // is far below any wrong twiddle or index, whose errors are of the order
    // of the peak itself.
    constexpr double relativeTolerance = 1.0e-6;

    constexpr double pi = 3.14159265358979323846;

    std::vector<double> turnsCos (int n)
    {
        std::vector<double> t ((size_t) n);
        for (int i = 0; i < n; ++i)
            t[(size_t) i] = std::cos (2.0 * pi * i / n);
        return t;
    }

    std::vector<double> turnsSin (int n)
    {
        std::vector<double> t ((size_t) n);
        for (int i = 0; i < n; ++i)
            t[(size_t) i] = std::sin (2.0 * pi * i / n);
        return t;
    }

    /** X[k] = sum x[n] exp (-2 pi i n k / N) for k in [0, N/2], in double precision. */
    std::vector<std::complex<double>> directDft (const float* x, int n)
    {
        const auto c = turnsCos (n), s = turnsSin (n);
        std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));
        for (int k = 0; k <= n / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int t = 0, turn = 0; t < n; ++t, turn = (turn + k) & (n - 1))
            {
                re += x[t] * c[(size_t) turn];
                im -= x[t] * s[(size_t) turn];
            }
            bins[(size_t) k] = { re, im };
        }
        return bins;
    }

    /** The real signal whose spectrum is the Hermitian extension of bins [0, N/2]
        (imaginary parts of bins 0 and N/2 ignored), unscaled, in double precision. */
    std::vector<double> directInverse (const std::vector<std::complex<float>>& bins, int n)
    {
        const auto c = turnsCos (n), s = turnsSin (n);
        std::vector<double> x ((size_t) n);
        for (int t = 0; t < n; ++t)
        {
            double sum = bins[0].real() + ((t & 1) != 0 ? -1.0 : 1.0) * bins[(size_t) (n / 2)].real();
            for (int k = 1, turn = t; k < n / 2; ++k, turn = (turn + t) & (n - 1))
                sum += 2.0 * (bins[(size_t) k].real() * c[(size_t) turn] - bins[(size_t) k].imag() * s[(size_t) turn]);
            x[(size_t) t] = sum;
        }
        return x;
    }

    template <typename Expected, typename Actual>
    double relativeError (const std::vector<Expected>& expected, const Actual* actual)
    {
        double peak = 1.0e-30, worst = 0.0;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            peak = std::max (peak, (double) std::abs (expected[i]));
            worst = std::max (worst, std::abs (expected[i] - (Expected) actual[i]));
        }
        return worst / peak;
    }

    FftSignal noiseSignal (int n, unsigned int seed)
    {
        const auto v = TestSupport::noise (n, seed);
        FftSignal x ((size_t) n);
        std::copy (v.begin(), v.end(), x.data());
        return x;
    }

    class StagedTransform : public ::testing::TestWithParam<int>
    {};

    TEST_P (StagedTransform, ForwardEqualsTheDirectTransform)
    {
        const int n = GetParam();
        const auto x = noiseSignal (n, 3u);
        const auto expected = directDft (x.data(), n);

        StagedRealFft staged (n);
        ASSERT_EQ (staged.getNumBins(), n / 2 + 1);
        FftSignal scratch ((size_t) n);
        std::copy (x.data(), x.data() + n, scratch.data());
        Spectrum bins ((size_t) staged.getNumBins());
        staged.forward (scratch.data(), bins.data());
        EXPECT_LE (relativeError (expected, bins.data()), relativeTolerance);

        // FFTW's whole transform, for scale: the two agree to rounding.
        RealFft whole (n);
        Spectrum wholeBins ((size_t) whole.getNumBins());
        whole.forward (x.data(), wholeBins.data());
        EXPECT_LE (relativeError (expected, wholeBins.data()), relativeTolerance);
    }

    TEST_P (StagedTransform, BackwardEqualsTheDirectInverseUnscaled)
    {
        const int n = GetParam();
        const int numBins = n / 2 + 1;
        std::mt19937 rng (11u);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<std::complex<float>> values ((size_t) numBins);
        for (auto& v : values)
            v = { dist (rng), dist (rng) };   // bins 0 and N/2 too: their imaginary parts must be ignored
        const auto expected = directInverse (values, n);

        StagedRealFft staged (n);
        Spectrum bins ((size_t) numBins);
        std::copy (values.begin(), values.end(), bins.data());
        FftSignal x ((size_t) n);
        staged.backward (bins.data(), x.data());
        EXPECT_LE (relativeError (expected, x.data()), relativeTolerance);
    }

    TEST_P (StagedTransform, StagesInterleavedWithAnotherTransformGiveTheSameBits)
    {
        // Two transforms on their own arrays, their stages alternating, as two
        // inputs' transforms of one window or two engines sharing nothing.
        const int n = GetParam();
        StagedRealFft staged (n);
        const auto a = noiseSignal (n, 5u), b = noiseSignal (n, 6u);

        FftSignal oneA ((size_t) n), oneB ((size_t) n);
        std::copy (a.data(), a.data() + n, oneA.data());
        std::copy (b.data(), b.data() + n, oneB.data());
        Spectrum wholeA ((size_t) staged.getNumBins()), wholeB ((size_t) staged.getNumBins());
        staged.forward (oneA.data(), wholeA.data());
        staged.forward (oneB.data(), wholeB.data());

        FftSignal twoA ((size_t) n), twoB ((size_t) n);
        std::copy (a.data(), a.data() + n, twoA.data());
        std::copy (b.data(), b.data() + n, twoB.data());
        Spectrum stagedA ((size_t) staged.getNumBins()), stagedB ((size_t) staged.getNumBins());
        for (int s = 0; s < staged.getNumStages(); ++s)
        {
            staged.forwardStage (s, twoA.data(), stagedA.data());
            staged.forwardStage (s, twoB.data(), stagedB.data());
        }
        EXPECT_EQ (std::memcmp (wholeA.data(), stagedA.data(), wholeA.size() * sizeof (std::complex<float>)), 0);
        EXPECT_EQ (std::memcmp (wholeB.data(), stagedB.data(), wholeB.size() * sizeof (std::complex<float>)), 0);

        // And back: backward (forward (x)) = N x.
        FftSignal back ((size_t) n);
        for (int s = 0; s < staged.getNumStages(); ++s)
            staged.backwardStage (s, stagedA.data(), back.data());
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs ((double) back.data()[i] / n - (double) a.data()[i]));
        EXPECT_LE (worst, 0.5 * relativeTolerance * std::sqrt ((double) n));
    }

    // From the smallest staged size to a later segment's at the largest base.
    // 32768 points (the last segment at 256 samples) would take seconds of
    // direct transform: PartitionedStream's 48000 taps at 256 check it
    // through the convolution against the direct one.
    INSTANTIATE_TEST_SUITE_P (Sizes, StagedTransform, ::testing::Values (64, 128, 512, 2048, 4096, 8192),
                              [] (const ::testing::TestParamInfo<int>& param) { return std::to_string (param.param); });

    TEST (StagedTransform, RefusesSizesItCannotSplit)
    {
        EXPECT_THROW (StagedRealFft (32), std::invalid_argument);
        EXPECT_THROW (StagedRealFft (3000), std::invalid_argument);
    }
}
