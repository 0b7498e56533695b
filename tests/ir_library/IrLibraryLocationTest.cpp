#include "TestSupport.h"

#include "ir_library/IrLibraryLocation.h"

#include <gtest/gtest.h>

// Where the library is looked for, on every system it is built for (the
// loader's dladdr and /proc/self/exe on Linux, the module's file name on
// Windows), in a folder named in several scripts.
namespace
{
    const juce::String userFolderName = juce::CharPointer_UTF8 ("Kabinett \xc3\x86r\xc3\xb8 \xe9\x9f\xbf \xd0\xba\xd0\xb0\xd0\xb1");
}

TEST (IrLibraryLocation, TheOwnFolderIsTheFolderOfTheRunningProgram)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    EXPECT_EQ (IrLibraryLocation::ownFolder(), IrLibraryLocation::resolved (program).getParentDirectory());
    EXPECT_TRUE (IrLibraryLocation::ownFolder().getChildFile (program.getFileName()).existsAsFile());
}

TEST (IrLibraryLocation, ResolvingAPathWithDotsNamesTheSameFolder)
{
    const auto root = TestSupport::createUniqueTempFolder ("halvorn-location");
    const auto folder = root.getChildFile (userFolderName);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory().wasOk());

    const juce::File spelled (folder.getFullPathName() + juce::File::getSeparatorString() + "sub"
                              + juce::File::getSeparatorString() + "..");
    EXPECT_EQ (IrLibraryLocation::resolved (spelled), IrLibraryLocation::resolved (folder));
    EXPECT_TRUE (IrLibraryLocation::resolved (folder).getFullPathName().endsWith (userFolderName));
    // A path that does not exist comes back as it is.
    EXPECT_EQ (IrLibraryLocation::resolved (folder.getChildFile ("absent")), folder.getChildFile ("absent"));
    root.deleteRecursively();
}

TEST (IrLibraryLocation, EitherLevelNamesTheSameLibraryInAFolderOfAnyName)
{
    const auto root = TestSupport::createUniqueTempFolder ("halvorn-location");
    const auto holder = root.getChildFile (userFolderName);
    const auto library = holder.getChildFile ("IRs_Halvorn");
    ASSERT_TRUE (library.createDirectory().wasOk());

    EXPECT_EQ (IrLibraryLocation::libraryFrom (holder), library);
    EXPECT_EQ (IrLibraryLocation::libraryFrom (library), library);
    root.deleteRecursively();
}
