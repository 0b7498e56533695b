/*
 * Runs the command-line renderer on small generated files and checks what it leaves behind: exit
 * code, stdout, stderr, and the audio, state and picture files. Many audio checks compare the
 * output with reference(), a direct convolution of the input as read back from disk; others
 * compare two renders byte for byte. The fixture supplies the working folder, an IR library and
 * run(). Renders name their library with --ir-root, except where the search for IRs is itself
 * under test. Parameterized fixtures repeat a test over rows of channels, lengths, block sizes or
 * verbosity.
 */
#include "RendererFixture.h"

#include "processor/FactoryPresets.h"
#include "processor/StateDocument.h"

#include <limits>
#include <optional>
#include <regex>

using namespace RendererTesting;

//==============================================================================
struct RenderCase
{
    // Used as the test's name, so it may hold only letters, digits and underscores.
    const char* label;
    int fileChannels;
    int channelsOption; // 0: leave it to the file
    int block;
    int length;
    // The values 0 and 0.3 leave the matching --set out, so a row that has them also tests the
    // renderer's defaults.
    float balance, roomBalance;
};

class RendererRender : public RendererFixture, public ::testing::WithParamInterface<RenderCase>
{};

// The reference is computed without knowing the block size, so a fault in how the renderer joins
// its blocks shows up as a difference.
TEST_P (RendererRender, MatchesADirectConvolutionWithTheIRSum)
{
    const auto& c = GetParam();
    const auto input = writeInput ("in.wav", c.fileChannels, c.length, 7, 0.1f);
    const auto output = work.getChildFile ("out.wav");

    std::vector<juce::String> args { "--ir-root", library.getRoot().getFullPathName(), "--block", juce::String (c.block) };
    if (c.channelsOption != 0)
        args.insert (args.end(), { "--channels", juce::String (c.channelsOption) });
    if (c.balance != 0.0f)
        args.insert (args.end(), { "--set", "balance=" + juce::String (c.balance) });
    if (c.roomBalance != 0.3f)
        args.insert (args.end(), { "--set", "room_balance=" + juce::String (c.roomBalance) });
    args.insert (args.end(), { input.getFullPathName(), output.getFullPathName() });

    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err, "") << "no progress bar when stderr is not a terminal";
    EXPECT_EQ (countOf (r.out, "IR could not be loaded"), 0) << r.out;

    // Starts at a rate no file has, so the comparison below fails if readWav does not fill it in.
    double outputRate = 0.0;
    const auto rendered = readWav (output, &outputRate);
    EXPECT_EQ (outputRate, rate);

    const auto source = readWav (input);
    // The option takes precedence over the file: with --channels 1 on a two-channel file, the
    // reference uses one input channel.
    const int nIn = c.channelsOption != 0 ? c.channelsOption : c.fileChannels;
    expectMatches (rendered, reference (source, nIn, c.balance, c.roomBalance));

    // Rounds up, since a short last block counts too: 3001 samples in blocks of 100 make (3001 +
    // 99) / 100 = 31, and the last block holds one sample.
    const int blocks = (c.length + c.block - 1) / c.block;
    // The largest magnitude over all output channels, measured from the file, so the peak in the
    // summary is checked against what was really written.
    const auto peakDb = juce::Decibels::gainToDecibels (rendered.getMagnitude (0, rendered.getNumSamples()));
    EXPECT_EQ (lastLine (r.out), "rendered " + std::to_string (blocks) + " blocks, 0 muted by the output guard, output peak "
                                     + juce::String (peakDb, 2).toStdString() + " dBFS");
}

// The rows vary how files, options and blocks meet. Blocks of one sample make 300 blocks from 300
// samples, while 1500 samples in blocks of 256 make 6, the last holding 220. The three-channel row
// takes only two of its channels.
INSTANTIATE_TEST_SUITE_P (Cases, RendererRender, ::testing::Values (
    RenderCase { "mono_default_block", 1, 0, 512, 3000, 0.0f, 0.3f },
    RenderCase { "stereo_odd_block_one_sample_tail", 2, 0, 100, 3001, 0.0f, 0.3f },
    RenderCase { "mono_small_block_with_settings", 1, 0, 64, 2000, -0.5f, 0.6f },
    RenderCase { "first_two_of_three_channels", 3, 2, 256, 1500, 1.0f, 0.3f },
    RenderCase { "first_of_two_channels", 2, 1, 1, 300, 0.0f, 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST_F (RendererFixture, AnAiffInputMatchesADirectConvolutionAsAWavDoes)
{
    // 24-bit big-endian integer samples, as halvorn-cab takes them.
    const auto input = work.getChildFile ("in.aiff");
    const auto audio = TestSupport::noiseBuffer (2, 2000, 11, 0.1f);
    {
        // The inner scope destroys the writer before the file is read, because its destructor
        // completes the AIFF header and closes the stream. The writer owns the stream once it is
        // created, hence release().
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (
            input.createOutputStream().release(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }
    // The reference starts from the samples as decoded from the AIFF file, not from the original
    // float noise, because 24-bit storage rounds them.
    juce::AudioBuffer<float> source (2, audio.getNumSamples());
    {
        // The final true tells the format to delete the stream if it cannot open it; otherwise the
        // reader owns it.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::AiffAudioFormat().createReaderFor (input.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        reader->read (&source, 0, source.getNumSamples(), 0, true, true);
    }

    const auto output = work.getChildFile ("out.wav");
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    expectMatches (readWav (output), reference (source, 2, 0.0f, 0.3f));
}

// --preset starts from the preset's saved state: every preset gives the
// table's settings, and --set still applies after it.
TEST_F (RendererFixture, EveryPresetGivesItsSettingsAndListsItself)
{
    const auto listing = run ({ "--list-presets" });
    ASSERT_EQ (listing.exitCode, 0) << listing.err;
    const auto lines = juce::StringArray::fromLines (juce::String (listing.out).trimEnd());
    // A differing count ends the test here, because the loop pairs lines with presets by index.
    ASSERT_EQ (lines.size(), (int) FactoryPresets::all().size());

    for (size_t i = 0; i < FactoryPresets::all().size(); ++i)
    {
        const auto& preset = FactoryPresets::all()[i];
        // Splitting at the first space relies on preset names without spaces. The description is
        // trimmed because more than one space may separate the two.
        EXPECT_EQ (lines[(int) i].upToFirstOccurrenceOf (" ", false, false), preset.name);
        EXPECT_EQ (lines[(int) i].fromFirstOccurrenceOf (" ", false, false).trim(), preset.description);

        const auto state = work.getChildFile (juce::String (preset.name) + ".state");
        // With no input or output file, the preset's settings are saved without a render.
        const auto r = run ({ "--preset", preset.name, "--write-state", state.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << preset.name << ": " << r.err;
        // Compared as bytes with an explicit length, since the state is binary and a zero byte
        // must not end the comparison early.
        EXPECT_EQ (readBytes (state), std::string ((const char*) FactoryPresets::stateOf (preset).getData(),
                                                   FactoryPresets::stateOf (preset).getSize()))
            << preset.name;
    }

    const auto state = work.getChildFile ("adjusted.state");
    ASSERT_EQ (run ({ "--preset", "open-87", "--set", "room_balance=0.5", "--write-state", state.getFullPathName() }).exitCode, 0);
    // Builds the expected file from the preset's values with one replaced, made into XML text and
    // wrapped in the container. Dereferencing find() relies on the name being known, which the
    // successful run above has already shown.
    auto expected = FactoryPresets::valuesOf (*FactoryPresets::find ("open-87"));
    expected[ParameterTable::room_balance] = 0.5f;
    juce::MemoryBlock expectedState;
    StateDocument::writeContainer (StateDocument::makeXmlText (expected.data()), expectedState);
    EXPECT_EQ (readBytes (state), std::string ((const char*) expectedState.getData(), expectedState.getSize()));
}

TEST_F (RendererFixture, WritesAStateThatALaterRenderRestores)
{
    const auto state = work.getChildFile ("settings.state");
    // Both values differ from the defaults of 0 and 0.3, so a state that was not restored could
    // not pass the audio check at the end.
    const auto written = run ({ "--set", "balance=-0.5", "--set", "room_balance=0.6", "--write-state", state.getFullPathName() });
    ASSERT_EQ (written.exitCode, 0) << written.err;
    EXPECT_EQ (written.out, "") << "nothing is prepared or rendered";

    const auto bytes = readBytes (state);
    ASSERT_GT (bytes.size(), 9u);
    // JUCE begins XML stored as binary plugin state with these four bytes.
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    // Searching the raw bytes works because the XML inside the container is plain text. The search
    // also pins the short form of the numbers and the order of the two neighbouring elements.
    EXPECT_NE (bytes.find ("<balance>-0.5</balance><room_balance>0.6</room_balance>"), std::string::npos);

    const auto input = writeInput ("in.wav", 1, 2500, 9, 0.1f);
    const auto output = work.getChildFile ("out.wav");
    // No --set is given here, so the two settings can reach the render only through the state
    // file.
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), "--state", state.getFullPathName(),
                          input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    expectMatches (readWav (output), reference (readWav (input), 1, -0.5f, 0.6f));
}

//==============================================================================
namespace
{
    /** The numbers of the output guard's warning: muted blocks, dB over full scale, the gain it suggests. */
    struct GuardWarning
    {
        // A count matched by the pattern has no sign, so -1 cannot be mistaken for one that was
        // read.
        int muted = -1, blocks = -1;
        double overDb = 0.0, suggestedGainDb = 0.0;
    };

    // Searches the whole of stderr and returns the warning's four numbers, or nullopt when there
    // is no such line, so a caller can tell a missing warning from one with unexpected numbers.
    std::optional<GuardWarning> guardWarningIn (const std::string& err)
    {
        // Static, so the pattern is compiled once. The suggested gain may carry a minus sign,
        // while the level over full scale is matched without one.
        static const std::regex pattern ("warning: the output guard muted ([0-9]+) of ([0-9]+) blocks; "
                                         "the loudest was ([0-9.]+) dB over full scale; try --input-gain (-?[0-9.]+)\n");
        std::smatch m;
        if (! std::regex_search (err, m, pattern))
            return std::nullopt;
        return GuardWarning { std::stoi (m[1]), std::stoi (m[2]), std::stod (m[3]), std::stod (m[4]) };
    }

    // Counts the blocks in which every channel is exactly zero, which is how a muted block appears
    // in the file. A single non-zero sample makes a block count as sounding. The jmin shortens the
    // last block: with 1000 samples and blocks of 256 it covers 232, so nothing is read past the
    // end.
    int silentBlocksOf (const juce::AudioBuffer<float>& rendered, int block)
    {
        int silent = 0;
        for (int start = 0; start < rendered.getNumSamples(); start += block)
            if (rendered.getMagnitude (start, juce::jmin (block, rendered.getNumSamples() - start)) == 0.0f)
                ++silent;
        return silent;
    }
}

TEST_F (RendererFixture, TheOutputGuardsMutedBlocksAreCountedMeasuredAndAGainThatAvoidsThemIsNamed)
{
    // 3072 samples are exactly 12 blocks of 256, with noise loud enough to push some of them past
    // full scale.
    const auto input = writeInput ("loud.wav", 1, 256 * 12, 3, 0.9f);
    const auto output = work.getChildFile ("out.wav");
    const std::vector<juce::String> common { "--ir-root", library.getRoot().getFullPathName(), "--block", "256" };
    // Takes its list by value because it adds to it, the common options in front and the two files
    // behind. Each call overwrites the same output file, so its audio must be read before the next
    // render.
    const auto render = [&] (std::vector<juce::String> extra)
    {
        extra.insert (extra.begin(), common.begin(), common.end());
        extra.insert (extra.end(), { input.getFullPathName(), output.getFullPathName() });
        return run (extra);
    };

    const auto loud = render ({});
    ASSERT_EQ (loud.exitCode, 0) << loud.err;
    const auto rendered = readWav (output);
    // Counted from the audio itself, so that the summary and the warning are both checked against
    // something other than each other.
    const auto silentBlocks = silentBlocksOf (rendered, 256);
    ASSERT_GT (silentBlocks, 0) << "the fixture must clip";
    EXPECT_NE (loud.out.find ("rendered 12 blocks, " + std::to_string (silentBlocks) + " muted by the output guard"),
               std::string::npos)
        << lastLine (loud.out);
    EXPECT_LE (rendered.getMagnitude (0, rendered.getNumSamples()), 1.0f);

    EXPECT_EQ (linesOf (loud.err).size(), 1) << loud.err;
    const auto warning = guardWarningIn (loud.err);
    ASSERT_TRUE (warning.has_value()) << loud.err;
    EXPECT_EQ (warning->muted, silentBlocks);
    EXPECT_EQ (warning->blocks, 12);

    // Measured independently: 40 dB lower nothing is muted, and the loudest block is 40 dB down.
    const auto quiet = render ({ "--input-gain", "-40" });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ (quiet.err, "");
    // Adding the 40 dB back gives the level the loudest block had before muting: a quiet peak of
    // -36 dB means 4 dB over full scale. This holds because convolution is linear. The tolerance
    // of 0.01 leaves room for rounding in the printed number.
    const auto quietPeakDb = juce::Decibels::gainToDecibels ((double) readWav (output).getMagnitude (0, 256 * 12));
    EXPECT_NEAR (warning->overDb, quietPeakDb + 40.0, 0.01);

    // The suggested gain is enough, and no more than a tenth of a dB more than enough.
    const auto suggested = render ({ "--input-gain", juce::String (warning->suggestedGainDb, 1) });
    ASSERT_EQ (suggested.exitCode, 0) << suggested.err;
    EXPECT_EQ (suggested.err, "");
    EXPECT_NE (suggested.out.find ("rendered 12 blocks, 0 muted"), std::string::npos) << suggested.out;
    // Read again, since out.wav now holds the third render. If the loudest block was 4 dB over, a
    // gain of -4.1 would leave this peak at about -0.1 dB, inside the limits that follow.
    const auto peakDb = juce::Decibels::gainToDecibels ((double) readWav (output).getMagnitude (0, 256 * 12));
    EXPECT_LE (peakDb, 0.0);
    EXPECT_GT (peakDb, -0.25);
}

TEST_F (RendererFixture, ABlockMutedForSamplesThatAreNotFiniteIsCountedApart)
{
    auto audio = TestSupport::noiseBuffer (1, 256 * 4, 6, 0.1f);
    // Sample 273, counted from 0, lies in the second block, which covers 256 to 511.
    audio.setSample (0, 256 + 17, std::numeric_limits<float>::quiet_NaN());
    const auto input = work.getChildFile ("nan.wav");
    // 32 bits are needed here: JUCE writes such a WAV as floats, and integer samples cannot hold a
    // NaN.
    ASSERT_TRUE (TestSupport::writeWav (input, audio, rate, 32));

    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), "--block", "256", input.getFullPathName(),
                          work.getChildFile ("out.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    // Only one of the four blocks may be muted, so the NaN must not linger in the convolution and
    // take the following blocks with it.
    EXPECT_NE (r.out.find ("rendered 4 blocks, 1 muted by the output guard"), std::string::npos) << r.out;
    // The whole of stderr is compared. A block that is not finite has no level to measure, so the
    // text names neither decibels nor a gain to try.
    EXPECT_EQ (r.err, "halvorn-render: warning: the output guard muted 1 of 4 blocks; "
                      "1 of them held samples that are not finite or beyond measure\n");
}

TEST_F (RendererFixture, InputGainScalesTheInputAndZeroDecibelsChangesNothing)
{
    const auto input = writeInput ("in.wav", 2, 2000, 11, 0.1f);
    const auto plain = work.getChildFile ("plain.wav"), zero = work.getChildFile ("zero.wav"), lower = work.getChildFile ("lower.wav");
    const auto root = library.getRoot().getFullPathName();

    ASSERT_EQ (run ({ "--ir-root", root, input.getFullPathName(), plain.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--ir-root", root, "--input-gain", "0", input.getFullPathName(), zero.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--ir-root", root, "--input-gain", "-6", input.getFullPathName(), lower.getFullPathName() }).exitCode, 0);

    // Equal bytes, not merely close samples: 0 dB must leave the signal exactly as it was without
    // the option.
    EXPECT_EQ (readBytes (zero), readBytes (plain));

    // The gain is applied to the input as read from disk, a factor of about 0.501 for -6 dB, and
    // the scaled input then goes through the same reference convolution as elsewhere.
    auto scaled = readWav (input);
    scaled.applyGain (juce::Decibels::decibelsToGain (-6.0f));
    expectMatches (readWav (lower), reference (scaled, 2, 0.0f, 0.3f));
}

// --ir-root reads a folder as halvorn-cab's --library does: IRs_Halvorn
// itself, or a folder holding rate folders, is the library; any other folder
// holds IRs_Halvorn. All three name the same IRs and render the same, quietly.
TEST_F (RendererFixture, IrRootTakesTheLibraryByTheOneRule)
{
    const auto input = writeInput ("in.wav", 1, 2000, 12, 0.1f);
    const auto libraryFolder = library.getRoot().getChildFile ("IRs_Halvorn");
    // A copy under another name, so that only the rate folders inside can mark it as a library.
    const auto ratesOnly = work.getChildFile ("mylib");
    ASSERT_TRUE (libraryFolder.copyDirectoryTo (ratesOnly));

    std::vector<std::string> outputs;
    for (const auto& given : { library.getRoot(), libraryFolder, ratesOnly })
    {
        // Adds the folder to any failure message in the loop, which would otherwise not tell the
        // three runs apart.
        SCOPED_TRACE (given.getFullPathName().toStdString());
        // The number of results so far names the files out0, out1 and out2, so no run overwrites
        // an earlier one.
        const auto output = work.getChildFile ("out" + juce::String ((int) outputs.size()) + ".wav");
        const auto rendered = run ({ "--ir-root", given.getFullPathName(), input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
        EXPECT_EQ (rendered.err, "");
        outputs.push_back (readBytes (output));
    }
    EXPECT_EQ (outputs[1], outputs[0]);
    EXPECT_EQ (outputs[2], outputs[0]);
}

// Without --ir-root the renderer reads a slot from the user's own IRs first;
// one that cannot be loaded is said and the factory file plays instead.
TEST_F (RendererFixture, OwnIrsPlayFirstAndABrokenOneGivesWayToTheFactory)
{
    // Kept until the test ends, so that the runs below share one place for the user's own IRs.
    const TestSupport::ScopedOwnIRs own (work);
    const auto factory = juce::File (HALVORN_RENDER_EXE).getSiblingFile ("IRs_Halvorn");
    // This file is what must play when the user's own one cannot be loaded, so without it the
    // comparisons below would mean nothing.
    ASSERT_TRUE (factory.getChildFile ("48000").getChildFile (mic1DefaultFile).existsAsFile());
    const auto input = writeInput ("in.wav", 1, 2000, 14, 0.1f);
    // Puts the given options before the two files and returns the output's bytes together with the
    // text from stderr. It uses EXPECT because a failing ASSERT returns without a value, which
    // does not compile in a function that returns one.
    const auto render = [&] (const std::vector<juce::String>& before, const char* name)
    {
        auto args = before;
        const auto output = work.getChildFile (name);
        args.insert (args.end(), { input.getFullPathName(), output.getFullPathName() });
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return std::pair { readBytes (output), r.err };
    };

    // The yardstick for the comparisons below: the factory library alone, named outright.
    const auto [factoryAlone, quiet] = render ({ "--ir-root", factory.getFullPathName() }, "factory.wav");
    EXPECT_EQ (quiet, "");

    // Same rate folder and file name as in the factory library, which is what makes this file a
    // replacement for that slot.
    const auto ownFile = own.user.getChildFile ("48000").getChildFile (mic1DefaultFile);
    ASSERT_TRUE (TestSupport::writeWav (ownFile, mic1, 48000.0));
    const auto [withOwn, said] = render ({}, "own.wav");
    // Different bytes show that the user's IR really played; the empty stderr shows that this is
    // no cause for a warning.
    EXPECT_NE (withOwn, factoryAlone);
    EXPECT_EQ (said, "");
    EXPECT_EQ (render ({ "--ir-root", factory.getFullPathName() }, "named.wav").first, factoryAlone) << "a named library is read alone";

    // The file still exists but is no longer audio, so the renderer has to notice the failed load
    // and not just a missing file.
    ASSERT_TRUE (ownFile.replaceWithText ("not a WAV file"));
    const auto [broken, warned] = render ({}, "broken.wav");
    EXPECT_EQ (broken, factoryAlone);
    // The whole of stderr is compared, so the mic 1 slot is reported once and no other slot may be
    // reported at all.
    EXPECT_EQ (warned, "halvorn-render: warning: cannot load your own IR '" + ownFile.getFullPathName().toStdString()
                           + "' for mic 1; the factory file plays instead\n");
}

// Started by its bare name through PATH, from another folder, the renderer
// still finds the library beside itself (it once looked in the working folder).
TEST_F (RendererFixture, FoundThroughPathItUsesTheLibraryBesideItself)
{
    const juce::File renderer (HALVORN_RENDER_EXE);
    // A build without the generated library skips this test, as there would be nothing beside the
    // executable to find.
    if (! renderer.getSiblingFile ("IRs_Halvorn").isDirectory())
        GTEST_SKIP() << "no generated library beside " << renderer.getFullPathName();

    const auto picture = work.getChildFile ("response.png");
    // The executable's folder goes in front of PATH, so this build is found before any installed
    // copy. The cd makes the working folder differ from the executable's, and the relative picture
    // name is resolved there. Quoting keeps folder names with spaces whole.
    const auto command = "cd " + shellQuoted (work.getFullPathName()) + " && PATH=" + shellQuoted (renderer.getParentDirectory().getFullPathName())
                       + ":\"$PATH\" halvorn-render --response response.png 2>&1";
    const auto status = std::system (command.c_str());
    // system() returns a wait status, not the exit code itself, so WIFEXITED must hold before
    // WEXITSTATUS means anything.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_TRUE (picture.existsAsFile());
}

//==============================================================================
struct TailCase
{
    const char* label;
    // The length and the block are counted in samples.
    int channels, length, block;
};

class RendererTail : public RendererFixture, public ::testing::WithParamInterface<TailCase>
{};

// Renders the same input with and without --tail. The shorter output must be an exact beginning of
// the longer one, and the longer one must equal the convolution of the input followed by silence.
TEST_P (RendererTail, RingsOutAfterTheInputAndBeginsExactlyAsTheRenderWithout)
{
    const auto& c = GetParam();
    const auto input = writeInput ("in.wav", c.channels, c.length, 21, 0.1f);
    const auto plain = work.getChildFile ("plain.wav"), tailed = work.getChildFile ("tailed.wav");
    const std::vector<juce::String> common { "--ir-root", library.getRoot().getFullPathName(), "--block", juce::String (c.block) };

    auto args = common;
    args.insert (args.end(), { input.getFullPathName(), plain.getFullPathName() });
    ASSERT_EQ (run (args).exitCode, 0);
    // Starts again from the common options, because the first run's files were added to args.
    args = common;
    args.insert (args.end(), { "--tail", input.getFullPathName(), tailed.getFullPathName() });
    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;

    const auto withoutTail = readWav (plain), withTail = readWav (tailed);
    ASSERT_EQ (withoutTail.getNumSamples(), c.length);
    const auto tail = withTail.getNumSamples() - c.length;

    // The longest IR (61 samples) rings for 60 samples after the last input sample.
    EXPECT_GE (tail, 60);
    // One sample of slack above the exact 60 lets a renderer add the full length of the IR.
    EXPECT_LE (tail, 61);

    // No tolerance is given: the last input block must come out the same whether or not a tail
    // follows. The ASSERT stops at the first differing sample instead of reporting thousands.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < c.length; ++n)
            ASSERT_EQ (withTail.getSample (ch, n), withoutTail.getSample (ch, n)) << "channel " << ch << ", sample " << n;

    // The input followed by zeros for the length of the tail; convolving the zeros leaves only the
    // ringing of earlier samples. The clear() is needed because a new AudioBuffer does not
    // initialise its samples.
    juce::AudioBuffer<float> padded (c.channels, withTail.getNumSamples());
    padded.clear();
    const auto source = readWav (input);
    for (int ch = 0; ch < c.channels; ++ch)
        padded.copyFrom (ch, 0, source, ch, 0, c.length);
    expectMatches (withTail, reference (padded, c.channels, 0.0f, 0.3f));

    // Input and tail are each rounded up to whole blocks. For 777 samples in blocks of 16 that is
    // 49, and a tail of 60 or 61 samples adds 4, which makes 53.
    const auto blocks = (c.length + c.block - 1) / c.block + (tail + c.block - 1) / c.block;
    EXPECT_NE (r.out.find ("rendered " + std::to_string (blocks) + " blocks,"), std::string::npos) << r.out;
}

// In the first row the tail fits in one block of 256. In the second it takes four blocks of 16, so
// ringing carried over from block to block is tested as well.
INSTANTIATE_TEST_SUITE_P (Cases, RendererTail, ::testing::Values (
    TailCase { "mono_tail_in_one_block", 1, 1000, 256 },
    TailCase { "stereo_tail_over_several_blocks", 2, 777, 16 }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

//==============================================================================
struct StdoutCase
{
    const char* label;
    bool verbose;
};

class RendererStdout : public RendererFixture, public ::testing::WithParamInterface<StdoutCase>
{};

// The same render with and without --verbose. Quiet output is the summary alone; verbose output
// puts the processor's messages before it, still on stdout, so stderr stays empty in both.
TEST_P (RendererStdout, HoldsTheProcessorsDiagnosticsOnlyWhenVerboseAndEndsWithTheSummary)
{
    // 700 samples at the default block size of 512 make the two blocks named in the summary below.
    const auto input = writeInput ("in.wav", 1, 700, 4, 0.1f);
    std::vector<juce::String> args { "--ir-root", library.getRoot().getFullPathName(), input.getFullPathName(),
                                     work.getChildFile ("out.wav").getFullPathName() };
    if (GetParam().verbose)
        args.insert (args.begin(), "--verbose");

    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err, "");

    const auto lines = linesOf (r.out);
    // Ensures there is a last line, as the index size() - 1 below would otherwise be negative.
    ASSERT_GE (lines.size(), 1);
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("rendered 2 blocks, 0 muted by the output guard, output peak ")) << r.out;
    // Checks both directions at once: further lines must appear when verbose and must be absent
    // when quiet.
    EXPECT_EQ (lines.size() > 1, GetParam().verbose) << r.out;
    EXPECT_EQ (countOf (r.out, "prepareToPlay() done"), GetParam().verbose ? 1 : 0);
    // Only presence is compared, so the message may appear more than once. The path also shows
    // that --ir-root reached the processor and that the folder for the file's rate was chosen.
    EXPECT_EQ (countOf (r.out, "Location of IRs: " + library.rateFolder().getFullPathName().toStdString()) > 0,
               GetParam().verbose);
}

INSTANTIATE_TEST_SUITE_P (Cases, RendererStdout, ::testing::Values (StdoutCase { "quiet", false }, StdoutCase { "verbose", true }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });
