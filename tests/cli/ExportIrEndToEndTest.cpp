/*
 * Runs the renderer executable as a child process on a temporary IR library and reads back the WAV
 * files it writes. One test convolves the input with the exported IR and compares the result with
 * the render; the other compares an export made alone with one made beside a render. The fixture
 * owns the library and the work folder, and both tests start the program through its run method,
 * so what they see is the exit code and the files.
 */
#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ProcessorTestSupport;

namespace
{
    // Inside single quotes the shell takes every character literally, so a quote in the word has
    // to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
    std::string shellQuoted (const juce::String& word)
    {
        return "'" + word.replace ("'", "'\\''").toStdString() + "'";
    }

    /** The three default IRs, long enough to span several blocks, in a temporary library. */
    class ExportIrFixture : public ::testing::Test
    {
    protected:
        ExportIrFixture()
            : work (TestSupport::createUniqueTempFolder ("halvorn-export-ir-test"))
        {
            library.write (mic1DefaultFile, decayingIR (1, 700, 11));
            library.write (mic2DefaultFile, decayingIR (1, 1100, 22));
            library.write (roomDefaultFile, decayingIR (2, 2300, 33));
            library.write ("C414_1_foot_pres_2.wav", decayingIR (1, 900, 44));
        }

        ~ExportIrFixture() override { work.deleteRecursively(); }

        // Returns the program's exit code, or -1 when the shell did not exit normally. The
        // program's own output is discarded, so a failing call shows only its code.
        int run (std::vector<juce::String> args) const
        {
            // Put first, so each run reads the fixture's library, whatever arguments the test
            // adds.
            args.insert (args.begin(), { "--ir-root", library.getRoot().getFullPathName() });
            std::string command = shellQuoted (HALVORN_RENDER_EXE);
            for (const auto& a : args)
                command += " " + shellQuoted (a);
            command += " >/dev/null 2>&1";
            const auto status = std::system (command.c_str());
            // std::system gives a wait status, not an exit code: on Linux an exit with 2 arrives
            // as 512, so it must be unpacked before a test can compare it.
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        TestIrLibrary library;
        juce::File work;
    };
}

// Convolving the input with the exported IR, in double precision, gives the render.
TEST_F (ExportIrFixture, ConvolvingWithTheExportedIrGivesTheRender)
{
    const auto input = TestSupport::noiseBuffer (1, 3000, 5u, 0.05f);
    const auto inputFile = work.getChildFile ("in.wav");
    ASSERT_TRUE (TestSupport::writeWav (inputFile, input, 48000.0, 32));

    // Each entry is appended to the same base command; the empty one covers the default settings.
    const std::vector<std::vector<juce::String>> settings {
        {},
        { "--set", "balance=-0.4", "--set", "room_balance=0.8" },
        { "--set", "mic1_is_selected_C414=1", "--set", "mic1_distance=3", "--set", "mic2_is_activated=0" },
        { "--set", "eco_mode=1" },
        { "--set", "solo_room_is_selected=1" },
    };

    for (const auto& extra : settings)
    {
        juce::StringArray trace;
        for (const auto& s : extra)
            trace.add (s);
        SCOPED_TRACE (trace.joinIntoString (" ").toStdString());

        const auto output = work.getChildFile ("out.wav"), exported = work.getChildFile ("ir.wav");
        std::vector<juce::String> args { "--block", "256", "--export-ir", exported.getFullPathName() };
        args.insert (args.end(), extra.begin(), extra.end());
        args.insert (args.end(), { inputFile.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (run (args), 0);

        double rate = 0.0, irRate = 0.0;
        const auto rendered = TestSupport::readWav (output, rate);
        const auto ir = TestSupport::readWav (exported, irRate);
        ASSERT_EQ (irRate, 48000.0);
        ASSERT_EQ (rendered.getNumChannels(), 2);
        ASSERT_EQ (ir.getNumChannels(), 2);
        // Two silent files would agree perfectly, so the render must peak above 0.001 before the
        // comparison means anything.
        ASSERT_GT (rendered.getMagnitude (0, rendered.getNumSamples()), 1.0e-3f) << "a render worth comparing";

        for (int c = 0; c < 2; ++c)
        {
            const auto reference = TestSupport::convolve (input.getReadPointer (0), input.getNumSamples(),
                                                          ir.getReadPointer (c), ir.getNumSamples());
            double worst = 0.0;
            // Runs over the render's samples, which must not outnumber the reference's. With 3000
            // input samples and an IR of 2300 the reference has 3000 + 2300 - 1 = 5299; whatever
            // lies past the end of the render is not compared.
            for (int n = 0; n < rendered.getNumSamples(); ++n)
                worst = std::max (worst, std::abs (reference[(size_t) n] - rendered.getSample (c, n)));
            EXPECT_LT (worst, 1.0e-5) << "channel " << c;
        }
        // The next setting reuses both names, so a file left behind could be read as its result.
        output.deleteFile();
        exported.deleteFile();
    }
}

TEST_F (ExportIrFixture, AloneItExportsForMonoInputAt48k)
{
    const auto input = TestSupport::noiseBuffer (1, 500, 6u, 0.05f);
    const auto inputFile = work.getChildFile ("in.wav");
    ASSERT_TRUE (TestSupport::writeWav (inputFile, input, 48000.0, 32));
    const auto alone = work.getChildFile ("alone.wav"), withRender = work.getChildFile ("with.wav");

    // No audio files are given here, so neither the rate nor the channel count can come from an
    // input; the next run gets a mono file at 48 kHz and has to produce the same IR.
    ASSERT_EQ (run ({ "--export-ir", alone.getFullPathName(), "--set", "balance=0.3" }), 0);
    ASSERT_EQ (run ({ "--export-ir", withRender.getFullPathName(), "--set", "balance=0.3", inputFile.getFullPathName(),
                      work.getChildFile ("out.wav").getFullPathName() }),
               0);

    double rateAlone = 0.0, rateWith = 0.0;
    const auto a = TestSupport::readWav (alone, rateAlone), b = TestSupport::readWav (withRender, rateWith);
    EXPECT_EQ (rateAlone, 48000.0);
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Compared without a tolerance: rendering in the same run must not change a single sample of
    // the export.
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            ASSERT_EQ (a.getSample (c, n), b.getSample (c, n));

    // A name that does not end in .wav is refused with exit code 2, and no file is left under it.
    EXPECT_EQ (run ({ "--export-ir", work.getChildFile ("ir.txt").getFullPathName() }), 2);
    EXPECT_FALSE (work.getChildFile ("ir.txt").exists());
}
