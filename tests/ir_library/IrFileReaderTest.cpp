/*
 * Checks readIRFile against real files: audio written as WAV, or raw bytes with a damaged header,
 * goes into a temporary folder, is read back and the resulting buffer is inspected. Loads that
 * succeed are judged by channel count, length and gain, where the gain follows from the absolute
 * sum of channel 0. Loads that fail share one outcome, a silent buffer of one channel and two
 * samples plus a message on standard output. Tests that compare this message start the capture
 * before the read, because the text is matched in full.
 */
#include "ir_library/IrFileReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    class IrFileReaderTest : public ::testing::Test
    {
    protected:
        // Supplies just an unused path, at which SetUp makes a directory. Its destructor cannot
        // remove a directory that still has files in it, so TearDown empties it first, while the
        // members are still alive.
        juce::TemporaryFile folderHandle;
        juce::File folder;

        void SetUp() override
        {
            folder = folderHandle.getFile();
            folder.createDirectory();
        }
        void TearDown() override { folder.deleteRecursively(); }

        // The default of 32 bits lets NaN and infinity reach the file, which integer samples
        // cannot express. Uses EXPECT because a fatal ASSERT returns without a value, which
        // compiles only in a void function.
        juce::File wavWith (const juce::AudioBuffer<float>& audio, const char* name = "ir.wav", int bits = 32,
                            double rate = 48000.0)
        {
            auto f = folder.getChildFile (name);
            EXPECT_TRUE (TestSupport::writeWav (f, audio, rate, bits));
            return f;
        }

        // An ASSERT that fails here leaves just this helper, so a caller with several paths goes
        // on to the next one.
        static void expectFailedLoad (const juce::String& path)
        {
            TestSupport::CoutCapture out;
            const auto ir = readIRFile (path);
            EXPECT_EQ (ir.getNumChannels(), 1);
            // Fatal, because the two getSample calls below would read out of range in a shorter
            // buffer.
            ASSERT_EQ (ir.getNumSamples(), 2);
            EXPECT_EQ (ir.getSample (0, 0), 0.0f);
            EXPECT_EQ (ir.getSample (0, 1), 0.0f);
            EXPECT_EQ (out.text(), "\nIR could not be loaded: " + path.toStdString() + "\n");
        }

        // Writes the bytes as they are, so a header can disagree with the data behind it. Existing
        // content is replaced, which lets a loop reuse one name.
        juce::File rawFile (const juce::MemoryBlock& bytes, const char* name = "raw.wav")
        {
            auto f = folder.getChildFile (name);
            EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
            return f;
        }
    };

    // Takes pairs of sample index and value. Indices must lie below length, and ch1 may be filled
    // only when there are two channels.
    juce::AudioBuffer<float> impulse (int channels, int length, std::initializer_list<std::pair<int, float>> ch0,
                                      std::initializer_list<std::pair<int, float>> ch1 = {})
    {
        juce::AudioBuffer<float> b (channels, length);
        // A new AudioBuffer holds undefined samples, so without this the absolute sums worked out
        // in the tests would not hold.
        b.clear();
        for (auto [i, v] : ch0) b.setSample (0, i, v);
        for (auto [i, v] : ch1) b.setSample (1, i, v);
        return b;
    }

    TEST_F (IrFileReaderTest, SingleSampleOfHalfBecomesOne)
    {
        const auto ir = readIRFile (wavWith (impulse (1, 64, { { 3, 0.5f } })).getFullPathName());
        ASSERT_EQ (ir.getNumChannels(), 1);
        ASSERT_EQ (ir.getNumSamples(), 64);
        // The absolute sum is 0.5, so the gain is 1 / 0.5 = 2 and the sample becomes 1.0, still at
        // index 3.
        EXPECT_FLOAT_EQ (ir.getSample (0, 3), 1.0f);
        EXPECT_EQ (ir.getSample (0, 4), 0.0f);
    }

    TEST_F (IrFileReaderTest, FirstChannelSetsTheGainForAllChannels)
    {
        // Channel 1 is louder than channel 0 and must stay so.
        const auto ir = readIRFile (wavWith (impulse (2, 32, { { 0, 0.1f }, { 1, -0.1f } }, { { 0, 0.8f } }))
                                        .getFullPathName());
        ASSERT_EQ (ir.getNumChannels(), 2);
        // The sum has to be of absolute values: 0.1 and -0.1 would cancel to zero. Here it is 0.2,
        // the gain is 5, and the two samples become 0.5 and -0.5.
        EXPECT_NEAR (std::abs (ir.getSample (0, 0)) + std::abs (ir.getSample (0, 1)), 1.0f, 1.0e-6f);
        // Channel 1 gets the same gain of 5: 0.8 becomes 4.0, and 4.0 / 0.5 = 8. Normalised on its
        // own it would be 1.0, a ratio of 2.
        EXPECT_NEAR (ir.getSample (1, 0) / ir.getSample (0, 0), 8.0f, 1.0e-4f);
    }

    TEST_F (IrFileReaderTest, NoiseIsNormalisedToUnitAbsoluteSum)
    {
        auto audio = TestSupport::noiseBuffer (2, 3000, 42u, 0.3f);
        const auto ir = readIRFile (wavWith (audio).getFullPathName());
        // Added up in double, so that rounding over 3000 additions does not use up the tolerance.
        double sum = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += std::abs (ir.getSample (0, i));
        EXPECT_NEAR (sum, 1.0, 1.0e-4);
        EXPECT_EQ (ir.getNumSamples(), 3000);
    }

    TEST_F (IrFileReaderTest, TinyIrIsScaledByOneHundredth)
    {
        // Absolute sum 0.005 < 0.01: the gain is 0.01, not 200.
        const auto ir = readIRFile (wavWith (impulse (1, 8, { { 0, 0.005f } })).getFullPathName());
        // 0.005 * 0.01 = 0.00005. The tolerance has to be far below this small value to tell it
        // from silence.
        EXPECT_NEAR (ir.getSample (0, 0), 0.00005f, 1.0e-9f);
    }

    TEST_F (IrFileReaderTest, IntegerFormatsAreReadInFullScale)
    {
        const auto ir = readIRFile (wavWith (impulse (1, 16, { { 0, 0.5f }, { 1, 0.25f } }), "24.wav", 24)
                                        .getFullPathName());
        // The absolute sum is 0.75, so 0.5 becomes 2/3 and 0.25 becomes 1/3. The tolerance leaves
        // room for 24-bit steps of about 1.2e-7.
        EXPECT_NEAR (ir.getSample (0, 0), 2.0f / 3.0f, 1.0e-5f);
        EXPECT_NEAR (ir.getSample (0, 1), 1.0f / 3.0f, 1.0e-5f);
    }

    // An empty file counts as loaded: it keeps its two channels instead of turning into the
    // failure buffer of one channel and two samples.
    TEST_F (IrFileReaderTest, ZeroFramesKeepsChannelsAndPrintsNothing)
    {
        juce::AudioBuffer<float> empty (2, 0);
        const auto path = wavWith (empty).getFullPathName();
        TestSupport::CoutCapture out;
        const auto ir = readIRFile (path);
        EXPECT_EQ (ir.getNumChannels(), 2);
        EXPECT_EQ (ir.getNumSamples(), 0);
        EXPECT_EQ (out.text(), "");
    }

    TEST_F (IrFileReaderTest, MissingOrUnreadableFilesTakeTheFailurePath)
    {
        expectFailedLoad ({});
        expectFailedLoad (folder.getChildFile ("missing.wav").getFullPathName());

        auto text = folder.getChildFile ("text.wav");
        ASSERT_TRUE (text.replaceWithText ("this is not a wave file at all, just text"));
        expectFailedLoad (text.getFullPathName());

        // A directory passes a plain test for existence and even has the right extension, yet must
        // fail like a missing file.
        auto dir = folder.getChildFile ("folder.wav");
        ASSERT_TRUE (dir.createDirectory());
        expectFailedLoad (dir.getFullPathName());
    }

    TEST_F (IrFileReaderTest, SamplesThatAreNotFiniteTakeTheFailurePath)
    {
        // One such sample would reach every output through the IR sum, so the
        // whole file counts as one that cannot be loaded, in any channel and
        // whether it is resampled or not.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        struct Case
        {
            const char* name;
            juce::AudioBuffer<float> audio;
            double fileRate;
        };
        // In the second case channel 0 is finite with a sum of 0.5, so looking at the gain alone
        // would miss the infinity in channel 1. The last file is stored at 44100 Hz and read at
        // 48000 Hz, so it needs resampling; the other three match the target rate.
        Case cases[] = {
            { "nan-first.wav", impulse (1, 64, { { 0, 0.5f }, { 17, nan } }), 48000.0 },
            { "inf-second.wav", impulse (2, 64, { { 0, 0.5f } }, { { 40, inf } }), 48000.0 },
            { "minus-inf.wav", impulse (1, 64, { { 0, -inf } }), 48000.0 },
            { "nan-resampled.wav", impulse (1, 64, { { 0, 0.5f }, { 3, nan } }), 44100.0 },
        };
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto path = wavWith (c.audio, c.name, 32, c.fileRate).getFullPathName();
            TestSupport::CoutCapture out;
            // The outcome is the one expectFailedLoad checks, spelled out here because that helper
            // passes no target rate.
            const auto ir = readIRFile (path, 48000.0);
            EXPECT_EQ (ir.getNumChannels(), 1);
            ASSERT_EQ (ir.getNumSamples(), 2);
            EXPECT_EQ (ir.getSample (0, 0), 0.0f);
            EXPECT_EQ (ir.getSample (0, 1), 0.0f);
            EXPECT_EQ (out.text(), "\nIR could not be loaded: " + path.toStdString() + "\n");
        }
    }

    TEST_F (IrFileReaderTest, TruncatedWavIsReadAsFarAsItGoes)
    {
        auto audio = TestSupport::noiseBuffer (1, 1000, 7u);
        const auto good = wavWith (audio, "good.wav", 16);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (good.loadFileAsData (bytes));

        // Cut the data short: the header still claims 1000 frames.
        const auto headerBytes = bytes.getSize() - 2000;
        // One mono 16-bit frame takes 2 bytes, so the 1000 frames fill the last 2000 bytes and
        // whatever precedes them is header. Keeping 1200 bytes of data leaves 600 frames.
        bytes.setSize (headerBytes + 2 * 600);
        const auto ir = readIRFile (rawFile (bytes).getFullPathName());
        EXPECT_EQ (ir.getNumChannels(), 1);
        EXPECT_EQ (ir.getNumSamples(), 600);
    }

    TEST_F (IrFileReaderTest, HugeFrameClaimAllocatesNothingForIt)
    {
        auto audio = TestSupport::noiseBuffer (1, 100, 9u);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (wavWith (audio, "claim.wav", 16).loadFileAsData (bytes));
        // The data chunk is the last one; claim two billion bytes.
        auto* raw = static_cast<char*> (bytes.getData());
        // 100 mono 16-bit frames are the last 200 bytes. The chunk's 4-byte size stands right
        // before them, and its 4-byte name before that.
        const auto dataSizeOffset = bytes.getSize() - 200 - 4;
        // Confirms the layout assumed above before anything is overwritten; with another chunk at
        // the end, the patch would hit the wrong bytes.
        ASSERT_EQ (std::string (raw + dataSizeOffset - 4, 4), "data");
        const juce::uint32 claim = 0x7ffffff0u;
        std::memcpy (raw + dataSizeOffset, &claim, 4);
        const auto ir = readIRFile (rawFile (bytes).getFullPathName());
        // The claim amounts to over a billion frames, but the length must follow the 200 bytes
        // that are there.
        EXPECT_EQ (ir.getNumSamples(), 100);
    }

    TEST_F (IrFileReaderTest, HeadersBeyondTheLimitsAreRefused)
    {
        auto audio = TestSupport::noiseBuffer (1, 100, 11u);
        juce::MemoryBlock original;
        ASSERT_TRUE (wavWith (audio, "base.wav", 16).loadFileAsData (original));

        // The writer may put other chunks first: find the format chunk.
        const auto text = std::string (static_cast<const char*> (original.getData()), original.getSize());
        // Offsets count from the chunk's name: its size is at +4, the format tag at +8, the
        // channel count at +10 and the sample rate at +12.
        const auto fmt = text.find ("fmt ");
        ASSERT_NE (fmt, std::string::npos);

        // Overwrites the first bytes of value at an offset from the start of the file. This relies
        // on a little-endian machine, as WAV fields are stored low byte first: 16 with a length of
        // 2 gives 0x10 0x00.
        struct Patch
        {
            const char* what;
            size_t offset;
            juce::uint32 value;
            int bytes;
        };
        // Each row changes one field and leaves the rest as written. In the last, adding 1 alters
        // the lowest byte, which is the first in the file, so "RIFF" becomes "SIFF".
        const Patch patches[] = {
            { "16 channels", fmt + 10, 16, 2 },
            { "rate 4 kHz", fmt + 12, 4000, 4 },
            { "rate 1 MHz", fmt + 12, 1000000, 4 },
            { "fmt chunk beyond the file", fmt + 4, 0x40000000, 4 },
            { "not RIFF", 0, 0x46464952u + 1, 4 },
        };

        for (const auto& p : patches)
        {
            SCOPED_TRACE (p.what);
            // Starts again from the intact bytes, so that patches do not pile up and each refusal
            // is due to its own field.
            juce::MemoryBlock bytes (original); // NOLINT(performance-unnecessary-copy-initialization): patched below
            std::memcpy (static_cast<char*> (bytes.getData()) + p.offset, &p.value, (size_t) p.bytes);
            expectFailedLoad (rawFile (bytes, "patched.wav").getFullPathName());
        }
    }
}
