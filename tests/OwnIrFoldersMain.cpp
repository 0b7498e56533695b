// Every test program starts here, so that no test reads or writes the
// machine's own-IRs folders: each process (and every program a test starts
// from it) gets folders of its own, removed at the end, unless the caller
// named some. The user's data folder is always its own: halvorn-cab moves
// earlier imports out of the user install's factory copy there.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
    juce::File ownFoldersOfThisProcess()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("halvorn-test-own-IRs-" + juce::String (juce::SystemStats::getEnvironmentVariable ("USER", "u"))
                           + "-" + juce::String ((juce::int64)::getpid()));
    }
}

int main (int argc, char** argv)
{
    const auto folder = ownFoldersOfThisProcess();
    ::setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    const bool named = std::getenv ("HALVORN_USER_IRS") != nullptr || std::getenv ("HALVORN_SYSTEM_IRS") != nullptr;
    if (! named)
    {
        ::setenv ("HALVORN_USER_IRS", folder.getChildFile ("user").getFullPathName().toRawUTF8(), 1);
        ::setenv ("HALVORN_SYSTEM_IRS", folder.getChildFile ("system").getFullPathName().toRawUTF8(), 1);
    }

    ::testing::InitGoogleTest (&argc, argv);
    const int status = RUN_ALL_TESTS();
    folder.deleteRecursively();
    return status;
}
