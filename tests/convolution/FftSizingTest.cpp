#include "convolution/FftSizing.h"

#include <gtest/gtest.h>

namespace
{
    TEST (FftSizing, ExponentUsesSinglePrecisionLogarithm)
    {
        // n -> expected FFT size; 1024 rounds up one octave, 8192 does not.
        const std::pair<int, int> cases[] = { { 1024, 2048 }, { 8192, 8192 }, { 4607, 8192 }, { 1025, 2048 }, { 1023, 1024 }, { 2, 4 }, { 3, 4 }, { 48000 + 511, 65536 } };
        for (const auto& [n, size] : cases)
            EXPECT_EQ (FftSizing::powerOfTwo (FftSizing::exponentFor (n)), size) << n;
    }

    TEST (FftSizing, SizeHoldsBlockPlusIrAndNeverFallsBelowTheFloor)
    {
        EXPECT_EQ (FftSizing::sizeFor (512, 4096), 8192);
        EXPECT_EQ (FftSizing::sizeFor (1, 1024), 2048);
        EXPECT_EQ (FftSizing::sizeFor (64, 48000), 65536);
        EXPECT_EQ (FftSizing::sizeFor (8, 2), FftSizing::minimumSize);
        EXPECT_EQ (FftSizing::sizeFor (1, 0), FftSizing::minimumSize);
        EXPECT_EQ (FftSizing::sizeFor (512, 0), 512);
    }

    juce::AudioBuffer<float> irWithHead (int length, int headLength, float headShare)
    {
        // headShare of the absolute sum lies in the first headLength samples,
        // the first sample alone holds no more than 75 %.
        juce::AudioBuffer<float> ir (2, length);
        ir.clear();
        for (int i = 0; i < headLength; ++i)
            ir.setSample (0, i, headShare / (float) headLength);
        for (int i = headLength; i < length; ++i)
            ir.setSample (0, i, (1.0f - headShare) / (float) (length - headLength));
        return ir;
    }

    TEST (FftSizing, EcoLengthKeepsWhereMostOfTheLevelLies)
    {
        // Block 512, IR 4096, the first 513 samples hold 90 %: cut to 1024.
        EXPECT_EQ (FftSizing::ecoLength (irWithHead (4096, 513, 0.9f), 512), 1024);
        // Level spread evenly: 3585 of 4096 samples still hold more than 75 %, 1537 do not.
        EXPECT_EQ (FftSizing::ecoLength (irWithHead (4096, 1, 1.0f / 4096.0f), 512), 4096);
        // Level at the very end: nothing can be cut, the full size stays.
        auto late = irWithHead (4096, 1, 0.0f);
        late.clear();
        late.setSample (0, 4095, 1.0f);
        EXPECT_EQ (FftSizing::ecoLength (late, 512), 8192);
        // Everything in the first sample: more than 75 % even in one sample, so the
        // search runs down to the smallest sizes the block allows.
        EXPECT_EQ (FftSizing::ecoLength (irWithHead (4096, 1, 1.0f), 512), 512);
    }
}
