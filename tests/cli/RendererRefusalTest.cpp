/*
 * Runs the command-line renderer as a separate process and checks its exit status, its messages
 * and the files on disk after it lists, refuses, corrects or is interrupted. Tables of cases feed
 * the parameterised tests: a test prepares files in the fixture's work folder, turns its case into
 * arguments, starts the renderer and compares the result. Where only the finished result counts,
 * the fixture's run() is used. The signal tests spawn the renderer directly, because they need its
 * process id and must see its staging file open before they signal it. The closed-stdout tests go
 * through bash, which supplies the pipe or the closed stream.
 */
#include "RendererFixture.h"
#include "processor/ParameterTable.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <limits>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RendererTesting;

// POSIX leaves the declaration of this variable to the program. posix_spawn takes it below, so
// that the renderer inherits the environment of the tests.
extern char** environ;

namespace
{
    // Splits at spaces with no quote character and drops the empty pieces, so columns padded with
    // several spaces still count as one separator. The meaning at the end of a listing line is
    // split as well: "0 = off" becomes three fields.
    juce::StringArray fieldsOf (const juce::String& line)
    {
        juce::StringArray fields;
        fields.addTokens (line, " ", "");
        fields.removeEmptyStrings();
        return fields;
    }

    /** The XML text of a saved state (the container's magic and length stripped). */
    juce::String stateXml (const juce::File& state)
    {
        const auto bytes = readBytes (state);
        // The first 8 bytes are the header. Going through c_str() ends the text at the first zero
        // byte, so a terminator stored after the XML is not carried along. A file too short to
        // hold text gives an empty string, which then fails whatever the caller looks for in it.
        return bytes.size() > 9 ? juce::String (bytes.substr (8).c_str()) : juce::String();
    }
}

//==============================================================================
TEST_F (RendererFixture, ListsEveryParameterWithDefaultKindRangeAndMeaning)
{
    const auto r = run ({ "--list-params" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.err, "");

    const auto lines = linesOf (r.out);
    // One heading line and 41 parameters. This is an ASSERT because the loop below indexes up to
    // lines[41].
    ASSERT_EQ (lines.size(), 42);
    EXPECT_TRUE (lines[0].startsWith ("#")) << lines[0];

    // The names that must be listed with the kind "internal". The comparison in the loop works
    // both ways: a name from this set with another kind fails, and so does any other name listed
    // as internal.
    const std::set<juce::String> internal { "mic1_load_new_IR", "mic2_load_new_IR", "room_load_new_IR",
                                            "create_new_IRsum", "eco_mode__was_toggled", "has_clipped" };
    std::map<juce::String, juce::StringArray> byName;

    for (int i = 0; i < 41; ++i)
    {
        const auto fields = fieldsOf (lines[i + 1]);
        ASSERT_GE (fields.size(), 5) << lines[i + 1];
        EXPECT_EQ (fields[0], juce::String (i));
        EXPECT_EQ (fields[1], ParameterTable::entries[(size_t) i].identifier);
        // An exact comparison: the printed default must parse back to the very float in the table,
        // so rounding in the listing would show here.
        EXPECT_EQ (fields[2].getFloatValue(), ParameterTable::entries[(size_t) i].defaultValue) << lines[i + 1];
        EXPECT_EQ (fields[3] == "internal", internal.count (fields[1]) == 1) << lines[i + 1];
        byName[fields[1]] = fields;
    }

    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> expected {
        { "mic1_is_activated", "switch", "0|1", "0 = off" },
        { "mic2_is_selected_MD421", "switch", "0|1", "one model at a time" },
        { "mic1_position", "integer", "0..3", "3 = cone far" },
        { "mic2_distance", "integer", "0..5", "5 = 4 foot" },
        { "amp1_presence", "integer", "1..5", "presence" },
        { "balance", "number", "-1..1", "-1 = microphone 1 only" },
        { "room_balance", "number", "0..1", "1 = room only" },
        { "dead_room_is_selected", "switch", "0|1", "dead room" },
        { "has_clipped", "internal", "0|1", "muted" },
    };
    for (const auto& [name, kind, range, meaning] : expected)
    {
        // A name that was not listed gets an empty array from operator[]. JUCE returns an empty
        // string for an index past the end, so a missing parameter fails the expectations below
        // instead of crashing the test.
        const auto& fields = byName[name];
        EXPECT_EQ (fields[3], kind) << name;
        EXPECT_EQ (fields[4], range) << name;
        // Joining the fields with single spaces restores phrases such as "3 = cone far", whatever
        // padding the line had.
        EXPECT_TRUE (fields.joinIntoString (" ").contains (meaning)) << name << ": " << fields.joinIntoString (" ");
    }
}

TEST_F (RendererFixture, TheApplicationTestsStateCheckReadsTheListing)
{
    // scripts/app-e2e/check_state.py compares a state with the listed defaults:
    // it must see every default, so a value left at anything else is caught.
    if (std::system ("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";

    const auto defaults = work.getChildFile ("defaults.txt");
    ASSERT_TRUE (defaults.replaceWithText (juce::String (run ({ "--list-params" }).out)));
    const auto state = work.getChildFile ("presence.state");
    // Saves a state in which one known value was changed from the command line; there is no input
    // or output file, so nothing is rendered.
    ASSERT_EQ (run ({ "--set", "amp1_presence=4", "--write-state", state.getFullPathName() }).exitCode, 0);
    const auto xml = work.getChildFile ("state.xml");
    // The script is given the plain XML, not the binary container that --write-state produces.
    ASSERT_TRUE (xml.replaceWithText (stateXml (state)));

    // Returns the raw status of std::system, which is 0 only if the script ended with 0. The
    // expectation is left unquoted on purpose of the word splitting: "a=1 b=0" reaches the script
    // as two arguments and an empty text as none.
    const auto check = [&] (const char* expectation)
    {
        const auto script = juce::File (HALVORN_SOURCE_DIR).getChildFile ("scripts/app-e2e/check_state.py");
        const auto command = "python3 " + shellQuoted (script.getFullPathName()) + " " + shellQuoted (xml.getFullPathName())
                           + " " + shellQuoted (defaults.getFullPathName()) + " " + expectation + " >/dev/null 2>&1";
        return std::system (command.c_str());
    };

    EXPECT_EQ (check ("amp1_presence=4"), 0);
    EXPECT_NE (check (""), 0) << "amp1_presence differs from its listed default";
    // The first pair was accepted on its own above, so the failure here has to come from the
    // second one.
    EXPECT_NE (check ("amp1_presence=4 mic2_is_activated=0"), 0);
}

//==============================================================================
struct MissingIrCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* label;
    std::vector<const char*> removed; // files taken out of the library
    // Placed after --ir-root and before the input and output paths.
    std::vector<const char*> options;
    // With 0 the output file must exist and the summary must be printed; with anything else no
    // output file may exist.
    int exitCode;
    // An empty list means that stderr must stay empty.
    std::vector<const char*> errTexts; // each on the one line of stderr
    // The default lets a case that poisons nothing end after errTexts.
    std::vector<const char*> poisoned = {}; // files rewritten with one NaN sample
};

class RendererMissingIr : public RendererFixture, public ::testing::WithParamInterface<MissingIrCase>
{};

// Damages the library first, by deleting or overwriting files, and renders afterwards, so the
// renderer meets the damage when it loads. One body covers both refusal and success, because the
// case's exit code decides whether an output file and a summary are expected.
TEST_P (RendererMissingIr, IsAnErrorNamingChainAndFileUnlessAllowed)
{
    const auto& c = GetParam();
    for (auto* file : c.removed)
        ASSERT_TRUE (library.rateFolder().getChildFile (file).deleteFile());
    for (auto* file : c.poisoned)
    {
        auto ir = TestSupport::noiseBuffer (1, 256, 3u, 0.2f);
        // One bad sample among 256 is enough. The file has to store floating point for it to
        // survive, since an integer sample format has no encoding for NaN.
        ir.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE (TestSupport::writeWav (library.rateFolder().getChildFile (file), ir, 48000.0, 32));
    }

    const auto input = writeInput ("in.wav", 1, 1000, 5, 0.1f);
    const auto output = work.getChildFile ("out.wav");
    std::vector<juce::String> args { "--ir-root", library.getRoot().getFullPathName() };
    args.insert (args.end(), c.options.begin(), c.options.end());
    args.insert (args.end(), { input.getFullPathName(), output.getFullPathName() });

    const auto r = run (args);
    EXPECT_EQ (r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ (output.existsAsFile(), c.exitCode == 0);
    // Several failed files share one line, so three missing files still count as 1 here; the
    // separate texts are then looked up inside that line.
    EXPECT_EQ (linesOf (r.err).size(), c.errTexts.empty() ? 0 : 1) << r.err;
    for (auto* text : c.errTexts)
        EXPECT_NE (r.err.find (text), std::string::npos) << text << " in " << r.err;

    // The processor's own report of the failed load stays off stdout.
    EXPECT_EQ (countOf (r.out, "IR could not be loaded"), 0) << r.out;
    if (c.exitCode == 0)
    {
        // rfind with position 0 can match only at the very start, which makes it a "starts with"
        // test. The 1000 frames of the input are expected to take two blocks at the default block
        // size.
        EXPECT_TRUE (lastLine (r.out).rfind ("rendered 2 blocks", 0) == 0) << r.out;
    }
}

// The rows differ in whether the affected chain is heard. Without mic 2's file the render fails,
// yet with balance=-1 only microphone 1 is in the mix and the same gap passes without a word. In
// "a_chosen_file_missing" nothing is deleted: amp1_presence=5 selects a file that the test library
// does not hold.
INSTANTIATE_TEST_SUITE_P (Cases, RendererMissingIr, ::testing::Values (
    MissingIrCase { "mic2_missing", { mic2DefaultFile }, {}, 1,
                    { "halvorn-render: cannot load the IR file of mic 2 '", "/IRs_Halvorn/48000/U87_grill_cone_near_pres_3.wav'",
                      "--allow-missing-ir" } },
    MissingIrCase { "room_missing", { roomDefaultFile }, {}, 1, { "of room '", "NT5_stereo_live_room_pres_1.wav" } },
    MissingIrCase { "a_chosen_file_missing", {}, { "--set", "amp1_presence=5" }, 1, { "of mic 1 '", "57_grill_edge_pres_5.wav" } },
    MissingIrCase { "all_missing_on_one_line", { mic1DefaultFile, mic2DefaultFile, roomDefaultFile }, {}, 1,
                    { "of mic 1 '", ", mic 2 '", ", room '" } },
    MissingIrCase { "allowed_with_a_warning", { mic2DefaultFile }, { "--allow-missing-ir" }, 0,
                    { "halvorn-render: warning: cannot load the IR file of mic 2 '", "U87_grill_cone_near_pres_3.wav'; that chain is silent" } },
    // Such a file once muted every block, the other chains included; now it is
    // one that cannot be loaded, and allowed it silences its own chain alone
    // (an exit of 0 says no block was muted).
    MissingIrCase { "a_file_holding_nan", {}, {}, 1, { "cannot load the IR file of mic 2 '", "U87_grill_cone_near_pres_3.wav'" },
                    { mic2DefaultFile } },
    MissingIrCase { "a_file_holding_nan_allowed", {}, { "--allow-missing-ir" }, 0,
                    { "warning: cannot load the IR file of room '", "NT5_stereo_live_room_pres_1.wav'; that chain is silent" },
                    { roomDefaultFile } },
    MissingIrCase { "unheard_chain_does_not_matter", { mic2DefaultFile }, { "--set", "balance=-1" }, 0, {} },
    MissingIrCase { "switched_off_chain_does_not_matter", { roomDefaultFile }, { "--set", "room_is_activated=0" }, 0, {} }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

//==============================================================================
struct ErrorCase
{
    const char* label;
    std::vector<const char*> args; // {in} {in3} {empty} {text} {out} {bad} {lib} {dir} {inlink} are filled in
    // For instance 2 when a --set value is refused and 1 when an input or state file cannot be
    // read.
    int exitCode;
    // Only a part of the message; the test checks separately that stderr is a single line.
    const char* expectedText;
};

class RendererError : public RendererFixture, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    /** A mono WAV file whose format chunk names `formatTag` at `bits` per sample, with 64 bytes of data. */
    juce::File writeEncodedWav (const char* name, int formatTag, int bits) const
    {
        // The header is written by hand so that it can name encodings and sample sizes freely.
        // JUCE's writeInt and writeShort store little-endian values, as RIFF requires.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk with
        // its header, 8 for the data header and 64 of data. That makes 100, in a file of 108
        // bytes.
        out.writeInt (4 + 24 + 8 + 64);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) formatTag);
        out.writeShort (1);
        out.writeInt (48000);
        // Bytes per second for one channel. 64 bits give 8 bytes and 384000; 4 bits would give 0
        // by integer division, so jmax raises the result to 1. The block size on the next line
        // follows the same rule.
        out.writeInt (48000 * juce::jmax (1, bits / 8));
        out.writeShort ((short) juce::jmax (1, bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (64);
        const char silence[64] {};
        out.write (silence, sizeof silence);
        const auto file = work.getChildFile (name);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
};

// Every file that a case might name is created before the arguments are filled in, so each row
// runs in the same surroundings. The checks after the run are also the same for all rows: the
// status, one line of stderr, and input and output still as they were.
TEST_P (RendererError, FailsWithOneLineAndLeavesInputAndOutputAlone)
{
    const auto& c = GetParam();
    const auto outDir = work.getChildFile ("out");
    outDir.createDirectory();
    const auto output = outDir.getChildFile ("out.wav");
    // A known text stands where the output would go, so a renderer that truncated or replaced the
    // file before refusing would be noticed.
    output.replaceWithText ("earlier render");

    const auto text = work.getChildFile ("text.wav");
    text.replaceWithText ("this is not audio");
    const auto bad = work.getChildFile ("bad.state");
    // Begins with the four characters that open JUCE's binary XML, so the refusal has to come from
    // what follows them.
    bad.replaceWithText ("VC2! but not really a state");
    const auto input = writeInput ("in.wav", 1, 500, 1, 0.1f);
    const auto empty = work.getChildFile ("empty.wav");
    // A WAV file with a proper header and no frames, which is a different refusal from a file that
    // is not WAV at all.
    ASSERT_TRUE (TestSupport::writeWav (empty, juce::AudioBuffer<float> (1, 0), rate, 32));
    const auto inlink = work.getChildFile ("link.wav");
    // Two ways to reach the input under another name: a link to the file itself, and below it
    // "alias", a link back to the work folder, so that alias/in.wav is in.wav again.
    ASSERT_TRUE (input.createSymbolicLink (inlink, true));
    ASSERT_TRUE (work.createSymbolicLink (work.getChildFile ("alias"), true));
    // Taken before the run, for the cases in which the output or the state file is the input
    // itself.
    const auto inputBytes = readBytes (input);
    const auto fifo = work.getChildFile ("fifo.wav");
    // Nothing ever writes to this pipe. An ordinary open for reading would wait for a writer and
    // hang the test, so the renderer has to recognise the pipe before it opens it that way.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The encoded files carry the standard WAV format tags: 3 for floating point, 7 for mu-law and
    // 0x11 for IMA ADPCM. The calls that write files run while the map is being built, so these
    // files exist before the renderer starts.
    const std::map<juce::String, juce::String> fill {
        { "{in}", input.getFullPathName() },
        { "{in3}", writeInput ("in3.wav", 3, 500, 1, 0.1f).getFullPathName() },
        { "{empty}", empty.getFullPathName() },
        { "{text}", text.getFullPathName() },
        { "{out}", output.getFullPathName() },
        { "{bad}", bad.getFullPathName() },
        { "{lib}", library.getRoot().getFullPathName() },
        { "{dir}", work.getFullPathName() },
        { "{inlink}", inlink.getFullPathName() },
        { "{f64}", writeEncodedWav ("f64.wav", 3, 64).getFullPathName() },
        { "{mulaw}", writeEncodedWav ("mulaw.wav", 7, 8).getFullPathName() },
        { "{adpcm}", writeEncodedWav ("adpcm.wav", 0x11, 4).getFullPathName() },
        { "{fifo}", fifo.getFullPathName() },
    };

    std::vector<juce::String> args;
    for (auto* a : c.args)
    {
        juce::String word (a);
        // Placeholders are replaced inside longer words too, as in "{dir}/alias/in.wav". The
        // closing brace is part of the key, which keeps {in} from matching in {in3} or {inlink}.
        for (const auto& [key, value] : fill)
            word = word.replace (key, value);
        args.push_back (word);
    }

    const auto r = run (args);
    EXPECT_EQ (r.exitCode, c.exitCode) << r.err;
    // Counts line ends, so the message must be exactly one line and must be terminated.
    EXPECT_EQ (countOf (r.err, "\n"), 1) << r.err;
    EXPECT_NE (r.err.find (c.expectedText), std::string::npos) << r.err;
    EXPECT_EQ (output.loadFileAsString(), "earlier render");
    // Only out.wav may be there. This also catches a response picture, since two of the cases name
    // one in this folder.
    EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left";
    EXPECT_EQ (readBytes (input), inputBytes);
    // JUCE's temporary files carry "_temp" in their names. The search covers the work folder
    // itself and not its subfolders, which is where a temporary file would appear when the output
    // is the input.
    EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFiles, "*_temp*"), 0);
}

// Several rows name one file in two ways. "{dir}/out/..//./in.wav" resolves to in.wav, so
// comparing the spelled paths is not enough. In "response_written_over_output" neither picture
// exists yet, so the clash shows only once the linked folder is resolved. "too_few_channels" asks
// for 2 channels from an input that has 1.
INSTANTIATE_TEST_SUITE_P (Cases, RendererError, ::testing::Values (
    ErrorCase { "missing_input", { "--ir-root", "{lib}", "{dir}/nothing.wav", "{out}" }, 1, "input file not found" },
    ErrorCase { "input_not_wav", { "--ir-root", "{lib}", "{text}", "{out}" }, 1, "not a readable WAV file" },
    ErrorCase { "input_without_frames", { "--ir-root", "{lib}", "{empty}", "{out}" }, 1, "input file holds no audio: '" },
    ErrorCase { "unknown_parameter", { "--set", "volume=2", "{in}", "{out}" }, 2, "unknown parameter name" },
    ErrorCase { "non_numeric_value", { "--set", "balance=half", "{in}", "{out}" }, 2, "not a number" },
    ErrorCase { "value_out_of_range", { "--set", "mic1_distance=9", "{in}", "{out}" }, 2,
                "halvorn-render: mic1_distance takes a whole number from 0 to 5, got 9" },
    ErrorCase { "internal_flag", { "--set", "create_new_IRsum=0", "{in}", "{out}" }, 2, "create_new_IRsum is the processor's own flag" },
    ErrorCase { "choice_left_empty", { "--ir-root", "{lib}", "--set", "room_is_selected_NT5=0", "{in}", "{out}" }, 2,
                "--set room_is_selected_NT5=0 leaves the room microphone without a model" },
    ErrorCase { "block_out_of_range", { "--block", "70000", "{in}", "{out}" }, 2, "block size" },
    ErrorCase { "channels_out_of_range", { "--channels", "4", "{in}", "{out}" }, 2, "channel count" },
    ErrorCase { "response_not_png", { "--response", "{dir}/out/cab.svg", "{in}", "{out}" }, 2, "ending in .png" },
    ErrorCase { "invalid_state", { "--ir-root", "{lib}", "--state", "{bad}", "{in}", "{out}" }, 1, "not a valid state file" },
    ErrorCase { "missing_state", { "--ir-root", "{lib}", "--state", "{dir}/none.state", "{in}", "{out}" }, 1, "cannot read state file" },
    ErrorCase { "missing_ir_root", { "--ir-root", "{dir}/no-library", "{in}", "{out}" }, 1, "IR root does not exist" },
    ErrorCase { "too_many_channels", { "--ir-root", "{lib}", "{in3}", "{out}" }, 1, "--channels" },
    ErrorCase { "too_few_channels", { "--ir-root", "{lib}", "--channels", "2", "{in}", "{out}" }, 2, "fewer than --channels" },
    ErrorCase { "input_of_64_bit_float", { "--ir-root", "{lib}", "{f64}", "{out}" }, 1,
                "a WAV file of 64-bit float samples, which is not read (it reads WAV or AIFF of 8-, 16-, 24- or 32-bit integer or 32-bit float samples)" },
    ErrorCase { "input_of_mu_law", { "--ir-root", "{lib}", "{mulaw}", "{out}" }, 1, "a WAV file of mu-law samples, which is not read" },
    ErrorCase { "input_of_adpcm", { "--ir-root", "{lib}", "{adpcm}", "{out}" }, 1, "a WAV file of IMA ADPCM samples, which is not read" },
    ErrorCase { "input_from_a_pipe", { "--ir-root", "{lib}", "{fifo}", "{out}" }, 1, "it is a pipe or a device; the input must be a file" },
    ErrorCase { "output_names_a_folder", { "--ir-root", "{lib}", "{in}", "{dir}/out/" }, 2, "OUTPUT '" },
    ErrorCase { "output_is_input", { "--ir-root", "{lib}", "{in}", "{in}" }, 1, "the output file '" },
    ErrorCase { "output_is_input_through_a_link", { "--ir-root", "{lib}", "{in}", "{inlink}" }, 1, "is the input file" },
    ErrorCase { "input_through_a_link_is_output", { "--ir-root", "{lib}", "{inlink}", "{in}" }, 1, "is the input file" },
    ErrorCase { "output_is_input_through_a_linked_folder", { "--ir-root", "{lib}", "{in}", "{dir}/alias/in.wav" }, 1,
                "is the input file" },
    ErrorCase { "output_is_input_spelled_otherwise", { "--ir-root", "{lib}", "{in}", "{dir}/out/..//./in.wav" }, 1,
                "is the input file" },
    ErrorCase { "state_written_over_input", { "--ir-root", "{lib}", "--write-state", "{dir}/alias/in.wav", "{in}", "{out}" }, 1,
                "the state file '" },
    ErrorCase { "response_written_over_output", { "--ir-root", "{lib}", "--response", "{dir}/out/x.png", "{in}", "{dir}/alias/out/x.png" },
                1, "the output file and the response picture are the same file" },
    ErrorCase { "output_folder_missing", { "--ir-root", "{lib}", "{in}", "{dir}/no/such/out.wav" }, 1,
                "/no/such' does not exist" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

// Checks the whole message, with the output path and the folder path in it, where the table above
// looks for only a fragment.
TEST_F (RendererFixture, MissingOutputFolderIsNamedAndNothingIsCreated)
{
    const auto input = writeInput ("in.wav", 1, 500, 1, 0.1f);
    const auto missingDir = work.getChildFile ("no/such/folder");
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), input.getFullPathName(),
                          missingDir.getChildFile ("out.wav").getFullPathName() });

    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (countOf (r.err, "\n"), 1) << r.err;
    EXPECT_NE (r.err.find ("cannot write output file '" + missingDir.getChildFile ("out.wav").getFullPathName().toStdString()
                           + "': its folder '" + missingDir.getFullPathName().toStdString() + "' does not exist"),
               std::string::npos)
        << r.err;
    // Looks at the topmost missing folder, so a partly created path such as no/such would fail as
    // well.
    EXPECT_FALSE (work.getChildFile ("no").exists());
}

//==============================================================================
struct RuleReportCase
{
    const char* label;
    // Each becomes its own --set, in this order. The order matters, because a later setting can
    // undo an earlier one: solo_room_is_selected=1 switches off the solo2_is_selected=1 given
    // before it.
    std::vector<const char*> settings;
    std::vector<const char*> reports;   // one stderr line each, in order
    std::vector<const char*> stateHolds; // elements of the written state
};

class RendererRuleReport : public RendererFixture, public ::testing::WithParamInterface<RuleReportCase>
{};

// Runs with settings and --write-state only, so no audio is involved. The same corrections are
// checked twice: as messages on stderr, and as values in the saved state.
TEST_P (RendererRuleReport, ReportsEveryValueTheEditorsRulesChange)
{
    const auto& c = GetParam();
    const auto state = work.getChildFile ("settings.state");
    std::vector<juce::String> args;
    for (auto* setting : c.settings)
        args.insert (args.end(), { "--set", setting });
    args.insert (args.end(), { "--write-state", state.getFullPathName() });

    const auto r = run (args);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (r.out, "");

    const auto lines = linesOf (r.err);
    // An ASSERT, since the loop below indexes the lines by report. With no reports expected,
    // stderr must be empty.
    ASSERT_EQ (lines.size(), (int) c.reports.size()) << r.err;
    // Whole lines are compared, so the wording, the old and new values and the order all count.
    for (size_t i = 0; i < c.reports.size(); ++i)
        EXPECT_EQ (lines[(int) i], juce::String ("halvorn-render: ") + c.reports[i]);

    const auto xml = stateXml (state);
    for (auto* element : c.stateHolds)
        EXPECT_TRUE (xml.contains (element)) << element << " in " << xml;
}

// A report appears only where a value really changes. In "room_and_solo" four settings give three
// reports, as solo2_is_selected=1 finds no other solo to switch off. In "u87_then_two_inch" the
// distance is judged against the model chosen just before it: 2 becomes 3 for the U87, while the
// SM57 in the next case is brought back from 4 to 2.
INSTANTIATE_TEST_SUITE_P (Cases, RendererRuleReport, ::testing::Values (
    RuleReportCase { "nothing_to_change", { "amp1_presence=4", "mic2_is_selected_U87=1" }, {},
                     { "<amp1_presence>4</amp1_presence>", "<mic2_is_selected_U87>1</mic2_is_selected_U87>" } },
    RuleReportCase { "u87_then_two_inch",
                     { "mic1_is_selected_U87=1", "mic1_distance=2" },
                     { "--set mic1_is_selected_U87=1 changed mic1_is_selected_SM57 from 1 to 0 (one model per microphone)",
                       "--set mic1_distance=2 changed mic1_distance from 2 to 3 (the U87 has no 1 inch and 2 inch recordings)" },
                     { "<mic1_is_selected_SM57>0</mic1_is_selected_SM57>", "<mic1_is_selected_U87>1</mic1_is_selected_U87>",
                       "<mic1_distance>3</mic1_distance>" } },
    RuleReportCase { "sm57_far_away", { "mic1_distance=4" },
                     { "--set mic1_distance=4 changed mic1_distance from 4 to 2 (the SM57, MD421 and SM7B were recorded up to 2 inch only)" },
                     { "<mic1_distance>2</mic1_distance>" } },
    RuleReportCase { "room_and_solo",
                     { "room_is_selected_U87=1", "room2_is_selected=1", "solo2_is_selected=1", "solo_room_is_selected=1" },
                     { "--set room_is_selected_U87=1 changed room_is_selected_NT5 from 1 to 0 (one room microphone model)",
                       "--set room2_is_selected=1 changed room1_is_selected from 1 to 0 (one room for the U87)",
                       "--set solo_room_is_selected=1 changed solo2_is_selected from 1 to 0 (one solo at a time)" },
                     { "<room_is_selected_NT5>0</room_is_selected_NT5>", "<room2_is_selected>1</room2_is_selected>",
                       "<solo2_is_selected>0</solo2_is_selected>", "<solo_room_is_selected>1</solo_room_is_selected>" } }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

//==============================================================================
namespace
{
    /** Starts the renderer without a shell, so its own exit status is seen. */
    pid_t spawnRenderer (const std::vector<std::string>& args, const juce::File& errFile)
    {
        // Owns the text that argv points into. It must not be changed once the pointers are taken,
        // and it has to live until posix_spawn has returned.
        std::vector<std::string> words { HALVORN_RENDER_EXE };
        words.insert (words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve (words.size() + 1);
        for (auto& w : words)
            argv.push_back (w.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // These actions are carried out in the child, so the streams of the test process stay as
        // they are. Stderr goes to a file that can be read after the child has ended.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        // posix_spawn returns an error number and does not leave a usable pid when it fails, hence
        // the -1. After a success the caller has to collect the child with waitpid.
        const auto failed = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return failed == 0 ? pid : -1;
    }

    // Polls every 5 ms, up to 2000 times, so it gives up after about 10 seconds. The condition is
    // evaluated once more for the return value, so it must be repeatable and must stay true once
    // it has become true.
    bool waitFor (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 2000 && ! condition(); ++i)
            juce::Thread::sleep (5);
        return condition();
    }
}

/** The files `pid` has open inside `folder` (an unnamed one shows as "folder/#N (deleted)"). */
juce::StringArray filesOpenIn (pid_t pid, const juce::File& folder)
{
    juce::StringArray open;
    // On Linux this folder holds one symbolic link for each open descriptor. If the process has
    // gone, there is nothing to list and the result is empty.
    for (const auto& link : juce::File ("/proc/" + juce::String (pid) + "/fd").findChildFiles (juce::File::findFiles, false))
    {
        // readlink adds no terminator. The buffer starts zeroed and its last byte is kept back, so
        // the target always ends in a zero.
        char target[4096] {};
        const auto n = readlink (link.getFullPathName().toRawUTF8(), target, sizeof target - 1);
        // A descriptor may be closed between the listing and this read, in which case readlink
        // returns -1 and the entry is skipped. The added "/" keeps a folder such as "out2" from
        // matching "out".
        if (n > 0 && juce::String (target).startsWith (folder.getFullPathName() + "/"))
            open.add (target);
    }
    return open;
}

// The parameter is the number of the signal to send.
class RendererSignal : public RendererFixture, public ::testing::WithParamInterface<int>
{
protected:
    /** Starts a long render into out/take.wav (which holds an earlier render)
        and returns once its staging file is open there, or -1. */
    pid_t startLongRender()
    {
        outDir.createDirectory();
        output.replaceWithText ("earlier render");
        // Long enough, in blocks of one sample, to be still rendering when the signal comes.
        const auto input = writeInput ("long.wav", 1, 48000 * 30, 8, 0.1f);
        // 30 seconds at 48000 are 1,440,000 frames, and --block 1 makes each of them a block of
        // its own.
        const auto pid = spawnRenderer ({ "--ir-root", library.getRoot().getFullPathName().toStdString(), "--block", "1",
                                          input.getFullPathName().toStdString(), output.getFullPathName().toStdString() },
                                        errFile);
        // A signal sent before the staging file exists would leave nothing to clean up and prove
        // nothing. A timeout is recorded as a failure, but the pid is still returned so that the
        // caller can end and collect the child. The check of pid keeps a failed spawn from being
        // waited for.
        if (pid > 0 && ! waitFor ([&]
        { return ! filesOpenIn (pid, outDir).isEmpty(); }))
            ADD_FAILURE() << "the render never opened its staging file";
        return pid;
    }

    // Returns bare names, so a test can compare the folder with the single name "take.wav". A
    // staging file without a name does not show up here, unlike in filesOpenIn.
    juce::StringArray filesInOutDir() const
    {
        juce::StringArray names;
        for (const auto& f : outDir.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        return names;
    }

    // Members are initialised in the order of their declaration, so outDir has to stay ahead of
    // output. All three need the base class to have set work in its constructor.
    const juce::File outDir = work.getChildFile ("out");
    const juce::File output = outDir.getChildFile ("take.wav");
    const juce::File errFile = work.getChildFile ("stderr.txt");
};

TEST_P (RendererSignal, LeavesNoTemporaryFileAndExitsWithTheSignalsStatus)
{
    const auto signal = GetParam();
    const auto pid = startLongRender();
    ASSERT_GT (pid, 0);
    kill (pid, signal);
    int status = 0;
    // Waits for the child to end and collects it; the folder and stderr are examined only after
    // that.
    ASSERT_EQ (waitpid (pid, &status, 0), pid);

    // True only if the process called exit or returned from main, which shows that it handled the
    // signal and did not die of it.
    ASSERT_TRUE (WIFEXITED (status)) << "ended by the signal itself, not by the renderer";
    // The convention of shells: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    EXPECT_EQ (WEXITSTATUS (status), 128 + signal);
    EXPECT_EQ (filesInOutDir(), juce::StringArray ("take.wav"));
    EXPECT_EQ (output.loadFileAsString(), "earlier render");
    const auto err = errFile.loadFileAsString();
    EXPECT_TRUE (err.contains ("halvorn-render: interrupted by signal " + juce::String (signal) + "; nothing was written")) << err;
}

// sigabbrev_np is a GNU extension that returns the name without its prefix, "INT" for SIGINT, so
// "SIG" is put in front.
INSTANTIATE_TEST_SUITE_P (Signals, RendererSignal, ::testing::Values (SIGINT, SIGTERM, SIGHUP),
    [] (const auto& testCase) { return "SIG" + std::string (sigabbrev_np (testCase.param)); });

// SIGKILL cannot be caught, so no handler of the renderer can clean up; only a file that never had
// a name disappears along with the process. This test has no parameter and must not call
// GetParam().
TEST_F (RendererSignal, AKilledRenderLeavesNothingWhereTheFilesystemHasUnnamedFiles)
{
    const auto pid = startLongRender();
    ASSERT_GT (pid, 0);
    // Read while the renderer is alive, because its descriptors are gone after the kill. The test
    // for an empty list below is needed, since all_of is true for an empty range.
    const auto staging = filesOpenIn (pid, outDir);
    // A filesystem without O_TMPFILE gets a named temporary file, which a kill cannot remove.
    const bool unnamed = ! staging.isEmpty()
                      && std::all_of (staging.begin(), staging.end(), [] (const auto& f)
    { return f.endsWith (" (deleted)"); });
    kill (pid, SIGKILL);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // The skip comes after kill and waitpid, so the long render is ended and collected on this
    // path too.
    if (! unnamed)
        GTEST_SKIP() << "the staging file has a name here: " << staging.joinIntoString (", ");

    EXPECT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (filesInOutDir(), juce::StringArray ("take.wav"));
    EXPECT_EQ (output.loadFileAsString(), "earlier render");
}

struct ClosedStdoutCase
{
    const char* label;
    // Each is quoted for the shell and is also given to the reference run.
    std::vector<const char*> options;
    // Appended to the command unquoted, so that bash reads it as a pipe or a redirection.
    const char* stdoutTo; // a reader that stops reading, or a closed stream
};

class RendererClosedStdout : public RendererFixture, public ::testing::WithParamInterface<ClosedStdoutCase>
{};

// Renders once with the damaged stdout and once with an ordinary one, and the two files must
// match. A lost reader may therefore change neither the exit status nor the audio.
TEST_P (RendererClosedStdout, IsNoFailureOfARenderIntoAFile)
{
    const auto& c = GetParam();
    const auto input = writeInput ("in.wav", 1, 4800, 3, 0.1f);
    const auto output = work.getChildFile ("out.wav");

    // Without pipefail the status would be that of the last command, true or head, and a renderer
    // that failed or died of SIGPIPE would go unnoticed.
    std::string command = "set -o pipefail; " + shellQuoted (HALVORN_RENDER_EXE) + " --ir-root "
                        + shellQuoted (library.getRoot().getFullPathName());
    for (auto* option : c.options)
        command += " " + shellQuoted (option);
    command += " " + shellQuoted (input.getFullPathName()) + " " + shellQuoted (output.getFullPathName()) + " 2>/dev/null "
             + c.stdoutTo;
    // std::system uses sh, which may not know pipefail, so bash is called by name. The words are
    // already quoted for bash; quoting the whole command again carries it through sh unchanged.
    const auto status = std::system (("bash -c " + shellQuoted (command)).c_str());

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (readWav (output).getNumSamples(), 4800);
    juce::StringArray files;
    // The folder is listed before the reference render adds its own file, and sorted because the
    // order of a directory listing is not fixed.
    for (const auto& f : work.findChildFiles (juce::File::findFiles, false))
        files.add (f.getFileName());
    files.sort (false);
    EXPECT_EQ (files, juce::StringArray ({ "in.wav", "out.wav" })) << "no temporary file is left";

    // Byte for byte the render of a run whose stdout stays open.
    const auto reference = work.getChildFile ("reference.wav");
    std::vector<juce::String> args { "--ir-root", library.getRoot().getFullPathName() };
    for (auto* option : c.options)
        args.push_back (option);
    args.insert (args.end(), { input.getFullPathName(), reference.getFullPathName() });
    ASSERT_EQ (run (args).exitCode, 0);
    // Equal bytes also show that no text meant for stdout ended up in the audio file.
    EXPECT_EQ (readBytes (output), readBytes (reference));
}

// head leaves after two lines, while 4800 frames at --block 16 are 300 blocks. The --list-params
// row gets input and output paths as well and is expected to render them besides listing. With
// ">&-" descriptor 1 is free, and open hands out the lowest free number, so printed text could
// land in a file opened by the renderer.
INSTANTIATE_TEST_SUITE_P (Readers, RendererClosedStdout, ::testing::Values (
    ClosedStdoutCase { "summary_to_true", {}, "| true" },
    ClosedStdoutCase { "diagnostics_to_head", { "--verbose", "--block", "16" }, "| head -2 >/dev/null" },
    ClosedStdoutCase { "listing_to_head", { "--list-params" }, "| head -2 >/dev/null" },
    // Closed before the program starts: the first file it opens would take the stream's number.
    ClosedStdoutCase { "closed_from_the_start", { "--verbose", "--block", "16" }, ">&-" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });
