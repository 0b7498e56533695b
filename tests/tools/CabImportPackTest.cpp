/*
 * Runs the import-pack command in process and judges it by exit status, messages and the files
 * left on disk. Each test builds a throwaway library, writes WAV files and a CSV map beside it,
 * then calls the command through run(). The source clicks differ in onset and level, so what lands
 * in a slot can be traced back to its map line, and readSlot() with firstAboveTenthOfPeak()
 * measures it. Fixtures have to be complete before the command runs, since a snapshot of the
 * library taken just before it is the yardstick for "nothing written".
 */
#include "tools/CabTestLibrary.h"
#include "tools/ScopedTempFolder.h"

#include "CabCommand.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halvorn::cab;

namespace
{
struct Outcome
{
    int status;
    juce::String output, errors;
};

Outcome run (const juce::StringArray& arguments)
{
    juce::MemoryOutputStream out, err;
    // The executable folder stays empty here, so a test that needs a library has to name it with
    // --library.
    const int status = runCabCommand (arguments, juce::File(), out, err);
    return { status, out.toString(), err.toString() };
}

/** A decaying click whose onset sits at `onset`: a different IR for every line. */
juce::AudioBuffer<float> click (int onset, float level)
{
    juce::AudioBuffer<float> b (1, 2400);
    b.clear();
    // The first sample is the peak and equals `level`; each later one is 0.6 of the one before, so
    // 0.8 runs on to 0.48 and 0.288. `onset` + 7 must stay below the buffer's 2400 samples.
    for (int i = 0; i < 8; ++i)
        b.setSample (0, onset + i, level * std::pow (0.6f, (float) i));
    return b;
}

// The threshold follows the buffer's own peak, so clicks of different levels give comparable
// onsets.
int firstAboveTenthOfPeak (const juce::AudioBuffer<float>& b)
{
    const float peak = b.getMagnitude (0, 0, b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) >= 0.1f * peak)
            return i;
    return -1;
}

juce::AudioBuffer<float> readSlot (const juce::File& library, int rate, const juce::String& name)
{
    const auto file = library.getChildFile (juce::String (rate)).getChildFile (name);
    if (! file.existsAsFile())
    {
        // A function that returns a value cannot use gtest's fatal assertions, so the failure is
        // recorded and a one-sample buffer returned, which callers can still measure.
        ADD_FAILURE() << file.getFullPathName() << " was not written";
        return juce::AudioBuffer<float> (1, 1);
    }
    double fileRate = 0.0;
    auto audio = TestSupport::readWav (file, fileRate);
    EXPECT_EQ (fileRate, (double) rate) << name;
    return audio;
}
} // namespace

// Paths from the map's folder (quoted, with a comma), columns in any order, a room
// microphone, the tube screamer, blank lines; --replace and --align act on every line.
TEST (CabImportPack, ImportsEveryLineIntoItsSlot)
{
    ScopedTempFolder temp;
    const auto library = CabTestLibrary::make (temp.get());
    const auto pack = temp.get().getChildFile ("pack");
    ASSERT_TRUE (pack.getChildFile ("close").createDirectory());
    ASSERT_TRUE (TestSupport::writeWav (pack.getChildFile ("close/57, cap.wav"), click (100, 0.8f), 48000.0));
    ASSERT_TRUE (TestSupport::writeWav (pack.getChildFile ("414.wav"), click (300, 0.5f), 48000.0));
    // This source lies outside the pack's folder and has another sample rate, so its map line
    // needs an absolute path and its 48000 Hz slot a resampled file.
    ASSERT_TRUE (TestSupport::writeWav (temp.get().getChildFile ("room.wav"), click (700, 0.3f), 44100.0));

    // The slot to align to, and a file the pack replaces.
    for (int rate : CabTestLibrary::rates)
    {
        const auto folder = library.getChildFile (juce::String (rate));
        // Dividing the rate by 480 puts the onset at about the same moment in each file: sample
        // 100 at 48000 Hz, 200 at 96000 Hz, and 91 at 44100 Hz, where the division drops the
        // fraction.
        ASSERT_TRUE (TestSupport::writeWav (folder.getChildFile ("U87_grill_cap_pres_1.wav"), click (rate / 480, 0.5f), rate));
        ASSERT_TRUE (folder.getChildFile ("C414_TS_2_inch_cone_far_pres_4.wav").replaceWithText ("old"));
    }

    const auto map = pack.getChildFile ("map.csv");
    // Empty cells leave a choice out. The SM57 line gives no distance and still lands in a grill
    // slot, and the room line leaves position and distance empty because its slot name has
    // neither.
    ASSERT_TRUE (map.replaceWithText ("mic,model,position,distance,presence,ts,room,file\n"
                                      "1,SM57,cap,,2,,,\"close/57, cap.wav\"\n"
                                      "\n"
                                      "2,C414,cone_far,2_inch,4,yes,,414.wav\n"
                                      "room,NT5,,,3,,dead,"
                                      + temp.get().getChildFile ("room.wav").getFullPathName() + "\n"));

    const auto outcome = run ({ "import-pack", map.getFullPathName(), "--library", library.getFullPathName(), "--replace",
                                "--align", "U87_grill_cap_pres_1.wav" });
    ASSERT_EQ (outcome.status, 0) << outcome.errors;
    EXPECT_TRUE (outcome.output.contains ("imported 3 IRs")) << outcome.output;

    const juce::StringArray written { "57_grill_cap_pres_2.wav", "C414_TS_2_inch_cone_far_pres_4.wav", "NT5_stereo_dead_room_pres_3.wav" };
    for (int rate : CabTestLibrary::rates)
    {
        SCOPED_TRACE (rate);
        // The reference is measured anew at each rate, because its onset in samples differs from
        // rate to rate. No map line names this slot, so it still holds the click written above.
        const int reference = firstAboveTenthOfPeak (readSlot (library, rate, "U87_grill_cap_pres_1.wav"));
        for (const auto& name : written)
            EXPECT_EQ (firstAboveTenthOfPeak (readSlot (library, rate, name)), reference) << name;
        EXPECT_EQ (library.getChildFile ("history/" + juce::String (rate) + "/C414_TS_2_inch_cone_far_pres_4.wav.1").loadFileAsString(), "old");
    }
    // Each slot holds its own line's IR: the levels tell them apart.
    const float levels[] { 0.8f, 0.5f, 0.3f };
    for (int i = 0; i < written.size(); ++i)
    {
        const auto ir = readSlot (library, 48000, written[i]);
        // `levels` follows the order of `written`. The 5 percent margin leaves room for resampling
        // and keeps the levels apart: 0.3 may read 0.285 to 0.315, far from 0.5.
        EXPECT_NEAR (ir.getMagnitude (0, 0, ir.getNumSamples()), levels[i], 0.05f * levels[i]) << written[i];
    }
}

// A map with bad lines writes nothing, not even its good lines, and names every bad line.
TEST (CabImportPack, ReportsEveryBadLineAndWritesNothing)
{
    ScopedTempFolder temp;
    const auto library = CabTestLibrary::make (temp.get());
    // One rate holding a file is enough to make the MD421 line below a bad one, as the command
    // runs without --replace.
    ASSERT_TRUE (library.getChildFile ("44100/MD421_grill_edge_pres_1.wav").replaceWithText ("the user's own file"));
    ASSERT_TRUE (TestSupport::writeWav (temp.get().getChildFile ("good.wav"), click (10, 0.5f), 48000.0));
    ASSERT_TRUE (temp.get().getChildFile ("notes.wav").replaceWithText ("not audio"));

    struct Line
    {
        const char* text;
        const char* says;
    };
    // Cells follow the header order set below. The fourth row clashes with the first although it
    // is spelled differently: "57" means SM57, an empty distance means grill, and the microphone
    // number is not part of the file name.
    const Line lines[] {
        { "good.wav,1,SM57,cap,,2,,", nullptr },
        { "missing.wav,1,SM57,edge,,2,,", "no such file" },
        { "good.wav,1,SM57,,1_foot,2,,", "up to 2 inch" },
        { "good.wav,2,57,cap,grill,2,,", "57_grill_cap_pres_2.wav is already given on line 2" },
        { "good.wav,1,MD421,edge,,1,,", "already exists" },
        { "good.wav,1,C414,cap,,2,maybe,", "ts is 'maybe'" },
        { "notes.wav,1,C414,edge,,2,,", "not an audio file" },
        { "good.wav,1,C414,cone_near,,2", "6 cells, the header has 8" },
        { ",1,C414,cone_far,,2,,", "no file given" },
        { "good.wav,room,U87,,,2,,live", "--room 1" },
    };
    juce::String text ("file,mic,model,position,distance,presence,ts,room\n");
    for (const auto& line : lines)
        text << line.text << "\n";
    const auto map = temp.get().getChildFile ("map.csv");
    ASSERT_TRUE (map.replaceWithText (text));

    const auto before = CabTestLibrary::snapshot (library);
    const auto outcome = run ({ "import-pack", map.getFullPathName(), "--library", library.getFullPathName() });
    EXPECT_EQ (outcome.status, 1);
    EXPECT_TRUE (CabTestLibrary::snapshot (library) == before);

    juce::StringArray reported;
    reported.addLines (outcome.errors.trimEnd());
    int bad = 0;
    for (int i = 0; i < (int) std::size (lines); ++i)
    {
        const auto prefix = "halvorn-cab: map.csv line " + juce::String (i + 2) + ": ";
        const auto found = std::find_if (reported.begin(), reported.end(), [&] (const juce::String& r)
        { return r.startsWith (prefix); });
        if (lines[i].says == nullptr)
        {
            EXPECT_EQ (found, reported.end()) << "line " << i + 2 << " is good:\n"
                                              << outcome.errors;
            continue;
        }
        ++bad;
        // This has to be fatal, since `found` is dereferenced next.
        ASSERT_NE (found, reported.end()) << "line " << i + 2 << " is not reported:\n"
                                          << outcome.errors;
        EXPECT_TRUE (found->contains (lines[i].says)) << *found;
    }
    // Nine of the ten rows are bad, so ten lines are expected: one for each of them and the
    // summary, which must come last.
    EXPECT_EQ (reported.size(), bad + 1) << "one line per problem and a summary:\n"
                                         << outcome.errors;
    EXPECT_TRUE (reported[reported.size() - 1].contains ("nothing was imported")) << outcome.errors;
}

TEST (CabImportPack, RefusesMapsItCannotRead)
{
    ScopedTempFolder temp;
    const auto library = CabTestLibrary::make (temp.get());
    struct Case
    {
        // A null `contents` means the file is never created.
        const char* name;
        const char* contents;
        int status;
        const char* says;
    };
    const Case cases[] {
        { "missing.csv", nullptr, 1, "no such file" },
        { "empty.csv", "\n\n", 1, "is empty" },
        { "header-only.csv", "file,mic,model,presence\n", 1, "names no IR" },
        { "no-presence.csv", "file,mic,model\nx.wav,1,SM57\n", 1, "line 1: the column 'presence' is missing" },
        { "unknown-column.csv", "file,mic,model,presence,angle\nx.wav,1,SM57,2,30\n", 1, "line 1: unknown column 'angle'" },
        { "twice.csv", "\nfile,mic,model,presence,Mic\nx.wav,1,SM57,2,2\n", 1, "line 2: the column 'mic' is given twice" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto map = temp.get().getChildFile (c.name);
        if (c.contents != nullptr)
        {
            ASSERT_TRUE (map.replaceWithText (c.contents));
        }
        const auto outcome = run ({ "import-pack", map.getFullPathName(), "--library", library.getFullPathName() });
        EXPECT_EQ (outcome.status, c.status);
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
    }

    // The command line itself.
    EXPECT_EQ (run ({ "import-pack" }).status, 2);
    // With a pack the microphone comes from the map, so --mic is a usage error, status 2.
    EXPECT_EQ (run ({ "import-pack", "a.csv", "--mic", "1" }).status, 2);
    // The line itself is well formed and fails on what is found on disk, hence 1 and not 2.
    EXPECT_EQ (run ({ "import-pack", "a.csv", "--library", temp.get().getChildFile ("nowhere").getFullPathName() }).status, 1);
}
