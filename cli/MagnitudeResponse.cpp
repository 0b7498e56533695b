/*
 * Computes a smoothed power response of an IR and the log-spaced frequencies to read it at.
 * powerAt transforms the IR once, then averages the bins around each requested frequency. Values
 * stay linear power throughout, so the mean is one of energy and not of decibels.
 */
#include "cli/MagnitudeResponse.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
    // At least 65536 points: several bins per smoothing band at 20 Hz even for
    // a short close-mic IR at 96 kHz.
    constexpr int minimumFftOrder = 16;

    // Gives the smallest order whose size holds the IR: 65536 samples keep 16, 65537 need 17.
    int fftOrderFor (int length)
    {
        int order = minimumFftOrder;
        while ((1 << order) < length)
            ++order;
        return order;
    }

    /** |X[k]|^2 for k = 0 .. N/2. */
    std::vector<double> powerSpectrum (const float* ir, int length)
    {
        juce::dsp::FFT fft (fftOrderFor (length));
        const auto size = fft.getSize();

        // The transform works in place and needs twice its size in floats; the zeros after the IR
        // are the padding.
        std::vector<float> data ((size_t) size * 2, 0.0f);
        std::copy (ir, ir + length, data.begin());
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        std::vector<double> power ((size_t) size / 2 + 1);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = (double) data[k] * (double) data[k];
        return power;
    }

    /** Power between bins, read on the straight line through the two nearest. */
    double interpolatedPower (const std::vector<double>& power, double bin)
    {
        const auto last = (int) power.size() - 1;
        // Past the last bin both neighbours are that bin, so its value is returned.
        const auto below = juce::jlimit (0, last, (int) std::floor (bin));
        const auto above = juce::jmin (last, below + 1);
        const auto t = juce::jlimit (0.0, 1.0, bin - below);
        return power[(size_t) below] + t * (power[(size_t) above] - power[(size_t) below]);
    }

    double meanPowerInBand (const std::vector<double>& power, double binWidth, double centre, double octaves)
    {
        const auto last = (int) power.size() - 1;
        const auto halfBand = std::exp2 (octaves * 0.5);
        // With 65536 points at 48000 Hz a bin is 0.732 Hz wide; a twelfth of an octave around 1000
        // Hz spans bins 1327 to 1405.
        const auto low = juce::jlimit (0, last, (int) std::ceil (centre / halfBand / binWidth));
        const auto high = juce::jlimit (0, last, (int) std::floor (centre * halfBand / binWidth));

        // The rounding crosses over when the band lies between two bins: with zero width at bin
        // 27.3, low is 28 and high 27.
        if (high < low)
            return interpolatedPower (power, centre / binWidth);

        double sum = 0.0;
        for (int k = low; k <= high; ++k)
            sum += power[(size_t) k];
        return sum / (high - low + 1);
    }
}

std::vector<double> MagnitudeResponse::powerAt (const float* ir, int length, double sampleRate,
                                                const std::vector<double>& frequencies) const
{
    const auto power = powerSpectrum (ir, length);
    // Recovers the FFT size from its N/2 + 1 bins: 32769 gives 65536.
    const auto binWidth = sampleRate / (double) ((power.size() - 1) * 2);

    std::vector<double> result;
    result.reserve (frequencies.size());
    for (auto f : frequencies)
        result.push_back (meanPowerInBand (power, binWidth, f, smoothingOctaves));
    return result;
}

std::vector<double> logSpacedFrequencies (double lowest, double highest, int count)
{
    std::vector<double> frequencies;
    frequencies.reserve ((size_t) juce::jmax (0, count));
    const auto ratio = std::log (highest / lowest);

    // Both ends must be above zero for the logarithm. 20 to 20000 in 4 steps gives 20, 200, 2000
    // and 20000; a count of 1 gives just the lowest.
    for (int i = 0; i < count; ++i)
        frequencies.push_back (lowest * std::exp (ratio * i / juce::jmax (1, count - 1)));
    return frequencies;
}
