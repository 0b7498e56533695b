#pragma once

#include "convolution/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <cstddef>
#include <cstdint>

/** The small numeric pieces the convolution engine, its reference and the
    processor share. All of them allocate nothing and may run on the audio thread. */
namespace DspHelpers
{
    /** accumulator += a * b, bin by bin: most of the engine's work. Written on
        the real and imaginary parts so that the compiler vectorises it
        (std::complex's operator* would add NaN/inf recovery branches), and
        built twice, for AVX2 and for any x86-64, one chosen when the program
        loads. Each bin takes the same operations in the same order in both
        (no fused multiply-add), so both give the same bits. */
    void multiplyAdd (const std::complex<float>* a, const std::complex<float>* b,
                      std::complex<float>* accumulator, int numBins) noexcept;

    /** product = a * b, bin by bin: a sum's first term, as multiplyAdd on a
        cleared sum would give it (up to the sign of zeros), in one pass. */
    void multiply (const std::complex<float>* a, const std::complex<float>* b,
                   std::complex<float>* product, int numBins) noexcept;

    inline void multiplyAdd (const Spectrum& a, const Spectrum& b, Spectrum& accumulator, int numBins) noexcept
    {
        multiplyAdd (a.data(), b.data(), accumulator.data(), numBins);
    }

    /** True when no sample is NaN or infinite. x * 0 is 0 for every finite x
        and NaN otherwise, so a sum shows any of them without a branch per
        sample. Eight sums side by side: one running sum is a chain of
        dependent adds the compiler may not reorder, which made this scan the
        dearest step of an idle block. */
    inline bool allFinite (const float* samples, size_t count) noexcept
    {
        constexpr size_t lanes = 8;
        float probes[lanes] = {};
        size_t i = 0;
        for (; i + lanes <= count; i += lanes)
            for (size_t k = 0; k < lanes; ++k)
                probes[k] += samples[i + k] * 0.0f;
        for (; i < count; ++i)
            probes[0] += samples[i] * 0.0f;

        float probe = 0.0f;
        for (const auto p : probes)
            probe += p;
        return probe == 0.0f;
    }

    /** True when any sample is other than zero (NaN included; -0 counts as
        zero, as it does for a comparison with 0.0f). The bits are or-ed
        rather than compared one by one so that the scan has no branch per
        sample and vectorises. */
    inline bool anyNonZero (const float* samples, int count) noexcept
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < count; ++i)
            bits |= juce::readUnaligned<std::uint32_t> (samples + i) & 0x7fffffffu;
        return bits != 0;
    }

    template <typename Sample>
    bool allFinite (const FftArray<Sample>& array) noexcept
    {
        return allFinite (reinterpret_cast<const float*> (array.data()), array.size() * sizeof (Sample) / sizeof (float));
    }

    inline bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (! allFinite (buffer.getReadPointer (ch), (size_t) buffer.getNumSamples()))
                return false;
        return true;
    }

    /** Samples from the start to the last non-zero sample of any channel:
        the zeros after it add nothing to a convolution. */
    inline int supportOf (const juce::AudioBuffer<float>& buffer) noexcept
    {
        int support = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* s = buffer.getReadPointer (ch);
            for (int i = buffer.getNumSamples(); --i >= support;)
                if (s[i] != 0.0f)
                {
                    support = i + 1;
                    break;
                }
        }
        return support;
    }

    /** The smallest power of two >= n (1 for n <= 1). */
    constexpr int nextPowerOfTwo (int n) noexcept
    {
        int p = 1;
        while (p < n)
            p *= 2;
        return p;
    }
}
