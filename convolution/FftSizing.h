#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** How the IR sum is fitted to an FFT size. */
namespace FftSizing
{
    /** Smallest FFT size the engine uses. */
    constexpr int minimumSize = 32;

    /** ceil (ln (n) / ln 2) with the logarithm taken in single precision. That
        rounding makes some exact powers of two give the next exponent
        (1024 -> 11) while others do not (8192 -> 13). */
    int exponentFor (int n) noexcept;

    /** 2^exponent as an int (0 for a negative exponent). */
    int powerOfTwo (int exponent) noexcept;

    /** The FFT size that holds the linear convolution of a block of blockLength
        samples with an IR of irLength samples, never below minimumSize. */
    int sizeFor (int blockLength, int irLength) noexcept;

    /** Eco Mode's shortened length: the smallest power of two, searching down
        from 2^exponentFor (blockLength + irLength - 1), whose first
        (length - blockLength + 1) samples of channel 0 still hold more than
        75 % of its absolute sum. */
    int ecoLength (const juce::AudioBuffer<float>& irSum, int blockLength) noexcept;
}
