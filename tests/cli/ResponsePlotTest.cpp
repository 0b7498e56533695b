/*
 * Tests the two parts behind the response picture without running the renderer: the power of an
 * impulse response at given frequencies, and the text that names the chains being heard. The
 * unsmoothed response is compared with a directly summed Fourier transform, the smoothed one with
 * an average worked out by hand. The titles are read from a real processor after a few parameters
 * have been set.
 */
#include "cli/ChainDescription.h"
#include "cli/MagnitudeResponse.h"
#include "TestSupport.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
    constexpr double rate = 48000.0;

    /** |sum h[n] e^{-j w n}|^2 in double precision. */
    double directPower (const std::vector<float>& ir, double frequency)
    {
        std::complex<double> sum;
        // The phase step per sample in radians; at 24000 Hz, half the rate, it is pi.
        const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
        for (size_t n = 0; n < ir.size(); ++n)
            sum += (double) ir[n] * std::polar (1.0, -w * (double) n);
        // std::norm is the squared magnitude, not the magnitude. For the taps 1 and 0.5 this gives
        // 1.5 squared = 2.25 at 0 Hz and 0.5 squared = 0.25 at 24000 Hz.
        return std::norm (sum);
    }
}

//==============================================================================
struct ResponseCase
{
    const char* label;
    std::vector<float> ir;
};

class MagnitudeResponseAtBins : public ::testing::TestWithParam<ResponseCase>
{};

TEST_P (MagnitudeResponseAtBins, MatchesADirectDFTWithoutSmoothing)
{
    const auto& ir = GetParam().ir;
    // A width of zero octaves, so each result stands for a single frequency and can be compared
    // with the direct sum.
    const MagnitudeResponse unsmoothed { 0.0 };

    // Frequencies on bins of the 65536-point FFT used for short IRs.
    const auto binWidth = rate / 65536.0;
    std::vector<double> frequencies;
    // Includes both ends: bin 0 is 0 Hz and bin 32768 is 24000 Hz. One bin is about 0.73 Hz wide.
    for (auto bin : { 0, 1, 41, 137, 1000, 4321, 32768 })
        frequencies.push_back (bin * binWidth);

    const auto power = unsmoothed.powerAt (ir.data(), (int) ir.size(), rate, frequencies);
    ASSERT_EQ (power.size(), frequencies.size());

    // Single-precision FFT of a few hundred samples against a double sum: 1e-4 relative.
    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        const auto expected = directPower (ir, frequencies[i]);
        // Relative to the expected power, but with a floor: below 0.001 the tolerance stays at
        // 1e-7, since a relative one would shrink to nothing near a zero of the response.
        EXPECT_NEAR (power[i], expected, 1.0e-4 * std::max (expected, 1.0e-3)) << frequencies[i] << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Impulses, MagnitudeResponseAtBins, ::testing::Values (
    ResponseCase { "two_taps", { 1.0f, 0.5f } },
    ResponseCase { "decaying_noise", TestSupport::noise (300, 11, 0.5f) }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (MagnitudeResponse, SmoothingAveragesPowerOverTheBand)
{
    // An echo 1000 samples late makes a comb with 48 Hz spacing whose power
    // swings between 0.25 and 2.25; over a third of an octave at 10 kHz (about
    // 48 teeth) it averages to 1 + 0.5^2 = 1.25, give or take 1 / (pi * 48) for
    // the unfinished tooth at the band's edge.
    std::vector<float> ir (1001, 0.0f);
    ir[0] = 1.0f;
    ir[1000] = 0.5f;

    // A third of an octave centred on 10 kHz reaches from about 8909 to 11225 Hz, which is 2316 Hz
    // or some 48 teeth of 48 Hz.
    const MagnitudeResponse thirdOctave { 1.0 / 3.0 };
    const auto power = thirdOctave.powerAt (ir.data(), (int) ir.size(), rate, { 10000.0 });
    // The unfinished tooth can shift the average by about 0.0066, so 0.01 leaves little room for
    // any other error.
    EXPECT_NEAR (power[0], 1.25, 0.01);
}

//==============================================================================
struct TitleCase
{
    const char* label;
    // Set one after the other on a new processor; an empty list tests the defaults.
    std::vector<std::pair<ParameterTable::Index, float>> settings;
    const char* expected;
};

class ChainDescriptionTitle : public ::testing::TestWithParam<TitleCase>
{};

TEST_P (ChainDescriptionTitle, NamesTheChainsThatAreHeard)
{
    Dovedez_HalvornAudioProcessor processor;
    // setParameter is deprecated in JUCE; the warning is silenced for this loop only.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (const auto& [index, value] : GetParam().settings)
        processor.setParameter (index, value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    EXPECT_EQ (describeHeardChains (processor), GetParam().expected);
}

using P = ParameterTable::Index;

// The settings go straight to the processor, so the C414 row switches the default models off
// itself as well as the new ones on. Its balance of -1 drops mic 2 from the title, as a
// room_balance of 0 drops the room, although those chains are still activated. With no chain left,
// a fixed text takes the place of the list.
INSTANTIATE_TEST_SUITE_P (States, ChainDescriptionTitle, ::testing::Values (
    TitleCase { "defaults", {},
                "Mic 1 SM57 grill edge pres 2 + Mic 2 U87 grill cone near pres 3 + Room NT5 stereo live room pres 1" },
    TitleCase { "mic2_off", { { P::mic2_is_activated, 0.0f } },
                "Mic 1 SM57 grill edge pres 2 + Room NT5 stereo live room pres 1" },
    TitleCase { "far_c414_with_pedal_and_u87_room",
                { { P::mic1_is_selected_SM57, 0.0f }, { P::mic1_is_selected_C414, 1.0f }, { P::mic1_distance, 4.0f },
                  { P::ts1_is_selected, 1.0f }, { P::room_is_selected_NT5, 0.0f }, { P::room_is_selected_U87, 1.0f },
                  { P::room_presence, 5.0f }, { P::balance, -1.0f } },
                "Mic 1 C414 TS 2 foot pres 2 + Room U87 room 1 pres 5" },
    TitleCase { "room_solo", { { P::solo_room_is_selected, 1.0f } }, "Room NT5 stereo live room pres 1" },
    TitleCase { "all_dry", { { P::room_balance, 0.0f } },
                "Mic 1 SM57 grill edge pres 2 + Mic 2 U87 grill cone near pres 3" },
    TitleCase { "nothing_active", { { P::mic1_is_activated, 0.0f }, { P::mic2_is_activated, 0.0f },
                                    { P::room_is_activated, 0.0f } }, "no microphone heard" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });
