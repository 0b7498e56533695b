#include "convolution/CabinetBuilder.h"
#include "convolution/CabinetConvolver.h"
#include "ir_library/IrFileReader.h"
#include "TestSupport.h"
#include "processor/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    constexpr double relativeTolerance = 2.0e-6; // of the reference's peak; see BlockConvolverTest

    // Copies the samples into a buffer of its own, so a test can lay out a response value by
    // value.
    juce::AudioBuffer<float> monoIR (const std::vector<float>& samples)
    {
        juce::AudioBuffer<float> b (1, (int) samples.size());
        b.copyFrom (0, 0, samples.data(), (int) samples.size());
        return b;
    }

    /** The processor's rebuild sequence: mix, fit, transform. */
    void prepare (CabinetBuilder& builder, const juce::AudioBuffer<float>& mic1, const juce::AudioBuffer<float>& mic2,
                  const juce::AudioBuffer<float>& room, int blockLength, float eco = 0.0f, int inputs = 1,
                  float balance = 0.0f, float roomBalance = 0.3f)
    {
        // A balance of -1 is used with a response in the first slot alone and +1 with one in the
        // second alone; the other slots then get an empty buffer.
        builder.buildIRSum (mic1, mic2, room, 1, 1, 1, 0, 0, 0, balance, roomBalance, inputs);
        builder.prepareConvolution (blockLength, eco);
        // Has to come last: prepareConvolution pads and scales the sum, and may shorten it, so an
        // engine made earlier would hold a different response.
        builder.setConvolutionIR (builder.getIRSum());
    }

    /** The prepared engine swapped in at a block boundary; what it replaces is freed at once. */
    void swapIn (CabinetConvolver& engine, CabinetBuilder& builder, int inputs)
    {
        // Ownership passes through raw pointers here: release() gives the new engine to the
        // convolver, which returns the one it held before. Wrapping that result frees it when this
        // function ends; dropping it would leak the old engine.
        const std::unique_ptr<PartitionedConvolver> retired (engine.swapInConvolver (builder.releasePreparedEngine (inputs).release()));
    }

    /** Both, as the processor does while the host renders offline. */
    void rebuild (CabinetBuilder& builder, CabinetConvolver& engine, const juce::AudioBuffer<float>& mic1,
                  const juce::AudioBuffer<float>& mic2, const juce::AudioBuffer<float>& room, int blockLength,
                  float eco = 0.0f, int inputs = 1, float balance = 0.0f, float roomBalance = 0.3f)
    {
        prepare (builder, mic1, mic2, room, blockLength, eco, inputs, balance, roomBalance);
        swapIn (engine, builder, inputs);
    }

    // The engine keeps its history between calls, so consecutive ranges must be passed in order to
    // form one continuous signal. Output starts at index 0 whatever the start: samples 4096 to
    // 8192 in blocks of 256 make 16 blocks, written to 0 to 4095. An engine must have been swapped
    // in first, because two result channels are read and a fresh convolver returns one for mono
    // input.
    juce::AudioBuffer<float> convolveInBlocks (CabinetConvolver& engine, const juce::AudioBuffer<float>& input,
                                               int start, int end, int blockLength, int inputs)
    {
        juce::AudioBuffer<float> out (2, end - start);
        for (int p = start; p < end; p += blockLength)
        {
            // Shortens the last block when the range is not a multiple of the block length, so
            // that nothing past the end is read.
            const int n = juce::jmin (blockLength, end - p);
            juce::AudioBuffer<float> block (input.getNumChannels(), n);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, input, ch, p, n);
            const auto result = engine.convolveBlock (block, inputs);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, p - start, result, ch, 0, n);
        }
        return out;
    }

    // Before a first engine arrives, the block keeps its shape but comes out as exact silence,
    // even though noise goes in.
    TEST (CabinetConvolver, FreshObjectConvolvesToSilenceWithoutAPlan)
    {
        CabinetConvolver engine;
        const auto result = engine.convolveBlock (TestSupport::noiseBuffer (1, 128, 1u), 1);
        EXPECT_EQ (result.getNumChannels(), 1);
        EXPECT_EQ (result.getNumSamples(), 128);
        EXPECT_EQ (result.getMagnitude (0, 128), 0.0f);
        EXPECT_FALSE (engine.hasPreparedEngine());
    }

    // The response and one block need 4096 + 512 = 4608 samples, which no longer fit in 4096 but
    // do in 8192. The upper half must be pure padding, or the tail would contain sound that is not
    // in the response.
    TEST (CabinetBuilder, IrSumIsPaddedToTheFftSizeAndScaledBySix)
    {
        CabinetBuilder builder;
        const auto ir = TestSupport::noiseBuffer (1, 4096, 3u, 0.1f);
        const juce::AudioBuffer<float> none;
        builder.buildIRSum (ir, none, none, 1, 0, 0, 0, 0, 0, -1.0f, 0.0f, 2);
        builder.prepareConvolution (512, 0.0f);

        const auto& sum = builder.getIRSum();
        ASSERT_EQ (sum.getNumSamples(), 8192);
        EXPECT_FLOAT_EQ (sum.getSample (0, 100), ir.getSample (0, 100) * 6.0f);
        EXPECT_EQ (sum.getMagnitude (0, 4096, 4096), 0.0f);
    }

    TEST (CabinetBuilder, EcoModeCutsFadesAndLeavesRoomForTheBlock)
    {
        // The first 513 samples hold 90 % of the level: cut to 1024, fade 768..1023.
        std::vector<float> samples (4096, 0.1f / 3583.0f);
        // The loud part adds up to 0.9 and the other 3583 samples to 0.1, so the total is 1. One
        // sample fewer would hold about 0.898, which puts the 90 % point just past 512 and makes a
        // cut at 512 too short.
        for (int i = 0; i < 513; ++i)
            samples[(size_t) i] = 0.9f / 513.0f;
        const auto ir = monoIR (samples);
        const juce::AudioBuffer<float> none;

        CabinetBuilder builder;
        builder.buildIRSum (ir, none, none, 1, 0, 0, 0, 0, 0, -1.0f, 0.0f, 1);
        builder.prepareConvolution (512, 1.0f);
        const auto& sum = builder.getIRSum();

        // Linear, not circular: block + shortened IR fit into the FFT size.
        ASSERT_EQ (sum.getNumSamples(), 2048);
        EXPECT_FLOAT_EQ (sum.getSample (0, 767), samples[767] * 6.0f);
        EXPECT_FLOAT_EQ (sum.getSample (0, 768), samples[768] * 6.0f);          // ramp starts at gain 1
        // The expected value is about 6.5e-7, so the tolerance has to be this small to tell 1/256
        // from a fade that ends at zero or stops early.
        EXPECT_NEAR (sum.getSample (0, 1023), samples[1023] * 6.0f / 256.0f, 1.0e-9f); // ends at 1/256
        // A linear fade with these ends has a gain of 124/256 at sample 900; the check asks just
        // for a lower value than the unfaded one.
        EXPECT_LT (sum.getSample (0, 900), samples[900] * 6.0f);
        EXPECT_EQ (sum.getMagnitude (0, 1024, 1024), 0.0f);
        EXPECT_EQ (sum.getMagnitude (1, 0, 2048), sum.getMagnitude (0, 0, 2048)); // mono input: both channels
    }

    // With no samples there is no level from which to derive a cut. Both builders get the same
    // empty mix and differ in the Eco value alone, so equal lengths show that the cut was left
    // out.
    TEST (CabinetBuilder, EcoModeWithAnEmptyIrSumBehavesAsOff)
    {
        const juce::AudioBuffer<float> none;
        CabinetBuilder eco, normal;
        for (auto* builder : { &eco, &normal })
            builder->buildIRSum (none, none, none, 0, 0, 0, 0, 0, 0, 0, 0.3f, 2);
        eco.prepareConvolution (512, 1.0f);
        normal.prepareConvolution (512, 0.0f);
        EXPECT_EQ (eco.getIRSumLength(), normal.getIRSumLength());
    }

    TEST (CabinetConvolver, UnitImpulseGivesSixTimesTheInputOnTheLeft)
    {
        CabinetBuilder builder;
        CabinetConvolver engine;
        // The impulse sits in the left channel and the right one stays empty, so a mix-up of
        // channels would show as sound on the right.
        juce::AudioBuffer<float> ir (2, 64);
        ir.clear();
        ir.setSample (0, 0, 1.0f);
        builder.setConvolutionIR (ir);
        // setConvolutionIR takes the prepared sum as it is; scale it the way prepareConvolution would.
        juce::AudioBuffer<float> scaled (ir);
        scaled.applyGain (6.0f);
        // Replaces the engine prepared from the unscaled response above, which is why a gain of 6
        // and not 1 is expected below.
        builder.setConvolutionIR (scaled);
        swapIn (engine, builder, 1);

        const auto input = TestSupport::noiseBuffer (1, 32, 8u);
        const auto out = engine.convolveBlock (input, 1);
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int i = 0; i < 32; ++i)
            EXPECT_NEAR (out.getSample (0, i), 6.0f * input.getSample (0, i), 1.0e-5f);
        // Compared with a small limit instead of zero, because the transforms may leave rounding
        // noise in a silent channel.
        EXPECT_LT (out.getMagnitude (1, 0, 32), 1.0e-6f);
    }

    struct RebuildCase
    {
        const char* what;
        int oldLength, newLength;
        float oldEco, newEco;
        bool fadesOut;
    };

    void PrintTo (const RebuildCase& c, std::ostream* os) { *os << c.what; }

    class RebuildTail : public ::testing::TestWithParam<RebuildCase>
    {};

    TEST_P (RebuildTail, OldSoundRingsOutOrCrossFadesWhenTheIrSumGetsShorter)
    {
        // Kept or grown, the old sound's tail rings on through the new engine.
        // With a smaller FFT size or an IR that ends sooner, cutting the tail
        // would click: the old engine goes on hearing
        // the input while its gain falls along a raised cosine, the new one's
        // rises by as much, and after the fade only the new one sounds.
        const auto& c = GetParam();
        const int block = 256, switchAt = 4096, total = 8192, fade = 600;
        const auto oldIR = TestSupport::noiseBuffer (1, c.oldLength, 21u, 0.01f);
        auto newIR = TestSupport::noiseBuffer (1, c.newLength, 22u, 0.01f);
        // A fast decay, as a real cabinet has, so that Eco Mode finds something to cut.
        for (int i = 0; i < c.newLength; ++i)
            newIR.setSample (0, i, newIR.getSample (0, i) * std::exp (-(float) i / 150.0f));
        const auto input = TestSupport::noiseBuffer (1, total, 23u);
        const juce::AudioBuffer<float> none;

        CabinetBuilder builder;
        CabinetConvolver engine;
        engine.setFadeLength (fade);
        rebuild (builder, engine, oldIR, none, none, block, c.oldEco, 1, -1.0f, 0.0f);
        const auto oldSum = builder.getIRSum();
        const auto first = convolveInBlocks (engine, input, 0, switchAt, block, 1);
        rebuild (builder, engine, none, newIR, none, block, c.newEco, 1, 1.0f, 0.0f);
        const auto newSum = builder.getIRSum();
        const auto second = convolveInBlocks (engine, input, switchAt, total, block, 1);

        const auto beforeSwitch = TestSupport::convolve (input.getReadPointer (0), switchAt,
                                                         oldSum.getReadPointer (0), oldSum.getNumSamples());
        const auto oldThroughout = TestSupport::convolve (input.getReadPointer (0), total,
                                                          oldSum.getReadPointer (0), oldSum.getNumSamples());
        const auto afterSwitch = TestSupport::convolve (input.getReadPointer (0, switchAt), total - switchAt,
                                                        newSum.getReadPointer (0), newSum.getNumSamples());
        double peak = 1.0e-9, worst = 0.0;
        for (int n = 0; n < total - switchAt; ++n)
        {
            double expected = afterSwitch[(size_t) n];
            if (! c.fadesOut && (size_t) (switchAt + n) < beforeSwitch.size())
                expected += beforeSwitch[(size_t) (switchAt + n)];
            if (c.fadesOut && n < fade)
            {
                const double falling = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * n / fade));
                expected = (1.0 - falling) * expected + falling * oldThroughout[(size_t) (switchAt + n)];
            }
            peak = std::max (peak, std::abs (expected));
            worst = std::max (worst, std::abs (expected - (double) second.getSample (0, n)));
        }
        EXPECT_LE (worst, relativeTolerance * peak) << c.what;
        EXPECT_FALSE (engine.isFading()) << c.what;
        // Faded out or rung out through the new engine (the old IR is shorter
        // than what followed the switch), the old engine is given back to be
        // freed, once.
        EXPECT_NE (std::unique_ptr<PartitionedConvolver> (engine.releaseFadedConvolver()), nullptr)
            << c.what << ": the old engine is given back";
        EXPECT_EQ (std::unique_ptr<PartitionedConvolver> (engine.releaseFadedConvolver()), nullptr) << c.what;
        (void) first;
    }

    INSTANTIATE_TEST_SUITE_P (Rebuilds, RebuildTail, ::testing::Values (
        RebuildCase { "same FFT size", 3000, 3500, 0, 0, false },
        RebuildCase { "same FFT size, the IR ends sooner", 3500, 3000, 0, 0, true },
        RebuildCase { "FFT size grows", 1000, 6000, 0, 0, false },
        RebuildCase { "FFT size shrinks", 6000, 1000, 0, 0, true },
        RebuildCase { "Eco Mode switched on shrinks", 6000, 6000, 0, 1, true }));

    class LibraryFolder : public ::testing::Test
    {
    protected:
        juce::TemporaryFile rootHandle;
        juce::File root;

        void SetUp() override
        {
            root = rootHandle.getFile();
            // The two files differ in length and channel count, 300 mono and 900 stereo, so a
            // response that lands in the wrong slot is noticed.
            ASSERT_TRUE (TestSupport::writeWav (root.getChildFile ("IRs_Halvorn/48000/57_grill_edge_pres_2.wav"),
                                                TestSupport::noiseBuffer (1, 300, 31u), 48000.0));
            ASSERT_TRUE (TestSupport::writeWav (root.getChildFile ("IRs_Halvorn/48000/NT5_stereo_live_room_pres_1.wav"),
                                                TestSupport::noiseBuffer (2, 900, 32u), 48000.0));
        }
        // The temporary file handle deletes a single file, not a folder with contents, so the tree
        // is removed here.
        void TearDown() override { root.deleteRecursively(); }
    };

    TEST_F (LibraryFolder, FolderFollowsTheRateAndIsRebuiltEachTime)
    {
        CabinetBuilder engine;
        engine.setIRLibraryRoot (root);
        {
            TestSupport::CoutCapture out;
            engine.setIRFolderForSampleRate (48000.0);
            const auto expectedPath = root.getFullPathName() + TestSupport::nativeSeparators ("/IRs_Halvorn/48000/");
            EXPECT_EQ (engine.getIRFolderPath(), expectedPath);
            EXPECT_EQ (out.text(), "\nSample Rate: 48000\n\nLocation of IRs: " + expectedPath.toStdString() + "\n");
        }
        TestSupport::CoutCapture out;
        engine.setIRFolderForSampleRate (96000.0);
        EXPECT_TRUE (engine.getIRFolderPath().endsWith (TestSupport::nativeSeparators ("IRs_Halvorn/96000/")));
        EXPECT_FALSE (engine.getIRFolderPath().contains ("48000"));

        CabinetBuilder besideExecutable;
        besideExecutable.setIRFolderForSampleRate (44100.5);
        EXPECT_EQ (besideExecutable.getIRFolderPath(),
                   juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName() + TestSupport::nativeSeparators ("/IRs_Halvorn/44100/"));
    }

    // Slots 0 and 1 belong to the two microphones and slot 2 to the room. A slot that was not
    // loaded has no channels, while one whose load failed holds a mono buffer of two samples, so
    // the mix can still be built.
    TEST_F (LibraryFolder, LoadsFillTheirOwnSlotAndFailuresStillMix)
    {
        CabinetBuilder engine;
        engine.setIRLibraryRoot (root);
        TestSupport::CoutCapture out;
        engine.setIRFolderForSampleRate (48000.0);

        engine.loadMicIR (1, 1, 0, 0, 0, 0, 1, 0, 2, 0);
        engine.loadRoomIR (1, 0, 1, 0, 1, 0, 0, 1);
        EXPECT_EQ (engine.getLoadedIR (0).getNumSamples(), 300);
        EXPECT_EQ (engine.getLoadedIR (1).getNumChannels(), 0);
        EXPECT_EQ (engine.getLoadedIR (2).getNumChannels(), 2);

        engine.loadMicIR (2, 0, 0, 0, 0, 1, 2, 0, 3, 0); // not in this folder
        EXPECT_NE (out.text().find ("\nIR could not be loaded: " + engine.getIRFolderPath().toStdString()
                                    + "U87_grill_cone_near_pres_3.wav\n"),
                   std::string::npos);
        EXPECT_EQ (engine.getLoadedIR (1).getNumChannels(), 1);
        EXPECT_EQ (engine.getLoadedIR (1).getNumSamples(), 2);
        // A failed load must leave the other two slots as they were.
        EXPECT_EQ (engine.getLoadedIR (0).getNumSamples(), 300);
        EXPECT_EQ (engine.getLoadedIR (2).getNumSamples(), 900);

        engine.buildIRSum (engine.getLoadedIR (0), engine.getLoadedIR (1), engine.getLoadedIR (2),
                           1, 1, 1, 0, 0, 0, 0.0f, 0.3f, 2);
        EXPECT_EQ (engine.getIRSum().getNumChannels(), 2);
        // The sum is as long as the longest of its parts: 300, 2 and 900 samples give 900.
        EXPECT_EQ (engine.getIRSumLength(), 900);
    }

    // Unless a library is named, each slot is read from the user's own IRs,
    // then the system's, then the factory beside the executable; an own IR
    // that cannot be loaded is named and the next one plays instead.
    TEST_F (LibraryFolder, OwnIrsComeFirstSlotBySlotAndABrokenOneFallsBack)
    {
        const TestSupport::ScopedOwnIRs own (root);
        const auto factory = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("IRs_Halvorn/48000");
        ASSERT_TRUE (factory.getChildFile ("57_grill_edge_pres_2.wav").existsAsFile()) << "the build writes the factory library";
        ASSERT_TRUE (TestSupport::writeWav (own.user.getChildFile ("48000/57_grill_edge_pres_2.wav"), TestSupport::noiseBuffer (1, 300, 51u), 48000.0));
        ASSERT_TRUE (TestSupport::writeWav (own.system.getChildFile ("48000/57_grill_edge_pres_2.wav"), TestSupport::noiseBuffer (1, 500, 52u), 48000.0));
        ASSERT_TRUE (TestSupport::writeWav (own.system.getChildFile ("48000/U87_grill_cone_near_pres_3.wav"), TestSupport::noiseBuffer (1, 400, 53u), 48000.0));
        const auto broken = own.user.getChildFile ("48000/NT5_stereo_live_room_pres_1.wav");
        ASSERT_TRUE (broken.replaceWithText ("not a WAV file"));

        CabinetBuilder engine;
        TestSupport::CoutCapture out;
        engine.setIRFolderForSampleRate (48000.0);
        EXPECT_EQ (engine.getIRFolderPath(), factory.getFullPathName() + juce::File::getSeparatorString()) << "the factory folder is the one named";
        EXPECT_NE (out.text().find ("\nOwn IRs, read first: " + own.user.getFullPathName().toStdString() + TestSupport::nativeSeparators ("/48000/, ").toStdString()
                                    + own.system.getFullPathName().toStdString() + TestSupport::nativeSeparators ("/48000/\n").toStdString()),
                   std::string::npos)
            << out.text();

        engine.loadMicIR (1, 1, 0, 0, 0, 0, 1, 0, 2, 0);
        engine.loadMicIR (2, 0, 0, 0, 0, 1, 2, 0, 3, 0);
        engine.loadRoomIR (1, 0, 1, 0, 1, 0, 0, 1);
        EXPECT_EQ (engine.getLoadedIR (0).getNumSamples(), 300) << "the user's";
        EXPECT_EQ (engine.getLoadedIR (1).getNumSamples(), 400) << "the system's";
        EXPECT_NE (out.text().find ("\nIR could not be loaded: " + broken.getFullPathName().toStdString() + "\n"), std::string::npos);

        const auto factoryRoom = readIRFile (factory.getFullPathName() + "/NT5_stereo_live_room_pres_1.wav", 48000.0);
        ASSERT_GT (factoryRoom.getNumSamples(), 2);
        ASSERT_EQ (engine.getLoadedIR (2).getNumSamples(), factoryRoom.getNumSamples());
        for (int ch = 0; ch < factoryRoom.getNumChannels(); ++ch)
            for (int i = 0; i < factoryRoom.getNumSamples(); ++i)
                ASSERT_EQ (engine.getLoadedIR (2).getSample (ch, i), factoryRoom.getSample (ch, i));

        // A named library is read alone: a render does not depend on the machine.
        CabinetBuilder named;
        named.setIRLibraryRoot (root);
        TestSupport::CoutCapture quiet;
        named.setIRFolderForSampleRate (48000.0);
        EXPECT_TRUE (named.getOwnIRFolderPaths().isEmpty());
        named.loadMicIR (1, 1, 0, 0, 0, 0, 1, 0, 2, 0);
        EXPECT_EQ (named.getLoadedIR (0).getNumSamples(), 300);
        ASSERT_TRUE (root.getChildFile ("IRs_Halvorn/48000/57_grill_edge_pres_2.wav").deleteFile());
        named.loadMicIR (1, 1, 0, 0, 0, 0, 1, 0, 2, 0);
        EXPECT_EQ (named.getLoadedIR (0).getNumSamples(), 2) << "no own IR stands in";
    }
}

namespace
{
    // Preparing an engine must not depend on what the convolver is playing at that moment. The
    // direct convolver gets each engine right after it is prepared; the other gets both from a
    // worker that finished before the first block.
    TEST (CabinetConvolverHandOver, AnEngineSoundsTheSameWhenPreparedAhead)
    {
        const int block = 128, switchAt = 2048, total = 6144;
        const auto input = TestSupport::noiseBuffer (2, total, 41u);
        const auto first = TestSupport::noiseBuffer (2, 1500, 42u, 0.01f);
        const auto second = TestSupport::noiseBuffer (1, 2500, 43u, 0.01f);
        const juce::AudioBuffer<float> none;

        // Reference: each engine prepared just before it is swapped in, as offline.
        CabinetBuilder builder;
        CabinetConvolver direct;
        rebuild (builder, direct, first, none, none, block, 0.0f, 2, -1.0f, 0.0f);
        auto a1 = convolveInBlocks (direct, input, 0, switchAt, block, 2);
        rebuild (builder, direct, none, second, none, block, 0.0f, 2, 1.0f, 0.0f);
        auto a2 = convolveInBlocks (direct, input, switchAt, total, block, 2);

        // A worker that has run ahead: both engines prepared before the first block.
        CabinetBuilder worker;
        CabinetConvolver audio;
        prepare (worker, first, none, none, block, 0.0f, 2, -1.0f, 0.0f);
        // Taken out of the worker before the next prepare, so that both finished engines exist at
        // once, each with its own owner.
        auto firstEngine = worker.releasePreparedEngine (2);
        prepare (worker, none, second, none, block, 0.0f, 2, 1.0f, 0.0f);
        auto secondEngine = worker.releasePreparedEngine (2);
        std::unique_ptr<PartitionedConvolver> retired (audio.swapInConvolver (firstEngine.release()));
        auto b1 = convolveInBlocks (audio, input, 0, switchAt, block, 2);
        // The swap runs first, then reset frees what the previous swap returned and keeps the
        // first engine, which the convolver has just given up.
        retired.reset (audio.swapInConvolver (secondEngine.release()));
        auto b2 = convolveInBlocks (audio, input, switchAt, total, block, 2);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Exact equality is right here, as both sides do the same arithmetic on the same data
            // and differ just in when the engines were made.
            for (int i = 0; i < switchAt; ++i)
                ASSERT_EQ (a1.getSample (ch, i), b1.getSample (ch, i));
            for (int i = 0; i < total - switchAt; ++i)
                ASSERT_EQ (a2.getSample (ch, i), b2.getSample (ch, i));
        }
        // The tail is the length of the second response itself, 2500 samples, not the padded size
        // of its sum.
        EXPECT_EQ (audio.getConvolutionTailSamples(), 2500);
    }
}

namespace
{
    std::unique_ptr<PartitionedConvolver> engineFor (const juce::AudioBuffer<float>& ir, int preparedLength)
    {
        juce::AudioBuffer<float> padded (ir.getNumChannels(), preparedLength);
        padded.clear();
        for (int ch = 0; ch < ir.getNumChannels(); ++ch)
            padded.copyFrom (ch, 0, ir, ch, 0, ir.getNumSamples());
        auto engine = std::make_unique<PartitionedConvolver>();
        engine->setImpulseResponse (padded, 64);
        engine->reserveChannels (1);
        return engine;
    }

    TEST (CabinetConvolverFade, BlocksOfAnyLengthFadeWithoutAllocatingAndTheFadedEngineComesBack)
    {
        // Blocks from 1 sample to far longer than the fade, so that the fade
        // starts, runs on and ends inside blocks as well as at their edges.
        const int switchAt = 9000, total = 20000, fade = 720;
        const auto oldIR = TestSupport::noiseBuffer (2, 6000, 91u, 0.01f);
        const auto newIR = TestSupport::noiseBuffer (2, 1500, 92u, 0.01f);
        const auto input = TestSupport::noiseBuffer (1, total, 93u);

        CabinetConvolver cabinet;
        cabinet.setFadeLength (fade);
        const std::unique_ptr<PartitionedConvolver> empty (cabinet.swapInConvolver (engineFor (oldIR, 8192).release()));
        auto fresh = engineFor (newIR, 2048);

        std::mt19937 rng (94u);
        std::uniform_int_distribution<int> lengths (1, 1500);
        juce::AudioBuffer<float> output (2, total), result (2, 4096), block (1, 4096);
        long allocations = 0;
        int handedBack = 0;

        for (int start = 0; start < total;)
        {
            const int n = std::min (lengths (rng), (start < switchAt ? switchAt : total) - start);
            block.setSize (1, n, false, false, true);
            block.copyFrom (0, 0, input, 0, start, n);

            AllocationCounter::arm();
            if (start == switchAt)
            {
                EXPECT_EQ (cabinet.swapInConvolver (fresh.release()), nullptr) << "the old engine stays to fade";
            }
            cabinet.convolveBlock (block, 1, result);
            const std::unique_ptr<PartitionedConvolver> faded (cabinet.releaseFadedConvolver());
            allocations += AllocationCounter::disarm();
            handedBack += faded != nullptr ? 1 : 0;

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, result, ch, 0, n);
            start += n;
        }

        if (AllocationCounter::isAvailable())
        {
            EXPECT_EQ (allocations, 0) << "heap allocations while fading";
        }
        EXPECT_EQ (handedBack, 1);
        EXPECT_FALSE (cabinet.isFading());

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto oldThroughout = TestSupport::convolve (input.getReadPointer (0), total, oldIR.getReadPointer (ch), 6000);
            const auto newFromSwitch = TestSupport::convolve (input.getReadPointer (0, switchAt), total - switchAt,
                                                              newIR.getReadPointer (ch), 1500);
            double peak = 1.0e-9, worst = 0.0;
            for (int n = 0; n < total; ++n)
            {
                const int k = n - switchAt;
                double expected = oldThroughout[(size_t) n];
                if (k >= 0)
                {
                    const double falling = k < fade ? 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * k / fade)) : 0.0;
                    expected = falling * expected + (1.0 - falling) * newFromSwitch[(size_t) k];
                }
                peak = std::max (peak, std::abs (expected));
                worst = std::max (worst, std::abs (expected - (double) output.getSample (ch, n)));
            }
            EXPECT_LE (worst, relativeTolerance * peak) << "channel " << ch;
        }
    }
}
