/*
 * Writes small wave files, lets FloatWavHeader::complete rewrite their headers in place, and
 * compares the bytes before and after. The float case is judged by raw header offsets, by what sox
 * prints and by reading the samples back. The other case pairs the return value with the bytes:
 * true also covers a file that needed no change, false one that was left as found. Each snapshot
 * has to be taken before the call, since the same file is overwritten.
 */
#include "TestSupport.h"

#include "ir_library/FloatWavHeader.h"
#include "ir_library/RiffWaveLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string ((const char*) block.getData(), block.getSize());
    }

    // Wave headers store integers little-endian, so this yields the same number on any host; at +
    // 4 must not pass the end of bytes.
    juce::uint32 le32 (const std::string& bytes, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + at);
    }

    /** What sox says about a file on stderr (it warns there), with its exit status. */
    std::pair<int, std::string> soxInfo (const juce::File& file, const juce::File& scratch)
    {
        // Both runs in a test share this file. The shell's 2> empties it first, so an empty result
        // after the second run cannot be mixed with the first run's warning.
        const auto errFile = scratch.getChildFile ("sox.err");
        const auto command = "sox --i '" + file.getFullPathName().toStdString() + "' >/dev/null 2>'"
                           + errFile.getFullPathName().toStdString() + "'";
        const auto status = std::system (command.c_str());
        // std::system returns a wait status, not the exit code; a shell ended by a signal has no
        // code and becomes -1, which fails the checks for 0.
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

    const auto [statusBefore, warningBefore] = soxInfo (file, folder);
    ASSERT_EQ (statusBefore, 0) << "sox must be installed: " << warningBefore;
    EXPECT_NE (warningBefore.find ("missing extended part"), std::string::npos) << "the framework's header, as sox sees it";

    ASSERT_TRUE (FloatWavHeader::complete (file));

    const auto after = bytesOf (file);
    ASSERT_EQ (after.size(), before.size());
    EXPECT_EQ (after.substr (96), before.substr (96)) << "the audio and what follows the header do not move";
    // The chunks fill the header exactly: fmt starts at 58 and takes 8 + 18 bytes, ending at 84;
    // fact takes 8 + 4 and ends at 96, where the unmoved bytes begin.
    EXPECT_EQ (after.substr (58, 4), "fmt ");
    EXPECT_EQ (le32 (after, 62), 18u);
    EXPECT_EQ (after.substr (84, 4), "fact");
    // One frame spans both channels, so the count is 1001 and not 2002.
    EXPECT_EQ (le32 (after, 92), 1001u) << "frames";

    const auto [status, warning] = soxInfo (file, folder);
    EXPECT_EQ (status, 0);
    EXPECT_EQ (warning, "");

    double rate = 0.0;
    const auto read = TestSupport::readWav (file, rate);
    ASSERT_EQ (read.getNumSamples(), 1001);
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
    EXPECT_TRUE (FloatWavHeader::complete (pcm));
    EXPECT_EQ (bytesOf (pcm), pcmBefore);

    // 16 characters ten times make 160 bytes, more than the 96 of the header, so the refusal does
    // not rest on a short file.
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("not a wave file ", 10)));
    const auto textBefore = bytesOf (text);
    EXPECT_FALSE (FloatWavHeader::complete (text));
    EXPECT_EQ (bytesOf (text), textBefore);

    const auto completed = folder.getChildFile ("twice.wav");
    ASSERT_TRUE (TestSupport::writeWav (completed, TestSupport::noiseBuffer (1, 100, 6, 0.5f), 44100.0, 32));
    ASSERT_TRUE (FloatWavHeader::complete (completed));
    const auto once = bytesOf (completed);
    EXPECT_FALSE (FloatWavHeader::complete (completed)) << "no longer the framework's layout";
    EXPECT_EQ (bytesOf (completed), once);
    folder.deleteRecursively();
}
