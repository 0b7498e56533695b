/*
 * Drives the processor through prepareToPlay and processBlock and checks three things: the text it
 * prints, the request flags it leaves behind and the audio it returns in the block. Printed text
 * serves as the probe for work that has no other trace: the tests capture it for one block and
 * count marker lines for failed loads and sum rebuilds. Preparing raises the load requests and the
 * next block serves them, so most tests spend a first block on that before they examine anything.
 * IR files come from a temporary library per test, often left empty so that each load announces
 * itself by failing.
 */
#include "processor/AllocationCounter.h"
#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>

using namespace ProcessorTestSupport;
using P = ParameterTable::Index;

namespace
{
    // Markers counted in the captured text: the first appears once per failed load, the second
    // once per build of the IR sum, where the sum's channel count follows it.
    const std::string notLoaded = "\nIR could not be loaded: ";
    const std::string rebuilt = "\nbuffer.getNumChannels():\t";

    /** One block through the processor; returns what it printed. */
    std::string processOnce (Dovedez_HalvornAudioProcessor& p, juce::AudioBuffer<float>& block)
    {
        // Must exist before processBlock runs and still be alive when its text is read, so the
        // returned string holds what this one block printed and nothing from preparation.
        TestSupport::CoutCapture capture;
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
        return capture.text();
    }

    std::string processSilence (Dovedez_HalvornAudioProcessor& p, int channels = 2, int length = 256)
    {
        juce::AudioBuffer<float> block (channels, length);
        block.clear();
        return processOnce (p, block);
    }

    /** A library with the three default files present. */
    struct DefaultLibrary
    {
        // The lengths 300, 500 and 700 and the channel counts 1, 1 and 2 differ on purpose of
        // telling the chains apart: a test can see from a loaded IR which file reached which
        // chain.
        DefaultLibrary()
        {
            library.write (mic1DefaultFile, decayingIR (1, 300, 1));
            library.write (mic2DefaultFile, decayingIR (1, 500, 2));
            library.write (roomDefaultFile, decayingIR (2, 700, 3));
        }
        // Being a member, it is constructed before the constructor body writes into it.
        TestIrLibrary library;
    };
}

TEST (PrepareToPlay, PrintsTheConfigurationTheHostSet)
{
    TestIrLibrary library;
    Dovedez_HalvornAudioProcessor p;
    p.setIRLibraryRoot (library.getRoot());
    // The block size here (512) differs from the 4096 passed to prepareToPlay below, so the
    // expected text shows which of the two is printed.
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.setNonRealtime (true);

    TestSupport::CoutCapture capture;
    p.prepareToPlay (48000.0, 4096); // the maximum expected block size is not what it prints
    const auto text = capture.text();

    const std::string expected = "\n..............................\n\n\n"
                                 "\nSample Rate:\t\t48000\n"
                                 "\nsamplesPerBlock:\t512\n"
                                 "\ngetNumInputChannels():\t\t2\n"
                                 "getMainBusNumInputChannels():\t2\n"
                                 "getNumOutputChannels():\t\t2\n"
                                 "getMainBusNumOutputChannels():\t2\n"
                                 "\n.....prepareToPlay() done.....\n\n\n";
    // The text is searched first and then compared at its end, so lines printed ahead of this
    // block are allowed while lines after it are not.
    EXPECT_NE (text.find (expected), std::string::npos) << text;
    EXPECT_EQ (text.substr (text.size() - expected.size()), expected) << "the processor's lines come last";
}

TEST (BlockFlow, FirstBlockLoadsAllThreeChainsAndBuildsTheSumOnce)
{
    // Declared before the processor, so it is destroyed after it and the library outlives its
    // reader.
    DefaultLibrary fixture;
    auto p = preparedProcessor (fixture.library.getRoot(), 2, 2, 256);

    const auto first = processSilence (*p);
    EXPECT_EQ (countOf (first, notLoaded), 0) << first;
    // Comparing the whole output, not counting a marker, proves that three loads served in one
    // block lead to a single rebuild, with 2 as the sum's channel count.
    EXPECT_EQ (first, rebuilt + "2\n\n");

    EXPECT_EQ (p->getBuilder().getLoadedIR (0).getNumSamples(), 300);
    EXPECT_EQ (p->getBuilder().getLoadedIR (1).getNumSamples(), 500);
    EXPECT_EQ (p->getBuilder().getLoadedIR (2).getNumChannels(), 2);
    EXPECT_EQ (p->getBuilder().getIRSum().getNumChannels(), 2);
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR, P::create_new_IRsum })
        EXPECT_EQ (p->getParameterValue (flag), 0.0f) << "flag " << flag;

    EXPECT_EQ (processSilence (*p), "") << "a block with no raised request prints nothing";
}

TEST (BlockFlow, TwoPreparesWithoutABlockLoadEachChainOnce)
{
    TestIrLibrary emptyLibrary; // every load fails and says so, which makes loads countable
    auto p = preparedProcessor (emptyLibrary.getRoot(), 2, 2, 256);
    {
        TestSupport::CoutCapture quiet;
        p->prepareToPlay (48000.0, 256);
    }
    // A flag is a level and not a counter: raising it in a second prepare leaves it at 1, and
    // preparing alone does not serve it. That is why the next block loads each chain once instead
    // of twice.
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR })
        EXPECT_EQ (p->getParameterValue (flag), 1.0f);

    const auto first = processSilence (*p);
    EXPECT_EQ (countOf (first, notLoaded), 3) << first;
    EXPECT_EQ (countOf (first, mic1DefaultFile), 1);
    EXPECT_EQ (countOf (first, mic2DefaultFile), 1);
    EXPECT_EQ (countOf (first, roomDefaultFile), 1);
    // The sum is rebuilt once even though all three loads failed.
    EXPECT_EQ (countOf (first, rebuilt), 1);
    // One path per chain, each in the folder named after the prepared sample rate of 48000.
    EXPECT_EQ (countOf (first, TestSupport::nativeSeparators ("/IRs_Halvorn/48000/").toStdString()), 3);

    EXPECT_EQ (processSilence (*p), "");
}

//==============================================================================
struct FlagCase
{
    const char* label;
    P flag;
    float value;
    // Counted through the failure message, which works because the test's library is empty.
    int expectedLoads;
    bool expectedRebuild;
    float expectedAfter; // NaN: expect NaN
};

class RequestFlag : public ::testing::TestWithParam<FlagCase>
{};

TEST_P (RequestFlag, IsServedOnlyWhenItsRuleSaysSo)
{
    const auto& c = GetParam();
    TestIrLibrary emptyLibrary;
    auto p = preparedProcessor (emptyLibrary.getRoot(), 2, 2, 256);
    processSilence (*p); // serves the requests raised by prepareToPlay

    // The value must arrive unchanged, not clamped to 0..1, since the table includes 2, -1 and NaN
    // and expects an unserved flag to keep exactly what was set.
    setParam (*p, c.flag, c.value);
    const auto printed = processSilence (*p);

    EXPECT_EQ (countOf (printed, notLoaded), c.expectedLoads) << printed;
    EXPECT_EQ (countOf (printed, rebuilt), c.expectedRebuild ? 1 : 0) << printed;

    const auto after = p->getParameterValue (c.flag);
    // NaN compares unequal even to itself, so an equality check would fail on a flag that was
    // correctly left alone.
    if (std::isnan (c.expectedAfter))
        EXPECT_TRUE (std::isnan (after));
    else
        EXPECT_EQ (after, c.expectedAfter);
    // For a load flag this checks that no sum request is left pending after the block, whether the
    // load was served (mic1 at 1) or ignored (mic1 at 0.5).
    EXPECT_EQ (p->getParameterValue (P::create_new_IRsum), c.flag == P::create_new_IRsum ? c.expectedAfter : 0.0f);
}

static const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Two rules show in the values. A load flag is served at exactly 1, so 0.5, 2 and NaN stay as they
// are and cause no work. The sum flag is served at each non-zero value tried, including -1 and
// NaN, and is then reset to 0. A served load also rebuilds the sum, but a sum request loads
// nothing. The labels become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Values, RequestFlag, ::testing::Values (
    FlagCase { "mic1_at_1", P::mic1_load_new_IR, 1.0f, 1, true, 0.0f },
    FlagCase { "mic1_at_half", P::mic1_load_new_IR, 0.5f, 0, false, 0.5f },
    FlagCase { "mic1_at_nan", P::mic1_load_new_IR, notANumber, 0, false, notANumber },
    FlagCase { "mic2_at_1", P::mic2_load_new_IR, 1.0f, 1, true, 0.0f },
    FlagCase { "room_at_1", P::room_load_new_IR, 1.0f, 1, true, 0.0f },
    FlagCase { "room_at_2", P::room_load_new_IR, 2.0f, 0, false, 2.0f },
    FlagCase { "sum_at_1", P::create_new_IRsum, 1.0f, 0, true, 0.0f },
    FlagCase { "sum_at_half", P::create_new_IRsum, 0.5f, 0, true, 0.0f },
    FlagCase { "sum_at_nan", P::create_new_IRsum, notANumber, 0, true, 0.0f },
    FlagCase { "sum_at_minus_1", P::create_new_IRsum, -1.0f, 0, true, 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (BlockFlow, AReloadReadsTheChainsCurrentChoices)
{
    TestIrLibrary emptyLibrary;
    auto p = preparedProcessor (emptyLibrary.getRoot(), 2, 2, 256);
    processSilence (*p);

    // These choices replace the ones the first block loaded with. The file name expected below
    // reflects them: C414, distance 1, position cap and presence 4. The load flag is raised last,
    // when the choices are in place.
    setParam (*p, P::mic2_is_selected_U87, 0.0f);
    setParam (*p, P::mic2_is_selected_C414, 1.0f);
    setParam (*p, P::mic2_distance, 1.0f);
    setParam (*p, P::mic2_position, 0.0f);
    setParam (*p, P::amp2_presence, 4.0f);
    setParam (*p, P::mic2_load_new_IR, 1.0f);

    const auto printed = processSilence (*p);
    // No such file exists in the empty library, so the failure message reveals the path the reload
    // asked for.
    EXPECT_EQ (countOf (printed, TestSupport::nativeSeparators ("/IRs_Halvorn/48000/C414_1_inch_cap_pres_4.wav").toStdString()), 1) << printed;
}

//==============================================================================
namespace
{
    /** Mic 1 alone at full level with a one-sample IR: the IR sum is 6 x a unit impulse. */
    std::unique_ptr<Dovedez_HalvornAudioProcessor> unitImpulseProcessor (const TestIrLibrary& library,
                                                                         int inputChannels, int blockSize)
    {
        // A single sample of 1 makes convolution a plain gain, so expected outputs can be worked
        // out by hand from the input.
        juce::AudioBuffer<float> impulse (1, 1);
        impulse.setSample (0, 0, 1.0f);
        library.write (mic1DefaultFile, impulse);

        auto p = preparedProcessor (library.getRoot(), inputChannels, 2, blockSize);
        // Set after preparing but before the first block, so the sum that block builds already
        // leaves out mic 2 and the room, whose files were not written.
        setParam (*p, P::mic2_is_activated, 0.0f);
        setParam (*p, P::room_is_activated, 0.0f);
        setParam (*p, P::balance, -1.0f);
        setParam (*p, P::room_balance, 0.0f);
        return p;
    }

    // Silence except for the first sample of one channel, so with the impulse IR the output peak
    // is 6 x value.
    juce::AudioBuffer<float> impulseBlock (int channels, int length, int channel, float value)
    {
        juce::AudioBuffer<float> block (channels, length);
        block.clear();
        block.setSample (channel, 0, value);
        return block;
    }
}

TEST (OutputGuard, PassesAPeakOfExactlyFullScaleAndMutesAnythingAbove)
{
    TestIrLibrary library;
    auto p = unitImpulseProcessor (library, 2, 64);

    // 6 x (1/6 rounded to float) rounds to exactly 1.0 in single precision.
    auto atFullScale = impulseBlock (2, 64, 1, 1.0f / 6.0f);
    processOnce (*p, atFullScale);
    // Fatal, because a peak slightly under or over 1 would leave the boundary itself untested.
    ASSERT_EQ (atFullScale.getMagnitude (0, 64), 1.0f) << "the fixture must reach exactly full scale";
    EXPECT_EQ (p->getParameterValue (P::has_clipped), 0.0f);

    // 6 x (1.0001 / 6) gives a peak of about 1.0001, just past the limit.
    auto above = impulseBlock (2, 64, 1, 1.0001f / 6.0f);
    processOnce (*p, above);
    EXPECT_EQ (p->getParameterValue (P::has_clipped), 1.0f);
    EXPECT_EQ (above.getNumChannels(), 2);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (above.getMagnitude (ch, 0, 64), 0.0f) << "every channel of the block is muted, channel " << ch;

    // Same processor, next block: 6 x 0.1 = 0.6 passes and the flag falls back to 0, so neither
    // the mute nor the flag carries over from the clipped block.
    auto below = impulseBlock (2, 64, 0, 0.1f);
    processOnce (*p, below);
    EXPECT_EQ (p->getParameterValue (P::has_clipped), 0.0f);
    EXPECT_NEAR (below.getSample (0, 0), 0.6f, 1e-6f);
}

//==============================================================================
struct ShapeCase
{
    // inputChannels configures the processor, while bufferChannels sizes the block handed to it;
    // the two differ when a mono input arrives in a stereo buffer.
    int inputChannels, outputChannels, bufferChannels, expectedChannels;
};

class BlockShape : public ::testing::TestWithParam<ShapeCase>
{};

TEST_P (BlockShape, ComesBackWithTheConvolvedChannelCount)
{
    const auto& c = GetParam();
    TestIrLibrary library;
    auto p = unitImpulseProcessor (library, c.inputChannels, 128);

    auto block = TestSupport::noiseBuffer (c.bufferChannels, 128, 11, 0.1f);
    // The block is processed in place, so a copy of the input is kept to compare with.
    const auto input = block;
    processOnce (*p, block);

    ASSERT_EQ (block.getNumChannels(), c.expectedChannels);
    ASSERT_EQ (block.getNumSamples(), 128);

    // With the 6 x impulse IR each output is 6 x its input; a mono input feeds both outputs.
    for (int ch = 0; ch < c.expectedChannels; ++ch)
        for (int n = 0; n < 128; ++n)
            EXPECT_NEAR (block.getSample (ch, n), 6.0f * input.getSample (c.inputChannels == 1 ? 0 : ch, n), 1e-5f)
                << "channel " << ch << " sample " << n;
}

INSTANTIATE_TEST_SUITE_P (Shapes, BlockShape, ::testing::Values (
    ShapeCase { 2, 2, 2, 2 },   // stereo in, stereo out
    ShapeCase { 1, 2, 2, 2 },   // one input in a two-channel buffer
    ShapeCase { 1, 1, 1, 1 })); // a one-channel host buffer keeps its shape and gets output channel 0

TEST (BlockShape, BeforeAnyIRSumAMonoInputLeavesBothHostChannelsSilentAndInPlace)
{
    // A host's buffer wraps the host's own memory: the processor never changes its shape.
    TestIrLibrary library;
    auto p = std::make_unique<Dovedez_HalvornAudioProcessor>();
    p->setIRLibraryRoot (library.getRoot());
    p->setPlayConfigDetails (1, 2, 48000.0, 64);
    p->setNonRealtime (false); // the worker has not prepared anything for the first block
    {
        TestSupport::CoutCapture quiet;
        p->prepareToPlay (48000.0, 64);
    }

    float left[64], right[64];
    // Filled with a non-zero value so that silence afterwards must have been written by the
    // processor.
    std::fill (left, left + 64, 0.5f);
    std::fill (right, right + 64, 0.5f);
    float* channels[] = { left, right };
    // This constructor refers to the given arrays without copying them, which is what lets the
    // pointer checks below detect a reallocated buffer.
    juce::AudioBuffer<float> hostBuffer (channels, 2, 64);
    juce::MidiBuffer midi;
    p->processBlock (hostBuffer, midi);

    EXPECT_EQ (hostBuffer.getNumChannels(), 2);
    EXPECT_EQ (hostBuffer.getReadPointer (0), left) << "still the host's memory";
    EXPECT_EQ (hostBuffer.getReadPointer (1), right);
    EXPECT_EQ (*std::max_element (left, left + 64), 0.0f);
    EXPECT_EQ (*std::max_element (right, right + 64), 0.0f);
    p->releaseResources();
}

//==============================================================================
TEST (BlockFlow, ABlockWithNoRaisedRequestNeitherAllocatesNorPrints)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting needs glibc without AddressSanitizer";

    DefaultLibrary fixture;
    auto p = preparedProcessor (fixture.library.getRoot(), 2, 2, 512);
    auto block = TestSupport::noiseBuffer (2, 512, 5, 0.05f);
    juce::MidiBuffer midi;
    {
        TestSupport::CoutCapture quiet;
        p->processBlock (block, midi); // serves the requests
        p->processBlock (block, midi); // settles the engine at this size
    }

    // Created before arming and read after disarming, so the capture's own allocations stay out of
    // the count. The counter is per thread, so allocations made by a worker thread are not counted
    // either.
    TestSupport::CoutCapture capture;
    AllocationCounter::arm();
    for (int i = 0; i < 20; ++i)
    {
        p->processBlock (block, midi);
        // Each output is the next block's input; scaling it down keeps the signal from growing
        // over the 20 rounds. It runs while armed, so it must not allocate either.
        block.applyGain (0.1f);
    }
    // Disarmed before the checks, since the test framework may allocate.
    const auto allocations = AllocationCounter::disarm();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (capture.text(), "");
}

TEST (BlockFlow, AnOfflineRenderIsTheSameWhetherPreparedOfflineOrLive)
{
    // Prepared live, the worker still makes the engines when the host turns
    // offline without preparing again; this processor's worker is one of many
    // the test program made, whose live engines each get a schedule phase of
    // their own. What the worker makes once the host is offline keeps phase
    // 0, but an engine it finished before the switch keeps its live phase,
    // and whether it did depends on the scheduler. Either way the schedule
    // moves only where the products are summed, so the render equals the one
    // prepared offline within float rounding (bit for bit when the switch came
    // first): 1e-6 of the peak covers the summation order (6e-8 seen).
    TestIrLibrary library;
    library.write (mic1DefaultFile, decayingIR (1, 300, 1));
    library.write (mic2DefaultFile, decayingIR (1, 500, 2));
    library.write (roomDefaultFile, decayingIR (2, 9000, 3));
    // 24000 is 375 blocks of 64, so the loop below ends on a full block and never reads past the
    // input.
    const int block = 64, length = 24000;
    const auto input = TestSupport::noiseBuffer (2, length, 9u);

    const auto render = [&] (bool preparedOffline)
    {
        Dovedez_HalvornAudioProcessor p;
        p.setIRLibraryRoot (library.getRoot());
        p.setPlayConfigDetails (2, 2, 48000.0, block);
        p.setNonRealtime (preparedOffline);
        TestSupport::CoutCapture quiet;
        p.prepareToPlay (48000.0, block);
        // Changes nothing for the render prepared offline; for the other it is the switch from
        // live to offline between preparing and the first block.
        p.setNonRealtime (true);
        juce::AudioBuffer<float> output (2, length), piece (2, block);
        juce::MidiBuffer midi;
        for (int n = 0; n < length; n += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                piece.copyFrom (ch, 0, input, ch, n, block);
            p.processBlock (piece, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, n, piece, ch, 0, block);
        }
        p.releaseResources();
        return output;
    };

    const auto offline = render (true), live = render (false);
    const auto peak = offline.getMagnitude (0, length);
    // Looks at the second half, samples 12000 to 23999, which lies beyond the longest IR (9000).
    // Without it two silent renders would count as equal.
    ASSERT_GT (offline.getMagnitude (0, length / 2, length / 2), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        float largest = 0.0f;
        for (int i = 0; i < length; ++i)
            largest = std::max (largest, std::abs (offline.getSample (ch, i) - live.getSample (ch, i)));
        // The tolerance scales with the peak of the offline render over both channels, so a quiet
        // channel is held to the same absolute limit as a loud one.
        EXPECT_LE (largest, 1.0e-6f * peak) << "channel " << ch;
    }
}
