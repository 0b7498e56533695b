/*
 * Drives the whole processor block by block against generated impulse responses and checks what
 * reaches the audio buffer. In real time a worker prepares new sounds while processBlock goes on;
 * offline, the block that sees a request also serves it. Requests travel as parameter writes: a
 * choice is set first, then a load flag or create_new_IRsum, and later blocks bring the result.
 * The reported tail length doubles as the sign that a sound is ready, being zero until an IR sum
 * exists.
 */
#include "processor/AllocationCounter.h"
#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace ProcessorTestSupport;
using P = ParameterTable::Index;

namespace
{
    constexpr double rate = 48000.0;

    // The four lengths differ (300, 400, 500 and 2000 samples), so a reported tail tells which IR
    // is the longest in the sum. Tests declare their Library before their processors, so the
    // folder is removed only after those are destroyed.
    struct Library
    {
        TestIrLibrary folder;
        Library()
        {
            folder.write (mic1DefaultFile, decayingIR (1, 300, 1u));
            folder.write ("C414_grill_edge_pres_2.wav", decayingIR (1, 400, 2u));
            folder.write (mic2DefaultFile, decayingIR (1, 500, 3u));
            folder.write (roomDefaultFile, decayingIR (2, 2000, 4u));
        }
    };

    /** Ready to play in real time. Prepared offline, it is the processor a host
        leaves after an export when it goes back to real time without preparing
        again (Ardour does so with VST3 plug-ins). */
    std::unique_ptr<Dovedez_HalvornAudioProcessor> realtimeProcessor (const juce::File& root, int block,
                                                                      bool preparedOffline = false)
    {
        auto p = std::make_unique<Dovedez_HalvornAudioProcessor>();
        p->setIRLibraryRoot (root);
        p->setPlayConfigDetails (2, 2, rate, block);
        // The mode must be set before prepareToPlay, which then runs under it. After the switch
        // back, requests are left to the worker, so a caller has to wait for the first sound.
        p->setNonRealtime (preparedOffline);
        p->prepareToPlay (rate, block);
        p->setNonRealtime (false);
        return p;
    }

    bool isFinite (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return true;
    }

    void process (Dovedez_HalvornAudioProcessor& p, juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        p.processBlock (block, midi);
    }
}

class RealTimeAfterPreparing : public ::testing::TestWithParam<bool>
{};

INSTANTIATE_TEST_SUITE_P (RealTime, RealTimeAfterPreparing, ::testing::Values (false, true),
                          [] (const auto& preparing) { return preparing.param ? "Offline" : "RealTime"; });

TEST_P (RealTimeAfterPreparing, RequestsAreServedOffTheAudioThreadWhichNeverAllocates)
{
    // Asked before the thread starts: GTEST_SKIP returns from the test, and destroying a joinable
    // std::thread on the way out would end the program.
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter cannot run under this build";

    Library library;
    const int block = 64;
    auto p = realtimeProcessor (library.folder.getRoot(), block, GetParam());

    // Another thread does what the editor, the host and the state save do.
    std::atomic<bool> running { true };
    std::atomic<int> changes { 0 };
    std::thread messageThread ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            // The microphone flips on each pass and the room on every second one, so passes 0 to 3
            // cover C414 with room, SM57 with room, C414 without and SM57 without.
            const bool c414 = (i % 2) == 0;
            p->setParameterFromEditor (P::mic1_is_selected_SM57, c414 ? 0.0f : 1.0f);
            p->setParameterFromEditor (P::mic1_is_selected_C414, c414 ? 1.0f : 0.0f);
            p->setParameterFromEditor (P::mic1_load_new_IR, 1.0f);
            p->setParameterFromEditor (P::balance, (float) (i % 21) / 10.0f - 1.0f);
            // The room off shortens the IR sum: the old sound fades out beside the new one.
            p->setParameterFromEditor (P::room_is_activated, (i / 2) % 2 == 0 ? 1.0f : 0.0f);
            p->setParameterFromEditor (P::create_new_IRsum, 1.0f);
            if (i % 5 == 0)
            {
                juce::MemoryBlock state;
                p->getStateInformation (state);
                p->setStateInformation (state.getData(), (int) state.getSize());
            }
            ++changes;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    auto input = TestSupport::noiseBuffer (2, block, 5u, 0.05f);
    juce::AudioBuffer<float> buffer (2, block);
    long allocations = 0;
    int audibleBlocks = 0;

    for (int b = 0; b < 10000; ++b)
    {
        buffer.makeCopyOf (input, true);
        // Only processBlock and the helper's empty MidiBuffer fall between arm and disarm;
        // refilling, measuring and sleeping stay out of the count.
        AllocationCounter::arm();
        process (*p, buffer);
        allocations += AllocationCounter::disarm();
        audibleBlocks += buffer.getMagnitude (0, block) > 0.0f ? 1 : 0;
        if (b % 16 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // give the worker air, as a real period would
    }

    // The flag has to fall before the join, or the loop would never end. The join precedes the
    // checks because the thread still writes to p and changes.
    running = false;
    messageThread.join();

    EXPECT_EQ (allocations, 0) << "heap allocations inside processBlock";
    // With few competing changes, or mostly silent output, a count of zero allocations would prove
    // little; these two bounds rule that out.
    EXPECT_GT (changes.load(), 100);
    EXPECT_GT (audibleBlocks, 5000) << "the prepared sound reached the audio thread";
    EXPECT_EQ (p->getParameterValue (P::has_clipped), 0.0f);
}

TEST (RealTime, TheFirstPreparedSoundEqualsTheOfflineOne)
{
    Library library;
    const int block = 128;
    auto realtime = realtimeProcessor (library.folder.getRoot(), block);
    auto offline = preparedProcessor (library.folder.getRoot(), 2, 2, block);

    // Let the worker prepare the defaults; blocks before that are silent.
    juce::AudioBuffer<float> silence (2, block);
    // Bounded to 2000 rounds of at least 1 ms, so a worker that never delivers leads to the failed
    // assertion below and not to a hang.
    for (int i = 0; i < 2000 && realtime->getTailLengthSeconds() == 0.0; ++i)
    {
        silence.clear();
        process (*realtime, silence);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Feeding silence also leaves both processors without earlier sound, so the comparison starts
    // from equal histories.
    silence.clear();
    process (*realtime, silence); // takes the prepared convolver over
    ASSERT_EQ (realtime->getConvolver().getConvolutionTailSamples(), 2000);
    {
        TestSupport::CoutCapture quiet;
        silence.clear();
        process (*offline, silence);
    }

    // 40 blocks of 128 are 5120 samples, more than twice the 2000-sample IR sum, so its whole
    // length is compared and not just its start.
    const auto input = TestSupport::noiseBuffer (2, block * 40, 6u, 0.05f);
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> x (2, block), y (2, block);
        for (int ch = 0; ch < 2; ++ch)
        {
            x.copyFrom (ch, 0, input, ch, b * block, block);
            y.copyFrom (ch, 0, input, ch, b * block, block);
        }
        process (*realtime, x);
        process (*offline, y);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (x.getSample (ch, i), y.getSample (ch, i), 1.0e-6f) << "block " << b << " channel " << ch << " sample " << i;
    }
}

TEST (RealTime, NonFiniteAudioIsMutedAndTheTailRecovers)
{
    Library library;
    auto p = preparedProcessor (library.folder.getRoot(), 2, 2, 256);
    TestSupport::CoutCapture quiet;

    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto good = TestSupport::noiseBuffer (2, 256, 7u, 0.05f);
        process (*p, good);

        auto bad = TestSupport::noiseBuffer (2, 256, 8u, 0.05f);
        // One bad sample in one channel must mute the whole block in both. Through a 2000-sample
        // IR it would reach into the eighth block after this one, so the very next block shows
        // whether it stayed in the history.
        bad.setSample (0, 100, poison);
        process (*p, bad);
        EXPECT_EQ (bad.getMagnitude (0, 256), 0.0f);
        // Comparisons with NaN are false, so a peak search alone could miss one; this looks at
        // each sample.
        EXPECT_TRUE (isFinite (bad));
        EXPECT_EQ (p->getParameterValue (P::has_clipped), 1.0f);

        auto after = TestSupport::noiseBuffer (2, 256, 9u, 0.05f);
        process (*p, after);
        EXPECT_TRUE (isFinite (after));
        EXPECT_GT (after.getMagnitude (0, 256), 0.0f);
        EXPECT_EQ (p->getParameterValue (P::has_clipped), 0.0f);
    }
}

TEST (RealTime, NonFiniteParameterValuesPoisonNothing)
{
    Library library;
    auto p = preparedProcessor (library.folder.getRoot(), 2, 2, 256);
    TestSupport::CoutCapture quiet;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    for (int i = 0; i < P::mic1_load_new_IR; ++i)
        p->setParameter (i, (i % 2) == 0 ? nan : inf);
    // The loop gives NaN to even and infinity to odd indices; negative infinity is tried here. The
    // load flags are raised only afterwards, so the request is served with the poisoned values in
    // place.
    p->setParameter (P::balance, nan);
    p->setParameter (P::room_balance, -inf);
    p->setParameter (P::eco_mode, nan);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR, P::create_new_IRsum })
        p->setParameterFromEditor (flag, 1.0f);

    for (int b = 0; b < 4; ++b)
    {
        auto block = TestSupport::noiseBuffer (2, 256, 10u + (unsigned) b, 0.05f);
        process (*p, block);
        EXPECT_TRUE (isFinite (block));
    }
}

//==============================================================================
TEST (TailLength, FollowsTheIRSum)
{
    Library library;
    auto p = preparedProcessor (library.folder.getRoot(), 2, 2, 256);
    TestSupport::CoutCapture quiet;
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0) << "no IR sum yet";

    // Four blocks: a change that shortens the IR sum fades the old sound out
    // over 15 ms, and the next change is served once that has ended.
    auto block = [&]
    {
        // Four blocks of 256 are 1024 samples, about 21 ms at 48 kHz, which outlasts the 720
        // samples of a 15 ms fade.
        juce::AudioBuffer<float> b (2, 256);
        for (int k = 0; k < 4; ++k)
        {
            b.clear();
            process (*p, b);
        }
    };
    block();
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 2000.0 / rate) << "the room IR is the longest";

    p->setParameterFromEditor (P::room_is_activated, 0.0f);
    p->setParameterFromEditor (P::create_new_IRsum, 1.0f);
    block();
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 500.0 / rate) << "room off: mic 2 is the longest";

    p->setParameterFromEditor (P::eco_mode, 1.0f);
    p->setParameterFromEditor (P::create_new_IRsum, 1.0f);
    block();
    EXPECT_LE (p->getTailLengthSeconds(), 500.0 / rate);
    EXPECT_GT (p->getTailLengthSeconds(), 0.0);

    for (auto off : { P::mic1_is_activated, P::mic2_is_activated })
        p->setParameterFromEditor (off, 0.0f);
    // Here the load flags take the place of create_new_IRsum: they too must bring the length up to
    // date, now with no chain left, as the room went off earlier.
    p->setParameterFromEditor (P::mic1_load_new_IR, 1.0f);
    p->setParameterFromEditor (P::mic2_load_new_IR, 1.0f);
    block();
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0) << "nothing active";
}

TEST (TailLength, AnOfflineRunThatFeedsSilenceForTheTailGetsAllOfIt)
{
    Library library;
    const int block = 100;
    auto p = preparedProcessor (library.folder.getRoot(), 1, 2, block);
    TestSupport::CoutCapture quiet;

    // Play 1000 samples, then as much silence as the host is told the tail lasts.
    juce::AudioBuffer<float> first (1, block);
    first.clear();
    process (*p, first); // loads and prepares
    const int tail = (int) std::ceil (p->getTailLengthSeconds() * rate);
    ASSERT_GT (tail, 0);

    const auto input = TestSupport::noiseBuffer (1, 1000, 11u, 0.1f);
    double energyInTail = 0.0, energyAfterTail = 0.0;
    // For a tail of 2000 samples this is 3400: 1000 played, 2000 of tail and four blocks in which
    // nothing may sound.
    const int total = 1000 + tail + 4 * block;
    for (int start = 0; start < total; start += block)
    {
        juce::AudioBuffer<float> b (2, block);
        b.clear();
        for (int i = 0; i < block; ++i)
            if (start + i < 1000)
                b.setSample (0, i, input.getSample (0, start + i));
        process (*p, b);
        for (int i = 0; i < block; ++i)
        {
            // Split by sample, so a tail ending inside a block is still divided exactly. The first
            // sum also takes in the output during the 1000 played samples.
            const double e = (double) b.getSample (0, i) * b.getSample (0, i);
            (start + i < 1000 + tail ? energyInTail : energyAfterTail) += e;
        }
    }
    EXPECT_GT (energyInTail, 0.0);
    // A ratio of 1e-12 in energy is -120 dB, which leaves room for rounding but not for a cut-off
    // tail.
    EXPECT_LT (energyAfterTail, 1.0e-12 * energyInTail) << "nothing rings on beyond the reported tail";
}
