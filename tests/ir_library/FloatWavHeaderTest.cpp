/*
 * Checks that FloatWavHeader::complete rewrites the header of a 32-bit float WAV at its existing
 * size and leaves other files byte for byte as they were. Each test writes its inputs into a
 * temporary folder of its own, takes a snapshot of the bytes, calls complete and compares the file
 * with the snapshot. The first test also reads the result back by fixed offsets, through sox and
 * through two readers, so it needs sox on the path. The last runs the stream overload on a copy
 * and the file overload on the original, and compares the two.
 */
#include "TestSupport.h"

#include "ir_library/FloatWavHeader.h"
#include "ir_library/RiffWaveLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
    // The length is passed explicitly, so zero bytes in the file are kept and offsets into the
    // string are file offsets.
    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string ((const char*) block.getData(), block.getSize());
    }

    // Reads four bytes without a bounds check: the caller makes sure that at + 4 lies within the
    // string.
    juce::uint32 le32 (const std::string& bytes, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + at);
    }

    /** What sox says about a file on stderr (it warns there), with its exit status. */
    std::pair<int, std::string> soxInfo (const juce::File& file, const juce::File& scratch)
    {
        // The shell truncates this file on each run, so a second call does not see the first
        // call's warnings. The paths stand in single quotes and must not contain one themselves.
        const auto errFile = scratch.getChildFile ("sox.err");
        const auto command = "sox --i '" + file.getFullPathName().toStdString() + "' >/dev/null 2>'"
                           + errFile.getFullPathName().toStdString() + "'";
        const auto status = std::system (command.c_str());
        // An exit status of -1 means that the shell did not end normally.
        return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, errFile.loadFileAsString().toStdString() };
    }
}

// A float file gets an 18-byte format chunk and a fact chunk in the writer's
// padding: the audio stays where it was, every reader (ours, the framework's,
// sox) reads the same samples, and sox has nothing to warn about.
TEST (FloatWavHeader, CompletesAFloatFileInPlaceAndSoxReadsItWithoutAWarning)
{
    const auto folder = TestSupport::createUniqueTempFolder ("halvorn-float-wav");
    const auto file = folder.getChildFile ("ir.wav");
    const auto audio = TestSupport::noiseBuffer (2, 1001, 4, 0.5f);
    ASSERT_TRUE (TestSupport::writeWav (file, audio, 48000.0, 32));
    const auto before = bytesOf (file);

    // Shows that sox does complain about the untouched header. Without this, the empty warning
    // expected further down could also come from a sox that never warns.
    const auto [statusBefore, warningBefore] = soxInfo (file, folder);
    ASSERT_EQ (statusBefore, 0) << "sox must be installed: " << warningBefore;
    EXPECT_NE (warningBefore.find ("missing extended part"), std::string::npos) << "the framework's header, as sox sees it";

    ASSERT_TRUE (FloatWavHeader::complete (file));

    const auto after = bytesOf (file);
    ASSERT_EQ (after.size(), before.size());
    EXPECT_EQ (after.substr (96), before.substr (96)) << "the audio and what follows the header do not move";
    // The new chunks fill the space up to the audio's chunk exactly: the format chunk starts at
    // 58, its 8-byte header and 18-byte body end at 84, and the 12-byte fact chunk ends at 96. One
    // byte more or less would shift what follows.
    EXPECT_EQ (after.substr (58, 4), "fmt ");
    EXPECT_EQ (le32 (after, 62), 18u);
    EXPECT_EQ (after.substr (84, 4), "fact");
    // The fact chunk counts frames, not samples over all channels: 1001 for this stereo file, not
    // 2002.
    EXPECT_EQ (le32 (after, 92), 1001u) << "frames";

    const auto [status, warning] = soxInfo (file, folder);
    EXPECT_EQ (status, 0);
    EXPECT_EQ (warning, "");

    double rate = 0.0;
    const auto read = TestSupport::readWav (file, rate);
    ASSERT_EQ (read.getNumSamples(), 1001);
    // Exact equality holds because the samples are stored as the same 32-bit floats, with no
    // rounding to an integer format.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < read.getNumSamples(); ++i)
            ASSERT_EQ (read.getSample (c, i), audio.getSample (c, i)) << c << " " << i;

    juce::FileInputStream in (file);
    const auto layout = RiffWaveLayout::inspect (in);
    ASSERT_TRUE (layout.has_value());
    EXPECT_EQ (layout->framesPresent(), 1001);
    folder.deleteRecursively();
}

// Integer files need nothing; a file laid out otherwise is not touched.
TEST (FloatWavHeader, LeavesIntegerAndForeignFilesAlone)
{
    const auto folder = TestSupport::createUniqueTempFolder ("halvorn-float-wav");
    const auto pcm = folder.getChildFile ("pcm.wav");
    ASSERT_TRUE (TestSupport::writeWav (pcm, TestSupport::noiseBuffer (1, 100, 5, 0.5f), 44100.0, 24));
    const auto pcmBefore = bytesOf (pcm);
    // True here means that nothing is left to do, not that something was written.
    EXPECT_TRUE (FloatWavHeader::complete (pcm));
    EXPECT_EQ (bytesOf (pcm), pcmBefore);

    const auto text = folder.getChildFile ("notes.wav");
    // Ten times 16 characters make 160 bytes, more than the 96 a completed header takes, so the
    // file is refused for its content and not for being too short.
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("not a wave file ", 10)));
    const auto textBefore = bytesOf (text);
    EXPECT_FALSE (FloatWavHeader::complete (text));
    EXPECT_EQ (bytesOf (text), textBefore);

    const auto completed = folder.getChildFile ("twice.wav");
    ASSERT_TRUE (TestSupport::writeWav (completed, TestSupport::noiseBuffer (1, 100, 6, 0.5f), 44100.0, 32));
    ASSERT_TRUE (FloatWavHeader::complete (completed));
    const auto once = bytesOf (completed);
    // A second call returns false although the file is complete, so false alone does not tell a
    // caller that the header is bad.
    EXPECT_FALSE (FloatWavHeader::complete (completed)) << "no longer the framework's layout";
    EXPECT_EQ (bytesOf (completed), once);
    folder.deleteRecursively();
}

// Through streams (how a staged file is completed, through descriptors of its
// own), each of the three cases comes out byte for byte as through the file.
TEST (FloatWavHeader, CompletesThroughStreamsAsThroughTheFile)
{
    const auto folder = TestSupport::createUniqueTempFolder ("halvorn-float-wav");
    const auto floatFile = folder.getChildFile ("float.wav");
    const auto pcmFile = folder.getChildFile ("pcm.wav");
    const auto textFile = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (TestSupport::writeWav (floatFile, TestSupport::noiseBuffer (2, 777, 7, 0.5f), 48000.0, 32));
    ASSERT_TRUE (TestSupport::writeWav (pcmFile, TestSupport::noiseBuffer (1, 100, 8, 0.5f), 44100.0, 24));
    ASSERT_TRUE (textFile.replaceWithText (juce::String::repeatedString ("not a wave file ", 10)));

    const struct
    {
        juce::File file;
        bool completes;
    } cases[] { { floatFile, true }, { pcmFile, true }, { textFile, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        // The copy is taken before either overload runs, so both start from the same bytes.
        const auto copy = c.file.getSiblingFile ("streamed-" + c.file.getFileName());
        ASSERT_TRUE (c.file.copyFileTo (copy));
        const auto before = bytesOf (copy);

        // The inner scope closes both streams before the copy is read back for the comparison.
        bool streamed = false;
        {
            juce::FileInputStream in (copy);
            juce::FileOutputStream out (copy); // opened at the end: the header is written where it says
            ASSERT_TRUE (in.openedOk() && out.openedOk());
            streamed = FloatWavHeader::complete (in, out);
            out.flush();
        }
        EXPECT_EQ (streamed, c.completes);
        EXPECT_EQ (FloatWavHeader::complete (c.file), c.completes);
        EXPECT_EQ (bytesOf (copy), bytesOf (c.file));
        // Equal results alone would also pass if neither overload wrote anything, so the float
        // copy must differ from its snapshot.
        if (c.file == floatFile)
            EXPECT_NE (bytesOf (copy), before) << "the float header was not completed";
        else
            EXPECT_EQ (bytesOf (copy), before);
    }
    folder.deleteRecursively();
}
