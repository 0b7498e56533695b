/*
 * Runs writeIrLibrary into temporary folders and examines what lands on disk. A test repeated for
 * each rate opens the files named by ReachableIrNames twice, through JUCE's WAV reader for header
 * and peak and through readIRFile for the product's view, and checks that the two agree. The other
 * tests compare two separate runs byte for byte, write over an existing library, and hand the
 * writer a path where no folder can be made.
 */
#include "tools/ReachableIrNames.h"
#include "tools/ScopedTempFolder.h"

#include "IrLibraryWriter.h"
#include "ir_library/IrFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

using namespace halvorn::tools;

namespace
{
// Case-sensitive substring match: "U87_TS_room_2_pres_3.wav" counts as a room,
// "57_grill_edge_pres_2.wav" does not.
bool isRoomName (const juce::String& name) { return name.contains ("room"); }
} // namespace

class IrLibraryFilesAtRate : public ::testing::TestWithParam<int>
{
};

TEST_P (IrLibraryFilesAtRate, ReadBackWithTheirChannelsLengthsAndFormat)
{
    const int rate = GetParam();
    ScopedTempFolder temp;
    const auto result = writeIrLibrary (temp.get(), { rate });
    ASSERT_TRUE (result.ok) << result.error;
    // The count covers the single requested rate, so it equals the number of names, not a multiple
    // of it.
    EXPECT_EQ (result.filesWritten, (int) ReachableIrNames::all().size());

    const auto folder = temp.get().getChildFile ("IRs_Halvorn").getChildFile (juce::String (rate));
    juce::WavAudioFormat wav;

    for (const auto& stdName : ReachableIrNames::all())
    {
        const juce::String name (stdName);
        const auto file = folder.getChildFile (name);
        SCOPED_TRACE (name.toStdString());

        // The header as written: this rate, 24-bit integer, mono except the NT5 pair.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        // A missing or unreadable file gives a null reader. Everything below dereferences it, so
        // this check ends the test, while the EXPECT checks let the loop go on to the next name.
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, (double) rate);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        const int expectedChannels = name.startsWith ("NT5_") ? 2 : 1;
        EXPECT_EQ ((int) reader->numChannels, expectedChannels);

        // Peaks sit at -1 dBFS: loud enough to use the 24 bits, never clipped.
        juce::Range<float> levels[2];
        // Fills one range per channel, so levels needs as many entries as the file has channels:
        // two, for the stereo pair.
        reader->readMaxLevels (0, reader->lengthInSamples, levels, (int) reader->numChannels);
        float peak = 0.0f;
        for (int c = 0; c < (int) reader->numChannels; ++c)
            peak = juce::jmax (peak, levels[c].getEnd(), -levels[c].getStart());
        // -1 dBFS is 10^(-1/20), about 0.891 of full scale. The peak is the largest over all
        // channels, so the quieter side of a stereo pair may lie below it.
        EXPECT_NEAR (peak, 0.891f, 0.002f);

        // What the product reads: same channels, the whole file.
        const auto ir = readIRFile (file.getFullPathName());
        EXPECT_EQ (ir.getNumChannels(), expectedChannels);
        EXPECT_EQ ((juce::int64) ir.getNumSamples(), reader->lengthInSamples);

        // Seconds rather than samples, so the same limits serve each rate: 0.1 s is 4410 samples
        // at 44100 but 9600 at 96000.
        const double seconds = ir.getNumSamples() / (double) rate;
        if (isRoomName (name))
        {
            EXPECT_GE (seconds, 0.2);
            EXPECT_LE (seconds, 1.0);
        }
        else
        {
            EXPECT_GE (seconds, 0.01);  // close microphones: tens of milliseconds
            EXPECT_LE (seconds, 0.1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (AllRates, IrLibraryFilesAtRate, ::testing::Values (44100, 48000, 96000));

TEST (IrLibraryFiles, TwoRunsWriteIdenticalBytes)
{
    ScopedTempFolder first, second;
    ASSERT_TRUE (writeIrLibrary (first.get(), { 44100 }).ok);
    ASSERT_TRUE (writeIrLibrary (second.get(), { 44100 }).ok);

    const auto a = first.get().getChildFile ("IRs_Halvorn/44100");
    const auto b = second.get().getChildFile ("IRs_Halvorn/44100");
    int compared = 0;
    for (const auto& name : ReachableIrNames::all())
    {
        EXPECT_TRUE (a.getChildFile (name).hasIdenticalContentTo (b.getChildFile (name))) << name;
        ++compared;
    }
    // Guards against an empty name list, with which the loop would compare nothing and still pass.
    // 58 close set-ups and 4 rooms, each with 5 presences and 2 pedal states, give 580 + 40 = 620.
    EXPECT_EQ (compared, 620);
}

TEST (IrLibraryFiles, RewritingReplacesRatherThanAppends)
{
    ScopedTempFolder temp;
    ASSERT_TRUE (writeIrLibrary (temp.get(), { 44100 }).ok);
    const auto file = temp.get().getChildFile ("IRs_Halvorn/44100/57_grill_edge_pres_2.wav");
    const auto sizeAfterFirstRun = file.getSize();
    ASSERT_TRUE (writeIrLibrary (temp.get(), { 44100 }).ok);
    EXPECT_EQ (file.getSize(), sizeAfterFirstRun);
}

TEST (IrLibraryFiles, ReportsAFolderThatCannotBeCreated)
{
    ScopedTempFolder temp;
    // An ordinary file takes the place of the output folder, so no rate folder can be created
    // beneath it. The error has to contain the offending path's name.
    const auto blocker = temp.get().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto result = writeIrLibrary (blocker, { 48000 });
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.filesWritten, 0);
    EXPECT_TRUE (result.error.contains ("not-a-folder"));
}
