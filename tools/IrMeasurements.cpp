/*
 * Reduces one channel of an impulse response to a power spectrum, an arrival time and a decay
 * time. The constructor does all the signal work; the query methods are const, read the stored
 * results and can be called in any order. Band levels have no absolute reference, so they are
 * meant to be compared as differences.
 */
#include "IrMeasurements.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace halvorn::tools
{

IrMeasurements::IrMeasurements (const juce::AudioBuffer<float>& ir, int channel, double sampleRate)
    : rate (sampleRate)
{
    const int length = ir.getNumSamples();
    const float* samples = ir.getReadPointer (channel);

    // At least 2 Hz per bin, so the 63 Hz third-octave band holds several bins.
    int order = 15;
    // The size must be at least twice the response and half the rate. With a short response, 44100
    // Hz stays at 32768 points (1.35 Hz per bin) and 96000 Hz needs 65536 (1.46 Hz).
    while ((1 << order) < 2 * length || (1 << order) < static_cast<int> (sampleRate / 2.0))
        ++order;
    const int size = 1 << order;
    binWidth = sampleRate / size;

    // The JUCE transform works in place and needs room for twice its size; the zeros after the
    // samples are the padding.
    std::vector<float> data (static_cast<std::size_t> (2 * size), 0.0f);
    std::copy (samples, samples + length, data.begin());
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    power.resize (static_cast<std::size_t> (size / 2 + 1));
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = static_cast<double> (data[k]) * static_cast<double> (data[k]);

    const float peak = ir.getMagnitude (channel, 0, length);
    int arrival = 0;
    // In a silent channel the peak is 0 and the strict comparison fails at once, so the arrival is
    // 0.
    while (arrival < length && std::abs (samples[arrival]) < 0.1f * peak)
        ++arrival;
    arrivalSeconds = arrival / sampleRate;

    double total = 0.0;
    for (int i = 0; i < length; ++i)
        total += static_cast<double> (samples[i]) * samples[i];
    double remaining = total;
    int end = arrival;
    // Stops once 1 % of the energy (-20 dB) is left. For samples 1.0 and 0.1 the total is 1.01;
    // after the first, 0.01 remains, below 0.0101, so end is 1.
    for (int i = 0; i < length && remaining > 0.01 * total; ++i)
    {
        remaining -= static_cast<double> (samples[i]) * samples[i];
        end = i + 1;
    }
    decaySeconds = std::max (0, end - arrival) / sampleRate;
}

double IrMeasurements::thirdOctaveDb (double centre) const
{
    const double low = centre * std::pow (2.0, -1.0 / 6.0);
    const double high = centre * std::pow (2.0, 1.0 / 6.0);
    double sum = 0.0;
    int bins = 0;
    for (std::size_t k = 0; k < power.size(); ++k)
    {
        const double f = static_cast<double> (k) * binWidth;
        // Half-open, so neighbouring bands share no bin; 1000 Hz takes in about 890.9 to 1122.5
        // Hz.
        if (f >= low && f < high)
        {
            sum += power[k];
            ++bins;
        }
    }
    // A mean, not a sum, keeps the wider high bands from reading louder. The two floors turn an
    // empty or silent band into -300 dB instead of a division by zero or an infinite logarithm.
    return 10.0 * std::log10 (std::max (sum / std::max (bins, 1), 1.0e-30));
}

std::array<double, 14> IrMeasurements::referenceBandsDb() const
{
    std::array<double, 14> bands {};
    const double reference = thirdOctaveDb (1000.0);
    for (std::size_t b = 0; b < bands.size(); ++b)
        bands[b] = thirdOctaveDb (referenceBandCentres[b]) - reference;
    return bands;
}

double IrMeasurements::centroidHz() const
{
    double weighted = 0.0, sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k)
    {
        const double f = static_cast<double> (k) * binWidth;
        // The fixed limits keep the result comparable between sample rates, whose spectra end at
        // different frequencies.
        if (f >= 20.0 && f < 20000.0)
        {
            weighted += f * power[k];
            sum += power[k];
        }
    }
    return sum > 0.0 ? weighted / sum : 0.0;
}

double IrMeasurements::decayTo20DbMs() const { return 1000.0 * decaySeconds; }

double IrMeasurements::arrivalMs() const { return 1000.0 * arrivalSeconds; }

} // namespace halvorn::tools
