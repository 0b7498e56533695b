/*
 * Checks BlockConvolver's streamed output against a direct convolution summed in double precision.
 * Each stream case builds a padded noise IR and a noise input, sends the input through in blocks
 * of changing length, and compares every output channel with its reference. The block lengths must
 * not show in the result, so the reference knows nothing of them. A last test covers the convolver
 * before it has an IR.
 */
#include "BlockConvolver.h"
#include "convolution/RouteSet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // Float FFT rounding grows with the FFT size; 2e-6 of the reference's peak
    // is far above it (measured ~3e-7) and far below any real fault.
    constexpr double relativeTolerance = 2.0e-6;

    /** Expected output channel c of the routing, in double precision. */
    std::vector<double> reference (const juce::AudioBuffer<float>& input, int numInputs,
                                   const juce::AudioBuffer<float>& ir, int outputChannel)
    {
        // As long as the input, not input plus IR: the ringing after the last input sample is not
        // compared.
        std::vector<double> out ((size_t) input.getNumSamples(), 0.0);
        for (int i = 0; i < ir.getNumChannels(); ++i)
            for (int j = 0; j < numInputs; ++j)
                if (RouteSet::outputFor (i, j, numInputs) == outputChannel)
                {
                    // Several pairs of IR channel and input can lead to one output, so their
                    // convolutions are added up.
                    const auto y = TestSupport::convolve (input.getReadPointer (j), input.getNumSamples(),
                                                          ir.getReadPointer (i), ir.getNumSamples());
                    for (size_t n = 0; n < out.size(); ++n)
                        out[n] += y[n];
                }
        return out;
    }

    /** Runs the signal through in blocks whose lengths cycle through blockLengths. */
    juce::AudioBuffer<float> runInBlocks (BlockConvolver& convolver, const juce::AudioBuffer<float>& input,
                                          int numInputs, const std::vector<int>& blockLengths)
    {
        juce::AudioBuffer<float> output;
        juce::AudioBuffer<float> block, result;
        int position = 0;
        for (size_t b = 0; position < input.getNumSamples(); ++b)
        {
            // The last block is cut to what remains. The lengths 4000, 1, 549 and 2048 sum to
            // 6598, so after three cycles 206 of the 20000 samples are left and the final block
            // has 206.
            const int length = juce::jmin (blockLengths[b % blockLengths.size()], input.getNumSamples() - position);
            block.setSize (input.getNumChannels(), length);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, input, ch, position, length);
            convolver.process (block, numInputs, result);
            EXPECT_EQ (result.getNumSamples(), length);
            // The number of outputs is known only after the first call. The memory needs no
            // clearing, because the blocks cover every position without gaps.
            if (output.getNumChannels() == 0)
                output.setSize (result.getNumChannels(), input.getNumSamples());
            for (int ch = 0; ch < result.getNumChannels(); ++ch)
                output.copyFrom (ch, position, result, ch, 0, length);
            position += length;
        }
        return output;
    }

    void expectMatchesReference (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                 int numInputs, const juce::AudioBuffer<float>& ir)
    {
        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            const auto expected = reference (input, numInputs, ir, c);
            // The small starting peak keeps the tolerance above zero for a channel whose expected
            // output is silent: 2e-6 of 1e-9 is 2e-15.
            double peak = 1.0e-9, worst = 0.0;
            for (size_t n = 0; n < expected.size(); ++n)
            {
                peak = std::max (peak, std::abs (expected[n]));
                worst = std::max (worst, std::abs (expected[n] - (double) output.getSample (c, (int) n)));
            }
            // The error is measured against the peak of its own channel, so a loud channel cannot
            // hide a fault in a quiet one.
            EXPECT_LE (worst, relativeTolerance * peak) << "output channel " << c;
        }
    }

    /** IR of `support` random samples, zero-padded to `size` (as the engine prepares it). */
    juce::AudioBuffer<float> paddedIR (int channels, int support, int size, unsigned int seed)
    {
        auto ir = TestSupport::noiseBuffer (channels, support, seed, 0.2f);
        // Keeps the noise and zeroes the added samples. The padding gives the convolver its room
        // for the block, so size must not be below support.
        ir.setSize (channels, size, true, true);
        return ir;
    }

    // One stream to run. irSupport and fftSize together fix the longest piece, fftSize - irSupport
    // + 1, and blockLengths is repeated until the input ends.
    struct StreamCase
    {
        const char* what;
        int numInputs, irChannels, irSupport, fftSize;
        std::vector<int> blockLengths;
    };

    class BlockConvolution : public ::testing::TestWithParam<StreamCase>
    {};

    TEST_P (BlockConvolution, EqualsTheLinearConvolutionOfTheWholeSignal)
    {
        const auto& c = GetParam();
        const auto ir = paddedIR (c.irChannels, c.irSupport, c.fftSize, 5u);
        // More than twice the largest FFT size used below, so in every case the tail is carried
        // across many blocks.
        const auto input = TestSupport::noiseBuffer (c.numInputs, 20000, 17u);

        BlockConvolver convolver;
        convolver.setImpulseResponse (ir);
        const auto output = runInBlocks (convolver, input, c.numInputs, c.blockLengths);

        ASSERT_EQ (output.getNumChannels(), std::max (c.irChannels, c.numInputs));
        expectMatchesReference (output, input, c.numInputs, ir);
    }

    // Some cases sit right at the piece limit. Support 1500 in 2048 allows 549: the block of 549
    // just fits, and the one of 2048 becomes three pieces of 549 and one of 401. Support 1000 in
    // 2048 allows 1049, the longest of the random lengths. One sample in 32 allows 32, so a block
    // of 33 is split into 32 and 1.
    INSTANTIATE_TEST_SUITE_P (Streams, BlockConvolution, ::testing::Values (
        StreamCase { "mono in, stereo IR",            1, 2, 1500, 2048, { 512 } },
        StreamCase { "stereo in, stereo IR (XOR)",    2, 2, 1500, 2048, { 512 } },
        StreamCase { "stereo in, mono IR",            2, 1, 700, 1024, { 256 } },
        StreamCase { "mono in, mono IR",              1, 1, 4096, 8192, { 64 } },
        StreamCase { "three inputs: dual mono beyond the pair", 3, 2, 300, 1024, { 128 } },
        StreamCase { "blocks longer than prepared are split", 2, 2, 1500, 2048, { 4000, 1, 549, 2048 } },
        StreamCase { "random host block lengths",     2, 2, 1000, 2048, { 1, 7, 64, 100, 513, 31, 1049 } },
        StreamCase { "one-sample IR",                 1, 2, 1, 32, { 33, 5 } }));

    TEST (BlockConvolution, BeforeAnyIRTheResultIsSilentWithInputChannels)
    {
        BlockConvolver convolver;
        const auto input = TestSupport::noiseBuffer (2, 256, 3u);
        juce::AudioBuffer<float> result;
        convolver.process (input, 2, result);
        EXPECT_EQ (result.getNumChannels(), 2);
        EXPECT_EQ (result.getNumSamples(), 256);
        EXPECT_EQ (result.getMagnitude (0, 256), 0.0f);
        EXPECT_FALSE (convolver.hasPlan());
        // Without a plan, process returns before it sizes the tail, so the tail is still empty.
        EXPECT_EQ (convolver.getOverlapTail().getNumSamples(), 0);
    }
}
