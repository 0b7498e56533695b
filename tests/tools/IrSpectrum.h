#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

/** Measurements on an impulse response: its power spectrum (zero-padded FFT)
    and its energy decay. */
class IrSpectrum
{
public:
    IrSpectrum (const juce::AudioBuffer<float>& ir, int channel, double sampleRate, int startSample = 0)
        : rate (sampleRate)
    {
        const int length = ir.getNumSamples() - startSample;
        int order = 14;
        while ((1 << order) < 4 * length)
            ++order;
        size = 1 << order;

        std::vector<float> data ((size_t) (2 * size), 0.0f);
        for (int i = 0; i < length; ++i)
            data[(size_t) i] = ir.getSample (channel, startSample + i);

        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        power.resize ((size_t) (size / 2 + 1));
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = (double) data[k] * (double) data[k];
    }

    /** Energy in [low, high) Hz. */
    double bandEnergy (double low, double high) const
    {
        double sum = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const double f = frequencyOf (k);
            if (f >= low && f < high)
                sum += power[k];
        }
        return sum;
    }

    /** Share of the 20 Hz - 20 kHz energy that lies in [low, high), in dB. */
    double bandShareDb (double low, double high) const
    {
        return 10.0 * std::log10 (bandEnergy (low, high) / bandEnergy (20.0, 20000.0));
    }

    /** Mean power per bin in [low, high), in dB. */
    double bandLevelDb (double low, double high) const
    {
        double sum = 0.0;
        int bins = 0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const double f = frequencyOf (k);
            if (f >= low && f < high)
            {
                sum += power[k];
                ++bins;
            }
        }
        return 10.0 * std::log10 (sum / bins);
    }

    /** Power-weighted mean frequency over 20 Hz - 20 kHz. */
    double centroid() const
    {
        double weighted = 0.0, sum = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const double f = frequencyOf (k);
            if (f >= 20.0 && f < 20000.0)
            {
                weighted += f * power[k];
                sum += power[k];
            }
        }
        return weighted / sum;
    }

    /** The frequency of the strongest bin in [low, high). */
    double peakFrequency (double low, double high) const
    {
        double best = -1.0, bestFrequency = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            const double f = frequencyOf (k);
            if (f >= low && f < high && power[k] > best)
            {
                best = power[k];
                bestFrequency = f;
            }
        }
        return bestFrequency;
    }

private:
    double frequencyOf (size_t bin) const { return (double) bin * rate / size; }

    double rate;
    int size = 0;
    std::vector<double> power;
};

/** Time in seconds for the backward-integrated energy (Schroeder) of a
    channel to fall from -5 dB to -25 dB, times three: an RT60 estimate. */
inline double decayTimeT20 (const juce::AudioBuffer<float>& ir, int channel, double sampleRate)
{
    const int length = ir.getNumSamples();
    std::vector<double> remaining ((size_t) length + 1, 0.0);
    for (int i = length; i-- > 0;)
    {
        const double s = ir.getSample (channel, i);
        remaining[(size_t) i] = remaining[(size_t) i + 1] + s * s;
    }

    auto timeAt = [&] (double db)
    {
        const double threshold = remaining[0] * std::pow (10.0, db / 10.0);
        for (int i = 0; i < length; ++i)
            if (remaining[(size_t) i] <= threshold)
                return i / sampleRate;
        return length / sampleRate;
    };
    return 3.0 * (timeAt (-25.0) - timeAt (-5.0));
}

/** Index of the first sample whose magnitude reaches a tenth of the peak. */
inline int arrivalSample (const juce::AudioBuffer<float>& ir, int channel)
{
    const float threshold = 0.1f * ir.getMagnitude (channel, 0, ir.getNumSamples());
    for (int i = 0; i < ir.getNumSamples(); ++i)
        if (std::abs (ir.getSample (channel, i)) >= threshold)
            return i;
    return -1;
}
