/*
 * Turns block and IR lengths into power-of-two FFT sizes; sizeFor and ecoLength share exponentFor,
 * so its rounding affects both.
 */
#include "convolution/FftSizing.h"

#include <cmath>

namespace FftSizing
{
    namespace
    {
        float absoluteSum (const float* samples, int count) noexcept
        {
            float sum = 0.0f;
            for (int i = 0; i < count; ++i)
                sum += std::abs (samples[i]);
            return sum;
        }
    }

    int exponentFor (int n) noexcept
    {
        if (n <= 0)
            return 0;

        const float logN = std::log ((float) n);
        // Widening to double keeps the float logarithm's error: for 1024 the quotient lands just
        // above 10, and ceil makes it 11.
        return (int) std::ceil ((double) logN / std::log (2.0));
    }

    int powerOfTwo (int exponent) noexcept
    {
        if (exponent < 0)
            return 0;
        // Capped at 2^30, the largest power of two an int holds.
        return exponent >= 30 ? (1 << 30) : (1 << exponent);
    }

    int sizeFor (int blockLength, int irLength) noexcept
    {
        const auto needed = juce::jmax (1, blockLength) + juce::jmax (0, irLength) - 1;
        return juce::jmax (minimumSize, powerOfTwo (exponentFor (needed)));
    }

    int ecoLength (const juce::AudioBuffer<float>& irSum, int blockLength) noexcept
    {
        const auto irLength = irSum.getNumSamples();
        const auto exponent = exponentFor (blockLength + irLength - 1);
        const auto* first = irSum.getReadPointer (0);
        const float total = absoluteSum (first, irLength);

        for (int r = exponent - 1; r >= 1; --r)
        {
            // A block of 512 and an IR of 4000 start at r = 12 with a head of 3585 samples; if
            // that holds over 75 %, r = 11 tries 1537, and failing there returns 4096.
            const auto head = powerOfTwo (r) - blockLength + 1;
            const float headSum = head > 0 ? absoluteSum (first, juce::jmin (head, irLength)) : 0.0f;

            // A silent channel stops at the first step, as 0 >= 0.
            if (0.75f * total >= headSum || head < 0)
                return powerOfTwo (r + 1);
        }

        return powerOfTwo (exponent);
    }
}
