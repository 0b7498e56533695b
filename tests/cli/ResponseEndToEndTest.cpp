/*
 * Runs the renderer with --response and examines the PNG it writes, or the error it gives instead.
 * The fixture builds a small IR library in a temporary folder, run starts the program on it
 * through the shell, and drawn adds the picture option and loads the result. The pictures are
 * judged by counting or comparing pixels inside the plot area, so no reference image is needed.
 * Failures are judged by exit code, one line of stderr and an unchanged folder.
 */
#include "cli/ResponsePlot.h"
#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ProcessorTestSupport;

namespace
{
    // The picture size the renderer is expected to produce; plotArea is derived from it.
    constexpr int width = 1200, height = 700;

    std::string shellQuoted (const juce::String& word)
    {
        // Nothing is special to the shell inside single quotes except the quote itself, which
        // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
        return "'" + word.replace ("'", "'\\''").toStdString() + "'";
    }

    // Counts exact matches only, so the blended pixels at a curve's smoothed edge are left out.
    // The right and bottom edges of the area are not part of it.
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() == colour.getARGB() ? 1 : 0;
        return n;
    }

    /** The plot area, inside the frame: curves, grid and legend, no titles. */
    juce::Rectangle<int> plotArea() { return { 92, 72, width - 124, height - 134 }; }

    /** A library of the three default IRs in a temporary folder, and the renderer run on it. */
    class ResponseFixture : public ::testing::Test
    {
    protected:
        ResponseFixture()
            : work (TestSupport::createUniqueTempFolder ("halvorn-response-test"))
        {
            library.write (mic1DefaultFile, decayingIR (1, 37, 101));
            library.write (mic2DefaultFile, decayingIR (1, 53, 202));
            library.write (roomDefaultFile, decayingIR (2, 61, 303));
        }

        // Also runs after a failed assertion, so pictures and renders do not pile up in the
        // temporary folder.
        ~ResponseFixture() override { work.deleteRecursively(); }

        struct Run
        {
            // Is -1 when std::system reports anything but a normal exit.
            int exitCode;
            std::string err;
        };

        // Puts --ir-root before the given words, so each test uses the fixture's library. The list
        // is taken by value, which leaves the caller's own untouched.
        Run run (std::vector<juce::String> args) const
        {
            args.insert (args.begin(), { "--ir-root", library.getRoot().getFullPathName() });
            std::string command = shellQuoted (HALVORN_RENDER_EXE);
            for (const auto& a : args)
                command += " " + shellQuoted (a);

            const auto errFile = work.getChildFile ("run.stderr");
            command += " >/dev/null 2>" + shellQuoted (errFile.getFullPathName());
            const auto status = std::system (command.c_str());
            const Run r { WIFEXITED (status) ? WEXITSTATUS (status) : -1, errFile.loadFileAsString().toStdString() };
            // Removed before returning, because ResponseFailure counts the files in this folder
            // before and after the run and would find one too many.
            errFile.deleteFile();
            return r;
        }

        // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
        // failed run the image may be invalid, so callers check isValid before they read pixels.
        juce::Image drawn (const std::vector<juce::String>& extraArgs, const char* name) const
        {
            const auto png = work.getChildFile (name);
            auto args = extraArgs;
            args.insert (args.end(), { "--response", png.getFullPathName() });
            const auto r = run (args);
            EXPECT_EQ (r.exitCode, 0) << r.err;
            return juce::ImageFileFormat::loadFrom (png);
        }

        juce::File work;
        TestIrLibrary library;
    };
}

TEST_F (ResponseFixture, DrawsBothOutputChannelsWithoutAudioFiles)
{
    // No input or output path is given, so the picture is all the program is asked for.
    const auto image = drawn ({}, "cab.png");
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), width);
    EXPECT_EQ (image.getHeight(), height);

    // The legend's swatches alone hold about 28 x 4 pixels of each colour: a curve adds far more.
    for (auto colour : ResponsePlot::channelColours)
        EXPECT_GT (countPixels (image, plotArea(), juce::Colour (colour)), 400) << std::hex << colour;
}

TEST_F (ResponseFixture, DrawsBesideARenderAtTheInputsRate)
{
    const auto input = work.getChildFile ("in.wav");
    ASSERT_TRUE (TestSupport::writeWav (input, TestSupport::noiseBuffer (1, 2000, 3, 0.1f), 48000.0, 32));
    // The two plain paths are input and output, so one run has to deliver both the render and the
    // picture.
    const auto image = drawn ({ input.getFullPathName(), work.getChildFile ("out.wav").getFullPathName() }, "cab.png");

    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (work.getChildFile ("out.wav").existsAsFile());
    EXPECT_GT (countPixels (image, plotArea(), juce::Colour (ResponsePlot::channelColours[0])), 400);
}

// Draws once with all default chains and once without mic 2, then counts the pixels that differ.
TEST_F (ResponseFixture, FollowsTheStateAfterSettings)
{
    const auto full = drawn ({}, "full.png");
    const auto withoutMic2 = drawn ({ "--set", "mic2_is_activated=0" }, "mic1-and-room.png");
    ASSERT_TRUE (full.isValid() && withoutMic2.isValid());

    int changed = 0;
    const auto area = plotArea();
    // Limited to the plot area, so a change in the titles alone cannot pass for a moved curve.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            changed += full.getPixelAt (x, y) != withoutMic2.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changed, 1000) << "the curves inside the plot must move";
}

struct ResponseError
{
    const char* label;
    // Passed on word by word, so an option and its value are separate entries.
    std::vector<const char*> settings;
    const char* target; // relative to the work folder
    const char* expectedText;
};

class ResponseFailure : public ResponseFixture, public ::testing::WithParamInterface<ResponseError>
{};

// Checks that a refused picture gives one line of error and leaves neither the target nor a
// temporary file beside it.
TEST_P (ResponseFailure, IsOneLineAndLeavesNoFile)
{
    const auto& c = GetParam();
    const auto target = work.getChildFile (c.target);
    const auto folder = target.getParentDirectory();
    // The target's folder may not exist, as in the first row; there is nothing to count then.
    const auto filesBefore = folder.isDirectory() ? folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) : 0;

    std::vector<juce::String> args (c.settings.begin(), c.settings.end());
    args.insert (args.end(), { "--response", target.getFullPathName() });
    const auto r = run (args);

    EXPECT_NE (r.exitCode, 0);
    EXPECT_EQ (countOf (r.err, "\n"), 1) << r.err;
    EXPECT_NE (r.err.find (c.expectedText), std::string::npos) << r.err;
    EXPECT_FALSE (target.exists());
    if (folder.isDirectory())
    {
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), filesBefore) << "no temporary file is left";
    }
}

// The second row switches off all three chains, which leaves no curve. The third selects a
// presence whose file is not among the three in the library.
INSTANTIATE_TEST_SUITE_P (Cases, ResponseFailure, ::testing::Values (
    ResponseError { "missing_folder", {}, "no/such/folder/cab.png", "cannot write response picture" },
    ResponseError { "nothing_heard",
                    { "--set", "mic1_is_activated=0", "--set", "mic2_is_activated=0", "--set", "room_is_activated=0" },
                    "cab.png", "nothing to draw" },
    ResponseError { "ir_file_missing", { "--set", "amp1_presence=5" }, "cab.png",
                    "cannot load the IR file of mic 1 '" },
    ResponseError { "not_a_png_name", {}, "cab.bmp", "--response needs a file name ending in .png" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });
