#include "ir_library/IrFileReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
    /** A cabinet-like IR: damped resonances from the low end to the upper mids. */
    juce::AudioBuffer<float> resonantIR (double rate, double seconds)
    {
        const int length = (int) (rate * seconds);
        juce::AudioBuffer<float> ir (1, length);
        const double partials[][3] = { { 110.0, 0.02, 1.0 }, { 700.0, 0.01, 0.6 }, { 2500.0, 0.004, 0.8 }, { 6000.0, 0.002, 0.4 }, { 12000.0, 0.001, 0.2 } };
        for (int n = 0; n < length; ++n)
        {
            const double t = n / rate;
            double v = 0.0;
            for (const auto& p : partials)
                v += p[2] * std::exp (-t / p[1]) * std::sin (2.0 * juce::MathConstants<double>::pi * p[0] * t);
            ir.setSample (0, n, (float) (0.2 * v));
        }
        return ir;
    }

    double magnitudeDb (const juce::AudioBuffer<float>& ir, double rate, double frequency)
    {
        std::complex<double> sum;
        const double w = -2.0 * juce::MathConstants<double>::pi * frequency / rate;
        for (int n = 0; n < ir.getNumSamples(); ++n)
            sum += (double) ir.getSample (0, n) * std::polar (1.0, w * n);
        // Samples per second differ between rates: compare per unit of time.
        return 20.0 * std::log10 (std::abs (sum) / rate + 1.0e-30);
    }

    class IrResampling : public ::testing::TestWithParam<double>
    {
    protected:
        juce::TemporaryFile handle { ".wav" };
    };

    TEST_P (IrResampling, KeepsFrequencyResponseAndDuration)
    {
        const double target = GetParam();
        const auto original = resonantIR (44100.0, 0.3); // long enough to decay fully
        ASSERT_TRUE (TestSupport::writeWav (handle.getFile(), original, 44100.0));

        const auto atSource = readIRFile (handle.getFile().getFullPathName());
        const auto converted = readIRFile (handle.getFile().getFullPathName(), target);

        // Duration in seconds is kept (within one sample).
        EXPECT_NEAR (converted.getNumSamples() / target, atSource.getNumSamples() / 44100.0, 1.0 / target);

        // Normalisation sets the level from the sample sum, which depends on the
        // rate: compare shapes, both referred to their 1 kHz level. A causal
        // resampler cannot keep the pre-ringing of an abrupt onset, which adds a
        // broadband error about 40 dB below the peak; so within 20 dB of the
        // peak the curves agree to 0.5 dB, and everywhere up to 18 kHz to 2 %
        // of the peak magnitude.
        std::vector<std::pair<double, double>> curves;
        double peak = 0.0;
        const double refOriginal = magnitudeDb (atSource, 44100.0, 1000.0);
        const double refConverted = magnitudeDb (converted, target, 1000.0);
        // Below the lower rate's band edge only: downsampling must remove what lies above it.
        const double highest = std::min (18000.0, 0.45 * std::min (target, 44100.0));
        for (double f = 40.0; f <= highest; f *= 1.1)
        {
            curves.emplace_back (magnitudeDb (atSource, 44100.0, f) - refOriginal,
                                 magnitudeDb (converted, target, f) - refConverted);
            peak = std::max (peak, std::pow (10.0, curves.back().first / 20.0));
        }
        for (const auto& [a, b] : curves)
        {
            const double linearA = std::pow (10.0, a / 20.0), linearB = std::pow (10.0, b / 20.0);
            EXPECT_LE (std::abs (linearA - linearB), 0.02 * peak);
            if (linearA >= 0.1 * peak)
            {
                EXPECT_NEAR (a, b, 0.5);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Rates, IrResampling, ::testing::Values (88200.0, 192000.0, 48000.0, 96000.0));

    TEST (IrResampling, MatchingRateIsUsedExactlyAsStored)
    {
        juce::TemporaryFile handle (".wav");
        const auto ir = TestSupport::noiseBuffer (2, 500, 77u);
        ASSERT_TRUE (TestSupport::writeWav (handle.getFile(), ir, 48000.0));
        const auto plain = readIRFile (handle.getFile().getFullPathName());
        const auto atRate = readIRFile (handle.getFile().getFullPathName(), 48000.0);
        ASSERT_EQ (atRate.getNumSamples(), plain.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < plain.getNumSamples(); ++i)
                ASSERT_EQ (atRate.getSample (ch, i), plain.getSample (ch, i));
    }

    TEST (IrResampling, ImpulseStaysInTime)
    {
        // No delay added: an impulse 10 ms in stays 10 ms in.
        juce::TemporaryFile handle (".wav");
        juce::AudioBuffer<float> ir (1, 4410);
        ir.clear();
        ir.setSample (0, 441, 0.5f);
        ASSERT_TRUE (TestSupport::writeWav (handle.getFile(), ir, 44100.0));
        const auto converted = readIRFile (handle.getFile().getFullPathName(), 88200.0);
        int peakAt = 0;
        for (int i = 0; i < converted.getNumSamples(); ++i)
            if (std::abs (converted.getSample (0, i)) > std::abs (converted.getSample (0, peakAt)))
                peakAt = i;
        EXPECT_NEAR (peakAt, 882, 1);
    }
}
