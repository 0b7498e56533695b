/*
 * Checks how three impulse responses are weighted and added into one. The gain tests use constant
 * IRs of 1, 10 and 100, so the first sample of the sum shows the weight of each chain, while the
 * other tests look at channel count, length, slots without samples and untouched inputs. In the
 * mix initialisers the order is three activations, three solos, the balance between the two
 * microphones and the share of the room.
 */
#include "convolution/IrSumMixer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    juce::AudioBuffer<float> constantIR (int channels, int length, float value)
    {
        juce::AudioBuffer<float> b (channels, length);
        // Channel ch holds value x (ch + 1), so channels can be told apart: constantIR (2, 3000,
        // 1.0f) holds 1 in the first and 2 in the second.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value * (float) (ch + 1), length);
        return b;
    }

    // Three mono IRs whose values tell where each contribution came from.
    struct ThreeMonoIRs
    {
        juce::AudioBuffer<float> mic1 = constantIR (1, 100, 1.0f);
        juce::AudioBuffer<float> mic2 = constantIR (1, 100, 10.0f);
        juce::AudioBuffer<float> room = constantIR (1, 100, 100.0f);

        float mixed (const IrSumMix& mix, int channel = 0, int inputs = 1) const
        {
            const auto sum = mixIRSum (mic1, mic2, room, mix, inputs);
            // An empty sum has no sample to read, so it counts as 0; the case with all chains
            // inactive depends on this.
            return sum.getNumSamples() > 0 ? sum.getSample (channel, 0) : 0.0f;
        }
    };

    struct GainCase
    {
        const char* what;
        IrSumMix mix;
        float expected; // mic1 x 1 + mic2 x 10 + room x 100, weighted
    };

    class IrSumGains : public ::testing::TestWithParam<GainCase>
    {};

    TEST_P (IrSumGains, WeightsEachChain)
    {
        const auto& c = GetParam();
        EXPECT_NEAR (ThreeMonoIRs().mixed (c.mix), c.expected, 1.0e-4f) << c.what;
    }

    // With the defaults mic 1 gives 0.5 x 0.7 = 0.35, mic 2 gives 3.5 and the room 30, together
    // 33.85. The factor 0.5 is the even balance, and 0.7 is what a room share of 0.3 leaves for
    // the microphones. A solo does not raise a gain: the soloed room still gives 30 and not 100,
    // and mic 1 soloed at balance 1 gives nothing.
    INSTANTIATE_TEST_SUITE_P (Mix, IrSumGains, ::testing::Values (
        GainCase { "defaults", IrSumMix {}, 0.5f * 0.7f + 10.0f * 0.5f * 0.7f + 100.0f * 0.3f },
        GainCase { "balance 1: mic 2 alone", IrSumMix { 1, 1, 1, 0, 0, 0, 1.0f, 0.3f }, 10.0f * 0.7f + 30.0f },
        GainCase { "balance -1: mic 1 alone", IrSumMix { 1, 1, 1, 0, 0, 0, -1.0f, 0.0f }, 1.0f },
        GainCase { "room balance 1", IrSumMix { 1, 1, 1, 0, 0, 0, -0.4f, 1.0f }, 100.0f },
        GainCase { "solo 1 with balance 1 is silent", IrSumMix { 1, 1, 1, 1, 0, 0, 1.0f, 0.3f }, 0.0f },
        GainCase { "solo of an inactive chain is ignored", IrSumMix { 0, 1, 1, 1, 1, 0, 0.0f, 0.3f }, 10.0f * 0.5f * 0.7f },
        GainCase { "earlier solo wins", IrSumMix { 1, 1, 1, 0, 1, 1, 0.0f, 0.3f }, 10.0f * 0.5f * 0.7f },
        GainCase { "room solo", IrSumMix { 1, 1, 1, 0, 0, 1, 0.0f, 0.3f }, 30.0f },
        GainCase { "activation must be exactly 1", IrSumMix { 0.5f, 1, 0, 0, 0, 0, 0.0f, 0.0f }, 5.0f },
        GainCase { "all inactive", IrSumMix { 0, 0, 0, 0, 0, 0, 0.0f, 0.3f }, 0.0f }));

    TEST (IrSum, AllChainsInactiveGivesTwoEmptyChannels)
    {
        const ThreeMonoIRs irs;
        const auto sum = mixIRSum (irs.mic1, irs.mic2, irs.room, IrSumMix { 0, 0, 0 }, 2);
        EXPECT_EQ (sum.getNumChannels(), 2);
        EXPECT_EQ (sum.getNumSamples(), 0);
    }

    TEST (IrSum, MonoMicAndStereoRoomWithMonoInput)
    {
        const auto mic1 = TestSupport::noiseBuffer (1, 1000, 1u);
        const auto room = TestSupport::noiseBuffer (2, 3000, 2u);
        const juce::AudioBuffer<float> mic2 = constantIR (1, 5000, 1.0f); // inactive: must not count

        for (const int inputs : { 1, 2 })
        {
            SCOPED_TRACE (inputs);
            const IrSumMix mix { 1, 0, 1, 0, 0, 0, 0.0f, 0.3f };
            const auto sum = mixIRSum (mic1, mic2, room, mix, inputs);
            ASSERT_EQ (sum.getNumChannels(), 2);
            // The 5000 samples of the inactive mic 2 would show here; the longest active IR has
            // 3000.
            ASSERT_EQ (sum.getNumSamples(), 3000);

            // Mic 1 keeps its half of the balance although mic 2 is inactive: the unused half is
            // not passed on to it, so the gain is 0.35 and not 0.7.
            const float g1 = 0.5f * 0.7f;
            for (int i = 0; i < 3000; ++i)
            {
                const float close = i < 1000 ? mic1.getSample (0, i) * g1 : 0.0f;
                EXPECT_NEAR (sum.getSample (0, i), close + room.getSample (0, i) * 0.3f, 1.0e-6f);
                // A mono IR feeds the second channel only for mono input.
                const float closeRight = inputs == 1 ? close : 0.0f;
                EXPECT_NEAR (sum.getSample (1, i), closeRight + room.getSample (1, i) * 0.3f, 1.0e-6f);
            }
        }
    }

    TEST (IrSum, SoloedOutChainStillSetsTheLength)
    {
        const auto mic1 = constantIR (1, 1000, 1.0f);
        const auto room = constantIR (2, 3000, 1.0f);
        // The solo leaves only mic 1, at gain 1 with balance -1 and no room share. The samples
        // from 1000 on are therefore zeros, there only because the active room is 3000 long.
        const auto sum = mixIRSum (mic1, mic1, room, IrSumMix { 1, 0, 1, 1, 0, 0, -1.0f, 0.0f }, 1);
        ASSERT_EQ (sum.getNumSamples(), 3000);
        EXPECT_EQ (sum.getSample (0, 999), 1.0f);
        EXPECT_EQ (sum.getSample (0, 1000), 0.0f);
        EXPECT_EQ (sum.getSample (1, 2999), 0.0f);
    }

    TEST (IrSum, NeverLoadedSlotsAreSilenceOfLengthZero)
    {
        const juce::AudioBuffer<float> empty;
        const auto mic2 = constantIR (1, 64, 1.0f);
        // All three chains are active, but two hold no samples, so the length comes from the 64 of
        // mic 2, heard at full gain with balance 1 and no room share.
        const auto sum = mixIRSum (empty, mic2, empty, IrSumMix { 1, 1, 1, 0, 0, 0, 1.0f, 0.0f }, 2);
        ASSERT_EQ (sum.getNumSamples(), 64);
        EXPECT_EQ (sum.getSample (0, 10), 1.0f);

        const auto none = mixIRSum (empty, empty, empty, IrSumMix {}, 2);
        EXPECT_EQ (none.getNumSamples(), 0);
    }

    TEST (IrSum, LoadedIRsAreNotModified)
    {
        const auto mic1 = constantIR (1, 10, 1.0f);
        const auto copy = mic1; // NOLINT(performance-unnecessary-copy-initialization): what mic1 was before the mix
        // One buffer serves as all three chains, so adding in place into any of them would change
        // mic1.
        mixIRSum (mic1, mic1, mic1, IrSumMix {}, 1);
        EXPECT_EQ (mic1.getNumChannels(), 1);
        EXPECT_EQ (mic1.getSample (0, 5), copy.getSample (0, 5));
    }

    TEST (IrSum, ChainsHeardAreTheOnesWhoseIRsReachTheSum)
    {
        // Each chain is a unit impulse at a sample of its own: what the sum
        // holds there is what the mix gave it, the independent account of
        // which chains can be heard.
        const IrSumMix mixes[] = {
            {},                                            // defaults: all three
            { 1, 1, 1, 0, 1, 0, 0.0f, 0.3f },              // solo mic 2
            { 1, 0, 1, 0, 1, 1, 0.0f, 0.3f },              // solo of an inactive chain passes to the next
            { 1, 1, 1, 0, 0, 0, -1.0f, 0.3f },             // balance fully to mic 1
            { 1, 1, 1, 0, 0, 0, 0.0f, 1.0f },              // room only (wet)
            { 1, 1, 1, 0, 0, 0, 0.0f, 0.0f },              // close microphones only (dry)
            { 0, 0, 0, 1, 1, 1, 0.0f, 0.3f }
        };            // nothing active
        for (size_t m = 0; m < std::size (mixes); ++m)
        {
            std::array<juce::AudioBuffer<float>, 3> impulses;
            for (int c = 0; c < 3; ++c)
            {
                impulses[(size_t) c].setSize (1, 3);
                impulses[(size_t) c].clear();
                impulses[(size_t) c].setSample (0, c, 1.0f);
            }
            const auto sum = mixIRSum (impulses[0], impulses[1], impulses[2], mixes[m], 1);
            const auto gains = chainGains (mixes[m]);
            // A gain of 0 leaves exactly 0 at the sample of that chain: with mic 2 soloed only
            // sample 1 is non-zero, and only the second chain may report being heard. The length
            // is tested first because the sum is empty when nothing is active.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ (gains[(size_t) c].isHeard(), c < sum.getNumSamples() && sum.getSample (0, c) != 0.0f)
                    << "mix " << m << ", chain " << c;
        }
    }
}
