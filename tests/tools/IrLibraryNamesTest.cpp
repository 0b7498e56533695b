/*
 * Checks the names of the library at two levels. The catalogue tests compare irLibraryFileNames
 * and the choices behind it with ReachableIrNames, in memory. The command tests start the
 * generator executable as a child process, drain its output, wait for it to exit, and then compare
 * the exit code and the folders on disk with the same set of names.
 */
#include "tools/ReachableIrNames.h"
#include "tools/ScopedTempFolder.h"

#include "IrLibraryCatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace halvorn::tools;

namespace
{
// Takes files of any extension directly inside the folder, so a stray leftover also breaks a
// comparison with the expected set. A folder that does not exist gives an empty set.
std::set<std::string> wavFilesIn (const juce::File& folder)
{
    std::set<std::string> names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.insert (file.getFileName().toStdString());
    return names;
}

std::set<std::string> subfoldersOf (const juce::File& folder)
{
    std::set<std::string> names;
    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false, "*"))
        names.insert (child.getFileName().toStdString());
    return names;
}
} // namespace

TEST (IrLibraryCatalogue, NamesExactlyTheFilesTheEditorCanReach)
{
    const auto names = irLibraryFileNames();
    const std::set<std::string> unique (names.begin(), names.end());

    // A set drops duplicates silently, so the comparison of sets below could not notice a repeated
    // name. The sizes differ if there is one.
    EXPECT_EQ (unique.size(), names.size()) << "the catalogue lists a file twice";
    EXPECT_EQ (unique, ReachableIrNames::all());
}

// Ties the reference set to literal counts, since the other tests trust it: 58 x 10 = 580 close
// names and 4 x 10 = 40 rooms.
TEST (IrLibraryCatalogue, ReachableSetHasTheExpectedSize)
{
    // 3 dynamics x 3 distances x 4 positions, U87 4 near + 3 far, C414 12 near + 3 far,
    // each x 5 presences x 2 pedal states; 4 rooms x 5 x 2.
    EXPECT_EQ (ReachableIrNames::closeMicrophones().size(), (size_t) ((3 * 12 + 7 + 15) * 10));
    EXPECT_EQ (ReachableIrNames::rooms().size(), (size_t) 40);
}

// Literal names spelled out here, so a change made to both the catalogue and the reference set is
// still noticed.
TEST (IrLibraryCatalogue, HoldsTheDefaultAndExampleNames)
{
    const auto names = irLibraryFileNames();
    const std::set<std::string> unique (names.begin(), names.end());
    for (const auto* name : { "57_grill_edge_pres_2.wav", "U87_grill_cone_near_pres_3.wav", "MD421_TS_2_inch_cone_far_pres_5.wav",
                              "C414_1_inch_cap_pres_4.wav", "NT5_stereo_live_room_pres_1.wav",
                              "NT5_TS_stereo_dead_room_pres_2.wav", "U87_TS_room_2_pres_3.wav" })
        EXPECT_EQ (unique.count (name), 1u) << name;
}

TEST (IrLibraryCatalogue, ChoicesCarryTheirChannelLayout)
{
    for (const auto& choice : irLibraryCatalogue())
    {
        const auto name = irFileName (choice);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ (choice.isStereo(), name.rfind ("NT5_", 0) == 0) << name;
        EXPECT_EQ (choice.isRoom(), name.find ("room") != std::string::npos) << name;
    }
}

//==============================================================================
TEST (IrGenCommand, WritesEveryReachableNameForEachOfTheThreeRates)
{
    ScopedTempFolder temp;
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { HALVORN_IRGEN_PATH, temp.get().getFullPathName() }));
    // Reads until the child closes its output, and so comes before the wait: a child blocked on a
    // full pipe would never exit. The exit code is read once the process has finished.
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;
    // 620 names at 3 rates make 1860 files.
    EXPECT_TRUE (output.contains ("1860 IR files")) << output;

    const auto library = temp.get().getChildFile ("IRs_Halvorn");
    EXPECT_EQ (subfoldersOf (library), (std::set<std::string> { "44100", "48000", "96000" }));

    const auto expected = ReachableIrNames::all();
    for (const auto* rate : { "44100", "48000", "96000" })
        EXPECT_EQ (wavFilesIn (library.getChildFile (rate)), expected) << rate;
}

TEST (IrGenCommand, WritesOnlyTheRequestedRate)
{
    ScopedTempFolder temp;
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { HALVORN_IRGEN_PATH, temp.get().getFullPathName(), "--rate", "44100" }));
    generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u);

    const auto library = temp.get().getChildFile ("IRs_Halvorn");
    // Equality of the whole set, so a folder for another rate fails the test even if it is empty.
    EXPECT_EQ (subfoldersOf (library), (std::set<std::string> { "44100" }));
    EXPECT_EQ (wavFilesIn (library.getChildFile ("44100")).size(), ReachableIrNames::all().size());
}

TEST (IrGenCommand, RefusesAMissingFolderOrAnUnsupportedRate)
{
    ScopedTempFolder temp;
    // The first command line gives no output folder at all; the second gives a usable folder but a
    // rate outside the three. Both must end with exit code 2.
    for (const auto& arguments : { juce::StringArray { HALVORN_IRGEN_PATH },
                                   juce::StringArray { HALVORN_IRGEN_PATH, temp.get().getFullPathName(), "--rate", "22050" } })
    {
        juce::ChildProcess generator;
        ASSERT_TRUE (generator.start (arguments));
        generator.readAllProcessOutput();
        ASSERT_TRUE (generator.waitForProcessToFinish (10000));
        EXPECT_EQ (generator.getExitCode(), 2u) << arguments.joinIntoString (" ");
    }
    // Only the second command was given this folder. It must be refused before anything is created
    // there, not after a partial library has been written.
    EXPECT_FALSE (temp.get().getChildFile ("IRs_Halvorn").exists());
}
