/*
 * Exercises the single-slot commands (import, restore, history, list) and --version in process,
 * checking exit status, text and the files on disk. Tests either name a library with --library or
 * set up ScopedOwnIRs and pass the temporary folder as the executable's, where the command finds
 * the factory library. Sources are synthesised clicks and sines, so the onset, level and length of
 * a written file can be worked out and compared. Snapshots of a library before and after a command
 * show that it was left alone. One test forks, because root ignores folder permissions.
 */
#include "tools/CabTestLibrary.h"
#include "tools/ReachableIrNames.h"
#include "tools/ScopedTempFolder.h"

#include "CabCommand.h"

#include "ir_library/IrSearchPath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <string>

using namespace halvorn::cab;

namespace
{
using CabTestLibrary::rates;
using CabTestLibrary::snapshot;
const auto makeLibrary = CabTestLibrary::make;

// `status` is the command's exit code, or -1 when the forked child of the unwritable-library test
// does not end by exiting.
struct Outcome
{
    int status;
    juce::String output, errors;
};

// `executableFolder` is where the command starts looking for the factory library; tests that use
// --library can leave it empty.
Outcome run (const juce::StringArray& arguments, const juce::File& executableFolder = {})
{
    juce::MemoryOutputStream out, err;
    const int status = runCabCommand (arguments, executableFolder, out, err);
    return { status, out.toString(), err.toString() };
}

juce::File writeSource (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto file = folder.getChildFile (name);
    TestSupport::writeWav (file, audio, rate);
    return file;
}

// The defaults stand for a file that could not be decoded: a rate of 0 then fails the callers'
// rate checks.
struct Read
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    unsigned int bits = 0;
    bool isFloat = false;
};

Read readWav (const juce::File& file)
{
    Read r;
    juce::WavAudioFormat wav;
    // The reader takes the stream over, and `true` has it deleted if the file turns out not to be
    // a WAV, so release() leaks nothing.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return r;
    // The buffer gets its size first, because the read below fills the samples it is asked for and
    // does not enlarge it.
    r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&r.audio, 0, r.audio.getNumSamples(), 0, true, true);
    r.rate = reader->sampleRate;
    r.bits = reader->bitsPerSample;
    r.isFloat = reader->usesFloatingPointData;
    return r;
}

juce::AudioBuffer<float> sine (double hz, double rate, double seconds, float amplitude)
{
    // Rounding gives the nearest whole length: 0.25 s is 12000 samples at 48000 Hz and 11025 at
    // 44100 Hz.
    juce::AudioBuffer<float> b (1, (int) std::lround (seconds * rate));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return b;
}

juce::AudioBuffer<float> clickAt (int position, int length)
{
    juce::AudioBuffer<float> b (1, length);
    b.clear();
    // The samples halve from 0.8 down to 0.025, with silence before them, so the onset is exactly
    // `position`. `position` + 5 must stay below `length`.
    for (int i = 0; i < 6; ++i)
        b.setSample (0, position + i, 0.8f * std::pow (0.5f, (float) i));
    return b;
}

// Gives the first sample that reaches a tenth of the peak. Silence gives 0, since the threshold is
// then 0 as well; -1 is left for a buffer without samples. After resampling, ringing ahead of the
// click can reach the threshold a little early.
int firstAboveTenthOfPeak (const juce::AudioBuffer<float>& b)
{
    const float peak = b.getMagnitude (0, 0, b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) >= 0.1f * peak)
            return i;
    return -1;
}
} // namespace

// Ties the names the command writes to the names ReachableIrNames lists. The cases share one
// library and run without --replace, so no two rows may name the same slot: the second would be
// refused as already existing.
TEST (CabImport, NamesTheSlotTheEditorWouldLoad)
{
    struct Case
    {
        juce::StringArray choices;
        const char* name;
    };
    // Choices may be words or numbers: position 3 is cone_far, distance 2 is 2_inch and distance 3
    // is 1_foot. A missing distance means grill, model names match in either case, and "cone-far"
    // works like "cone_far". SM57 becomes "57" in the name, the microphone number does not appear,
    // and at a distance in feet the position is left out.
    const Case cases[] {
        { { "--mic", "1", "--model", "SM57", "--position", "edge", "--distance", "grill", "--presence", "2" }, "57_grill_edge_pres_2.wav" },
        { { "--mic", "2", "--model", "u87", "--position", "cone_near", "--presence", "3" }, "U87_grill_cone_near_pres_3.wav" },
        { { "--mic", "2", "--model", "C414", "--position", "3", "--distance", "2", "--presence", "4", "--ts" }, "C414_TS_2_inch_cone_far_pres_4.wav" },
        { { "--mic", "1", "--model", "MD421", "--position", "cap", "--distance", "1_inch", "--presence", "5" }, "MD421_1_inch_cap_pres_5.wav" },
        { { "--mic", "1", "--model", "U87", "--distance", "4_foot", "--presence", "1", "--ts" }, "U87_TS_4_foot_pres_1.wav" },
        { { "--mic", "2", "--model", "C414", "--distance", "3", "--presence", "2" }, "C414_1_foot_pres_2.wav" },
        { { "--mic", "1", "--model", "SM7B", "--position", "cone-far", "--distance", "2_inch", "--presence", "1" }, "SM7B_2_inch_cone_far_pres_1.wav" },
        { { "--mic", "room", "--model", "NT5", "--room", "live", "--presence", "1" }, "NT5_stereo_live_room_pres_1.wav" },
        { { "--mic", "room", "--model", "NT5", "--room", "dead", "--presence", "3", "--ts" }, "NT5_TS_stereo_dead_room_pres_3.wav" },
        { { "--mic", "room", "--model", "U87", "--room", "2", "--presence", "5", "--ts" }, "U87_TS_room_2_pres_5.wav" },
    };

    ScopedTempFolder temp;
    const auto library = makeLibrary (temp.get());
    const auto source = writeSource (temp.get(), "ir.wav", clickAt (3, 64), 48000.0);
    const auto reachable = ReachableIrNames::all();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choices.joinIntoString (" ").toStdString());
        // A name missing from the reachable set is an error in the table, so the test stops before
        // it blames the command.
        ASSERT_TRUE (reachable.count (c.name) == 1) << "the table itself names a file the editor loads";
        juce::StringArray arguments { "import", source.getFullPathName(), "--library", library.getFullPathName() };
        arguments.addArray (c.choices);
        const auto outcome = run (arguments);
        EXPECT_EQ (outcome.status, 0) << outcome.errors;
        for (int rate : rates)
            EXPECT_TRUE (library.getChildFile (juce::String (rate)).getChildFile (c.name).existsAsFile()) << rate;
    }
    // Exactly those files, nothing else (no temporary file left behind either).
    for (int rate : rates)
        EXPECT_EQ (library.getChildFile (juce::String (rate)).getNumberOfChildFiles (juce::File::findFiles, "*"), (int) std::size (cases));
}

// Whatever the reason for a refusal, the command has to print exactly one line and leave every
// rate as it was. The cases share one library and one snapshot, so a change made by one case would
// also fail those after it.
TEST (CabImport, RefusesSlotsAndLinesWithoutTouchingTheLibrary)
{
    struct Case
    {
        juce::StringArray choices;
        int status;
        const char* says;
    };
    // Status 2 means the choices do not describe a slot, status 1 that the slot is fine but the
    // library's files stand in the way. The rows pin the rules for slots: SM57 and MD421 stop at 2
    // inch, U87 has neither 1 nor 2 inch, a position belongs to grill and inch distances, and each
    // room model has its own room names.
    const Case cases[] {
        { { "--mic", "1", "--model", "SM57", "--distance", "1_foot", "--presence", "2" }, 2, "up to 2 inch" },
        { { "--mic", "2", "--model", "MD421", "--distance", "5", "--presence", "2" }, 2, "up to 2 inch" },
        { { "--mic", "1", "--model", "U87", "--position", "cap", "--distance", "1_inch", "--presence", "2" }, 2, "no 1 inch" },
        { { "--mic", "2", "--model", "U87", "--position", "edge", "--distance", "2", "--presence", "2" }, 2, "no 1 inch" },
        { { "--mic", "1", "--model", "C414", "--position", "cap", "--distance", "1_foot", "--presence", "2" }, 2, "not used at 1_foot" },
        { { "--mic", "1", "--model", "C414", "--distance", "grill", "--presence", "2" }, 2, "--position is needed" },
        { { "--mic", "1", "--model", "C414", "--position", "side", "--presence", "2" }, 2, "unknown position" },
        { { "--mic", "1", "--model", "C414", "--position", "cap", "--presence", "6" }, 2, "--presence" },
        { { "--mic", "1", "--model", "NT5", "--position", "cap", "--presence", "2" }, 2, "unknown model" },
        { { "--mic", "3", "--model", "C414", "--position", "cap", "--presence", "2" }, 2, "--mic" },
        { { "--mic", "room", "--model", "NT5", "--room", "1", "--presence", "2" }, 2, "--room live" },
        { { "--mic", "room", "--model", "U87", "--room", "dead", "--presence", "2" }, 2, "--room 1" },
        { { "--mic", "room", "--model", "U87", "--room", "1", "--distance", "0", "--presence", "2" }, 2, "close microphones" },
        { { "--mic", "1", "--model", "C414", "--position", "cap", "--room", "live", "--presence", "2" }, 2, "room microphone" },
        { { "--model", "C414", "--position", "cap", "--presence", "2" }, 2, "needs --mic" },
        // A well-formed slot whose file exists at one rate only: no rate is written.
        { { "--mic", "1", "--model", "SM57", "--position", "edge", "--presence", "2" }, 1, "already exists" },
        { { "--mic", "1", "--model", "SM57", "--position", "cap", "--presence", "2", "--align", "missing.wav" }, 1, "--align" },
    };

    ScopedTempFolder temp;
    const auto library = makeLibrary (temp.get());
    ASSERT_TRUE (library.getChildFile ("48000/57_grill_edge_pres_2.wav").replaceWithText ("the user's own file"));
    const auto source = writeSource (temp.get(), "ir.wav", clickAt (3, 64), 48000.0);
    const auto before = snapshot (library);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choices.joinIntoString (" ").toStdString());
        juce::StringArray arguments { "import", source.getFullPathName(), "--library", library.getFullPathName() };
        arguments.addArray (c.choices);
        const auto outcome = run (arguments);
        EXPECT_EQ (outcome.status, c.status);
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        EXPECT_TRUE (outcome.errors.startsWith ("halvorn-cab: "));
        // The first newline must also be the last character. An empty text would pass here, with
        // -1 on both sides, but fails the prefix check above.
        EXPECT_EQ (outcome.errors.indexOf ("\n"), outcome.errors.length() - 1) << "one line";
        EXPECT_TRUE (snapshot (library) == before);
        // The one file counted is the user's own, written before the loop.
        EXPECT_EQ (library.getChildFile ("48000").getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left";
    }
}

TEST (CabImport, ReplaceKeepsTheOldFileInTheHistory)
{
    ScopedTempFolder temp;
    const auto library = makeLibrary (temp.get());
    // Just this rate holds a file beforehand, so the history should gain an entry for 96000 and
    // none for 48000.
    const auto target = library.getChildFile ("96000/C414_grill_cap_pres_1.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));
    const auto source = writeSource (temp.get(), "ir.wav", clickAt (3, 64), 48000.0);

    const juce::StringArray choices { "import", source.getFullPathName(), "--library", library.getFullPathName(),
                                      "--mic", "1", "--model", "C414", "--position", "cap", "--presence", "1", "--replace" };
    const auto outcome = run (choices);
    ASSERT_EQ (outcome.status, 0) << outcome.errors;
    EXPECT_EQ (library.getChildFile ("history/96000/C414_grill_cap_pres_1.wav.1").loadFileAsString(), "old");
    // The old content was plain text, so a readable rate shows that a real WAV has taken its
    // place.
    EXPECT_EQ (readWav (target).rate, 96000.0);
    EXPECT_FALSE (library.getChildFile ("history/48000").exists()) << "nothing to keep there";
    for (const auto* beside : { ".bak", ".orig" })
        EXPECT_FALSE (juce::File (target.getFullPathName() + beside).exists()) << "the history keeps it, not the slot's folder";
}

// The factory file is never written: imports go into the user's own IRs,
// `restore` takes the slot's file out of them (so the factory plays again)
// and keeps every file the slot held, numbered, in the history.
TEST (CabImport, RestoreKeepsEveryImportAndNeverTouchesTheFactory)
{
    ScopedTempFolder temp;
    // Points the user's and the system-wide own IRs at folders of the test, so it has to exist
    // before a command runs. Being declared after `temp`, it is also destroyed before it.
    const TestSupport::ScopedOwnIRs own (temp.get());
    const auto factory = makeLibrary (temp.get());
    const juce::String slot ("C414_grill_cap_pres_1.wav");
    const auto factoryFile = factory.getChildFile ("96000").getChildFile (slot);
    ASSERT_TRUE (factoryFile.replaceWithText ("factory"));
    const auto factoryBefore = snapshot (factory);
    const auto first = writeSource (temp.get(), "first.wav", clickAt (3, 64), 48000.0);
    // The other onset makes the two imports differ in content, so the history checks can tell
    // which is which.
    const auto second = writeSource (temp.get(), "second.wav", clickAt (9, 64), 48000.0);
    // Without --library an import goes into the user's own IRs; the temporary folder is passed so
    // that the factory library made above is found.
    const auto cab = [&] (juce::StringArray arguments)
    { return run (arguments, temp.get()); };

    // Holds each import's 48000 Hz file as it was written, in order, so history entry k is
    // compared with imports[k - 1].
    juce::StringArray imports;
    // The second round needs --replace because the first import now fills the slot. The first does
    // not, although the factory has a file of that name: a factory file does not count as filling
    // the slot.
    for (const auto& [source, flags] : { std::pair { first, juce::StringArray() }, std::pair { second, juce::StringArray { "--replace" } } })
    {
        juce::StringArray arguments { "import", source.getFullPathName(), "--mic", "1", "--model", "C414", "--position", "cap", "--presence", "1" };
        arguments.addArray (flags);
        const auto outcome = cab (arguments);
        ASSERT_EQ (outcome.status, 0) << outcome.errors;
        EXPECT_TRUE (outcome.output.startsWith ("imported " + slot + " into " + own.user.getFullPathName())) << outcome.output;
        imports.add (own.user.getChildFile ("48000").getChildFile (slot).loadFileAsString());
    }
    EXPECT_TRUE (snapshot (factory) == factoryBefore) << "the factory library is never written";
    EXPECT_FALSE (own.system.exists()) << "only --system writes there";

    const auto restored = cab ({ "restore", slot });
    ASSERT_EQ (restored.status, 0) << restored.errors;
    // Replacing the first import filed it as entry 1, so the second, taken out by this restore,
    // becomes entry 2.
    EXPECT_TRUE (restored.output.contains ("entry 2")) << restored.output;
    for (int rate : rates)
        EXPECT_FALSE (own.user.getChildFile (juce::String (rate)).getChildFile (slot).exists()) << rate;
    for (int k : { 1, 2 })
        EXPECT_EQ (own.user.getChildFile ("history/48000/" + slot + "." + juce::String (k)).loadFileAsString(), imports[k - 1]) << k;

    // Once the factory plays, a second restore changes nothing and says so.
    const auto historyBefore = snapshot (own.user);
    const auto again = cab ({ "restore", slot });
    EXPECT_EQ (again.status, 0) << again.errors;
    EXPECT_TRUE (again.output.contains ("already plays the factory file")) << again.output;
    EXPECT_TRUE (again.output.contains ("nothing changed")) << again.output;
    EXPECT_TRUE (snapshot (own.user) == historyBefore);

    const auto listed = cab ({ "history", slot });
    ASSERT_EQ (listed.status, 0) << listed.errors;
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    for (const auto* line : { "    1  ", "    2  " })
        EXPECT_TRUE (listed.output.contains (juce::String (line) + today)) << listed.output;
    EXPECT_TRUE (listed.output.contains ("now: the factory file")) << listed.output;

    // The first import comes back; what the slot held (nothing) adds no entry.
    const auto back = cab ({ "restore", slot, "--to", "1" });
    ASSERT_EQ (back.status, 0) << back.errors;
    EXPECT_EQ (own.user.getChildFile ("48000").getChildFile (slot).loadFileAsString(), imports[0]);
    // Entries 1 and 2 exist already and the slot was empty, so a new entry could only have been
    // number 3.
    EXPECT_FALSE (own.user.getChildFile ("history/48000/" + slot + ".3").exists());
    EXPECT_TRUE (snapshot (factory) == factoryBefore);

    struct Refusal
    {
        juce::StringArray arguments;
        int status;
        const char* says;
    };
    // An unknown slot or entry is looked up and gives 1, while an argument of the wrong form gives
    // 2: "--to 7" against "--to x", or "nosuch.wav" against a name with a path in it. Naming two
    // libraries at once is the exception to this split, with status 1.
    for (const auto& r : { Refusal { { "restore", "nosuch.wav" }, 1, "there is no slot nosuch.wav" },
                           Refusal { { "history", "nosuch.wav" }, 1, "there is no slot nosuch.wav" },
                           Refusal { { "restore", slot, "--to", "7" }, 1, "has no entry 7" },
                           Refusal { { "restore", slot, "--to", "x" }, 2, "--to needs the number" },
                           Refusal { { "restore", slot, "--system", "--library", temp.get().getFullPathName() }, 1, "give one" },
                           Refusal { { "restore", "../x.wav" }, 2, "not a slot file name" },
                           Refusal { { "restore" }, 2, "exactly one slot file name" } })
    {
        const auto outcome = cab (r.arguments);
        EXPECT_EQ (outcome.status, r.status) << r.says;
        EXPECT_TRUE (outcome.errors.contains (r.says)) << outcome.errors;
    }
}

// `list` shows which slots hold own IRs and where; --system writes only the
// system-wide folder (whoever runs it), and the user's own IRs are left alone.
TEST (CabImport, ListShowsTheOwnIrsOfEachFolder)
{
    ScopedTempFolder temp;
    const TestSupport::ScopedOwnIRs own (temp.get());
    const auto factory = makeLibrary (temp.get());
    const auto source = writeSource (temp.get(), "ir.wav", clickAt (3, 64), 48000.0);
    const juce::StringArray slot { "--mic", "2", "--model", "SM7B", "--position", "edge", "--presence", "3" };

    auto arguments = juce::StringArray { "import", source.getFullPathName(), "--system" };
    arguments.addArray (slot);
    const auto system = run (arguments, temp.get());
    ASSERT_EQ (system.status, 0) << system.errors;
    EXPECT_TRUE (system.output.startsWith ("imported SM7B_grill_edge_pres_3.wav into " + own.system.getFullPathName())) << system.output;
    // The user's folder is not made by a --system import, which is why the listing below calls it
    // "not made yet".
    EXPECT_FALSE (own.user.exists());

    const auto listed = run ({ "list" }, temp.get());
    ASSERT_EQ (listed.status, 0) << listed.errors;
    // The whole text is compared, so wording, folder order and the order of the rates are all
    // fixed here. The folders come in the order they are searched: the user's, then the
    // system-wide one, then the factory library.
    const juce::String expected = "your own IRs, read first: '" + own.user.getFullPathName() + "' (not made yet)\n"
                                + "  no slot\n"
                                + "own IRs for every user, read next: '" + own.system.getFullPathName() + "'\n"
                                + "  SM7B_grill_edge_pres_3.wav at 44100, 48000, 96000 Hz\n"
                                + "every other slot plays the factory library '" + factory.getFullPathName() + "'\n";
    EXPECT_EQ (listed.output, expected);
}

// A user install's factory copy, where earlier versions imported (keeping the
// factory file as .orig and the one replaced last as .bak), is emptied of
// imports on first use: they move into the user's own IRs and the history.
TEST (CabImport, EarlierImportsInTheFactoryCopyMoveIntoTheOwnIrs)
{
    ScopedTempFolder temp;
    const TestSupport::ScopedOwnIRs own (temp.get());
    // Moves the user's data folder into the temporary one, so that the library made next at
    // data/halvorn counts as the user install's factory copy. It has to be set before the command
    // runs.
    const TestSupport::ScopedEnvironment data ("XDG_DATA_HOME", temp.get().getChildFile ("data").getFullPathName());
    const auto copy = makeLibrary (temp.get().getChildFile ("data/halvorn"));
    // The two slots differ in one point. `replaced` no longer matches its .orig, so it holds an
    // import; `untouched` equals its .orig, so there is nothing to move and just the spare copy
    // goes.
    const juce::String replaced ("57_grill_cap_pres_2.wav"), untouched ("U87_grill_cap_pres_1.wav");
    const auto folder = copy.getChildFile ("48000");
    ASSERT_TRUE (folder.getChildFile (replaced).replaceWithText ("second import"));
    ASSERT_TRUE (folder.getChildFile (replaced + ".orig").replaceWithText ("factory"));
    ASSERT_TRUE (folder.getChildFile (replaced + ".bak").replaceWithText ("first import"));
    ASSERT_TRUE (folder.getChildFile (untouched).replaceWithText ("factory U87"));
    ASSERT_TRUE (folder.getChildFile (untouched + ".orig").replaceWithText ("factory U87"));

    // Even `list`, which imports nothing itself, sets off the move. The notice goes to the error
    // stream and leaves the listing on the output clean.
    const auto listed = run ({ "list" }, temp.get());
    ASSERT_EQ (listed.status, 0) << listed.errors;
    EXPECT_TRUE (listed.errors.contains ("moved your earlier import " + replaced)) << listed.errors;
    // The one earlier entry is the former .bak, filed as number 1; the current import is not
    // counted as history.
    EXPECT_TRUE (listed.output.contains ("  " + replaced + " at 48000 Hz (1 earlier in its history)")) << listed.output;

    EXPECT_EQ (own.user.getChildFile ("48000").getChildFile (replaced).loadFileAsString(), "second import");
    EXPECT_EQ (own.user.getChildFile ("history/48000/" + replaced + ".1").loadFileAsString(), "first import");
    EXPECT_FALSE (own.user.getChildFile ("48000").getChildFile (untouched).exists());
    // The factory file is back under its own name, taken from the .orig.
    EXPECT_EQ (folder.getChildFile (replaced).loadFileAsString(), "factory");
    EXPECT_EQ (folder.getChildFile (untouched).loadFileAsString(), "factory U87");
    // One file remains for each of the two slots.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2) << "no .orig or .bak left in the factory copy";
}

// --library takes the folder holding IRs_Halvorn too, by the renderer's rule;
// an IR whose channels differ from the slot's is imported with a note saying
// what will be heard, and one that matches gets none.
TEST (CabImport, TakesEitherLevelOfTheLibraryAndNotesAChannelMismatch)
{
    ScopedTempFolder temp;
    const auto library = makeLibrary (temp.get());
    const auto mono = writeSource (temp.get(), "mono.wav", clickAt (3, 64), 48000.0);
    // The channels carry clicks with different onsets, 3 and 5, so the file is a true stereo IR
    // and not one signal twice.
    juce::AudioBuffer<float> pair (2, 64);
    pair.copyFrom (0, 0, clickAt (3, 64), 0, 0, 64);
    pair.copyFrom (1, 0, clickAt (5, 64), 0, 0, 64);
    const auto stereo = writeSource (temp.get(), "stereo.wav", pair, 48000.0);

    struct Case
    {
        juce::File source;
        juce::StringArray slot;
        const char* file;
        const char* note; // empty: none
    };
    const Case cases[] { { mono, { "--mic", "1", "--model", "SM57", "--position", "cap", "--presence", "2" }, "57_grill_cap_pres_2.wav", "" },
                         { stereo, { "--mic", "2", "--model", "MD421", "--position", "edge", "--presence", "3" }, "MD421_grill_edge_pres_3.wav", "a stereo IR in a mono slot" },
                         { mono, { "--mic", "room", "--model", "NT5", "--room", "live", "--presence", "1" }, "NT5_stereo_live_room_pres_1.wav", "a mono IR in the stereo room pair's slot" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // This names the parent folder, while the message below has to name the library inside it.
        juce::StringArray arguments { "import", c.source.getFullPathName(), "--library", temp.get().getFullPathName() };
        arguments.addArray (c.slot);
        const auto outcome = run (arguments);
        ASSERT_EQ (outcome.status, 0) << outcome.errors;
        EXPECT_TRUE (outcome.output.startsWith ("imported " + juce::String (c.file) + " into " + library.getFullPathName()))
            << outcome.output;
        EXPECT_TRUE (library.getChildFile ("48000").getChildFile (c.file).existsAsFile());
        const juce::String note (c.note);
        // A note must appear exactly when the table gives one; the check after it compares the
        // wording.
        EXPECT_EQ (outcome.output.contains ("note: "), note.isNotEmpty()) << outcome.output;
        EXPECT_TRUE (outcome.output.contains (note)) << outcome.output;
    }

    // A new folder is one that holds IRs_Halvorn, where the renderer's --ir-root then looks.
    const auto fresh = temp.get().getChildFile ("mylib");
    // The folder itself has to exist already. The import adds IRs_Halvorn and the rate folders
    // inside it, whereas the missing folder further down is refused and not created.
    ASSERT_TRUE (fresh.createDirectory());
    const auto outcome = run ({ "import", mono.getFullPathName(), "--library", fresh.getFullPathName(), "--mic", "1", "--model",
                                "SM57", "--position", "cap", "--presence", "2" });
    ASSERT_EQ (outcome.status, 0) << outcome.errors;
    EXPECT_TRUE (fresh.getChildFile ("IRs_Halvorn/48000/57_grill_cap_pres_2.wav").existsAsFile());
    EXPECT_FALSE (fresh.getChildFile ("48000").exists());
    EXPECT_EQ (run ({ "import", mono.getFullPathName(), "--library", temp.get().getChildFile ("missing").getFullPathName(), "--mic",
                      "1", "--model", "SM57", "--position", "cap", "--presence", "2" })
                   .status,
               1)
        << "a folder that does not exist is a typing error, not a library to make";
}

// A library the user may not write (a system install's, owned by root) is
// refused before any file is read, with the folder named and the two ways on.
TEST (CabImport, ALibraryItCannotWriteIsRefusedFirstWithTheWaysOn)
{
    ScopedTempFolder temp;
    const auto library = makeLibrary (temp.get());
    const auto before = snapshot (library);
    // not-read.wav is never created. If the command opened the source before checking the library,
    // its error would name this file.
    const juce::StringArray arguments { "import", temp.get().getChildFile ("not-read.wav").getFullPathName(), "--library",
                                        library.getFullPathName(), "--mic", "1", "--model", "SM57", "--position", "cap", "--presence", "2" };

    Outcome outcome;
    // Permission bits do not stop root, so taking away write access works just for an ordinary
    // user, in the else branch. Root needs a child process that gives up its rights.
    if (::geteuid() == 0)
    {
        // Root may write anywhere: the command runs as nobody, who may read the
        // library (the folders are opened to others) but not write it.
        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);
        // After the fork the child writes to its own copy of memory, so the error text has to come
        // back through this pipe.
        int channel[2];
        ASSERT_EQ (::pipe (channel), 0);
        const auto child = ::fork();
        ASSERT_GE (child, 0);
        // The child has to leave through _exit. Returning from here would run the destructor of
        // `temp` in a second process and carry on with the remaining tests there.
        if (child == 0)
        {
            ::close (channel[0]);
            // The group goes first: once the user id is dropped, the process may no longer change
            // its group. Exit code 99 is none the command is expected to return, so a failure here
            // shows in the status check.
            if (::setgid (65534) != 0 || ::setuid (65534) != 0)
                ::_exit (99);
            juce::MemoryOutputStream out, err;
            const int status = runCabCommand (arguments, {}, out, err);
            const auto text = err.toString().toStdString();
            (void) ::write (channel[1], text.data(), text.size());
            ::_exit (status);
        }
        ::close (channel[1]);
        // The parent has closed its own write end by now; with it open, the read would never see
        // the end of the text and the loop would hang.
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read (channel[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) n);
        ::close (channel[0]);
        // Waiting comes after the pipe is drained, since a child blocked on a full pipe would
        // never exit.
        int status = 0;
        ::waitpid (child, &status, 0);
        outcome = { WIFEXITED (status) ? WEXITSTATUS (status) : -1, {}, juce::String (text) };
    }
    else
    {
        // 0555 lets the folder be listed and entered but not written. The mode is put back after
        // the run, so that the temporary folder can be cleaned up.
        ASSERT_EQ (::chmod (library.getFullPathName().toRawUTF8(), 0555), 0);
        outcome = run (arguments);
        ::chmod (library.getFullPathName().toRawUTF8(), 0755);
    }

    EXPECT_EQ (outcome.status, 1) << outcome.errors;
    EXPECT_TRUE (outcome.errors.contains ("cannot write into the IR library '" + library.getFullPathName() + "'")) << outcome.errors;
    // The expected path is asked of IrSearchPath, because this test does not redirect the user's
    // own IRs.
    EXPECT_TRUE (outcome.errors.contains ("without --library or --system, into '" + IrSearchPath::userOwnIRs().getFullPathName() + "'"))
        << outcome.errors;
    EXPECT_FALSE (outcome.errors.contains ("not-read.wav")) << "refused before the IR was read";
    EXPECT_TRUE (snapshot (library) == before);
}

// Each rate's file holds the same sound: a sine keeps its frequency and level, the
// length scales with the rate, and the file at the source's own rate is the source.
TEST (CabImport, WritesEveryRateAsFloatWithTheSoundKept)
{
    // The first two rates are also written ones, so they cover the unchanged copy as well as
    // conversion; 88200 matches no written rate, so there every file is resampled.
    for (const double sourceRate : { 48000.0, 44100.0, 88200.0 })
    {
        SCOPED_TRACE (sourceRate);
        // Each source rate gets a fresh folder, as a second import into the same slot would need
        // --replace.
        ScopedTempFolder temp;
        const TestSupport::ScopedOwnIRs own (temp.get());
        const auto& library = own.user;
        const double seconds = 0.25;
        const auto tone = sine (997.0, sourceRate, seconds, 0.5f);
        const auto source = writeSource (temp.get(), "tone.wav", tone, sourceRate);

        const auto outcome = run ({ "import", source.getFullPathName(), "--mic", "2", "--model", "SM7B", "--position", "edge",
                                    "--distance", "1_inch", "--presence", "3" },
                                  temp.get()); // the default library: the user's own IRs
        ASSERT_EQ (outcome.status, 0) << outcome.errors;

        for (int rate : rates)
        {
            SCOPED_TRACE (rate);
            const auto read = readWav (library.getChildFile (juce::String (rate)).getChildFile ("SM7B_1_inch_edge_pres_3.wav"));
            ASSERT_EQ (read.rate, (double) rate);
            EXPECT_EQ (read.bits, 32u);
            EXPECT_TRUE (read.isFloat);
            ASSERT_EQ (read.audio.getNumChannels(), 1);
            // One sample either way allows for rounding; 0.25 s is 24000 samples at 96000 Hz.
            EXPECT_NEAR (read.audio.getNumSamples(), seconds * rate, 1.0);

            if ((double) rate == sourceRate)
            {
                // At the source's own rate the samples must match exactly, with no tolerance. The
                // fatal check stops at the first difference and does not report thousands.
                for (int i = 0; i < tone.getNumSamples(); ++i)
                    ASSERT_EQ (read.audio.getSample (0, i), tone.getSample (0, i));
            }

            // Away from the ends, where resampling filters meet the file's edges.
            const int from = read.audio.getNumSamples() / 4, to = 3 * read.audio.getNumSamples() / 4;
            int crossings = 0;
            double sum = 0.0;
            for (int i = from; i < to; ++i)
            {
                // Adds 1 whenever two neighbouring samples differ in sign. Reading i + 1 stays
                // inside the buffer because `to` is at three quarters of it.
                crossings += (read.audio.getSample (0, i) < 0.0f) != (read.audio.getSample (0, i + 1) < 0.0f);
                sum += std::pow (read.audio.getSample (0, i), 2.0);
            }
            // A sine crosses zero twice in a period, so half the crossings over the time gives its
            // frequency. At 48000 Hz the window is 6000 samples, or 0.125 s, and 249 crossings
            // give 996 Hz. One crossing more or less shifts that by 4 Hz, within the 1 percent
            // margin.
            EXPECT_NEAR (crossings / 2.0 / ((to - from) / (double) rate), 997.0, 997.0 * 0.01);
            // The mean square of a sine is half its squared amplitude: 0.5 * 0.5 / 2 = 0.125. The
            // ratio to it is in decibels, so 0 means the level was kept, and 0.05 dB is about 1.2
            // percent in power.
            EXPECT_NEAR (10.0 * std::log10 (sum / (to - from) / 0.125), 0.0, 0.05) << "RMS of a 0.5 sine";
        }
    }
}

// The first import keeps its onset and becomes the reference; the second starts 210 samples
// earlier at the source and has to be moved onto it.
TEST (CabImport, AlignMovesTheOnsetToTheOtherSlots)
{
    ScopedTempFolder temp;
    const auto library = makeLibrary (temp.get());
    const juce::StringArray first { "--mic", "1", "--model", "SM57", "--position", "cap", "--presence", "2" };
    const juce::StringArray second { "--mic", "2", "--model", "C414", "--position", "cap", "--presence", "2" };

    // The order matters: --align reads the named slot from the library, so the SM57 file has to be
    // there before the C414 is imported.
    for (const auto& [sourceOnset, choices, align] : { std::tuple { 240, first, juce::String() }, std::tuple { 30, second, juce::String ("57_grill_cap_pres_2.wav") } })
    {
        const auto source = writeSource (temp.get(), "ir" + juce::String (sourceOnset) + ".wav", clickAt (sourceOnset, 2400), 48000.0);
        juce::StringArray arguments { "import", source.getFullPathName(), "--library", library.getFullPathName() };
        arguments.addArray (choices);
        if (align.isNotEmpty())
            arguments.addArray ({ "--align", align });
        const auto outcome = run (arguments);
        ASSERT_EQ (outcome.status, 0) << outcome.errors;
    }

    for (int rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto folder = library.getChildFile (juce::String (rate));
        const int reference = firstAboveTenthOfPeak (readWav (folder.getChildFile ("57_grill_cap_pres_2.wav")).audio);
        const int aligned = firstAboveTenthOfPeak (readWav (folder.getChildFile ("C414_grill_cap_pres_2.wav")).audio);
        // Sample 240 at 48000 Hz is 5 ms, so the onset is expected at 220.5 for 44100 Hz and at
        // 480 for 96000 Hz.
        EXPECT_NEAR (reference, 240.0 * rate / 48000.0, 4.0) << "the resampler's ringing may lead by a few samples";
        // No tolerance here: both onsets are measured the same way, and alignment has to be exact
        // to the sample at each rate, not just in time.
        EXPECT_EQ (aligned, reference);
    }
}

TEST (CabCommand, VersionIsThePackagesVersion)
{
    const auto o = run ({ "--version" });
    EXPECT_EQ (o.status, 0);
    // The whole line is compared, so it may hold nothing besides the program name and the version
    // the build defines.
    EXPECT_EQ (o.output, juce::String ("halvorn-cab ") + HALVORN_PROJECT_VERSION + "\n");
    EXPECT_EQ (o.errors, "");
}
