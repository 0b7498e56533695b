#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>
#include <vector>

namespace TestSupport
{
    /** The complex spectrum (bins 0 to N/2) of an IR's first channel, zero-padded
        or cut to N = 2^order samples: for comparing phases of two chains, which
        power spectra cannot. */
    inline std::vector<std::complex<double>> firstChannelSpectrum (const juce::AudioBuffer<float>& ir, int order)
    {
        std::vector<float> data ((size_t) (2 << order), 0.0f);
        for (int n = 0; n < std::min (ir.getNumSamples(), 1 << order); ++n)
            data[(size_t) n] = ir.getSample (0, n);
        juce::dsp::FFT (order).performRealOnlyForwardTransform (data.data(), true);
        std::vector<std::complex<double>> bins ((size_t) (1 << (order - 1)) + 1);
        for (size_t k = 0; k < bins.size(); ++k)
            bins[k] = { data[2 * k], data[2 * k + 1] };
        return bins;
    }
}
