// Every test program starts here, so that no test reads or writes the
// machine's own-IRs folders: each process (and every program a test starts
// from it) gets folders of its own, removed at the end, unless the caller
// named some. The user's data folder is always its own: halvorn-cab moves
// earlier imports out of the user install's factory copy there.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#if ! JUCE_WINDOWS
#include <unistd.h>
#endif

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
    // The platform's user data folder: XDG_DATA_HOME on Linux, LOCALAPPDATA on Windows.
#if JUCE_WINDOWS
    const char* const userData = "LOCALAPPDATA";
#else
    const char* const userData = "XDG_DATA_HOME";
#endif
    TestSupport::setEnvironment (userData, folder.getChildFile ("data").getFullPathName());
    const bool named = std::getenv ("HALVORN_USER_IRS") != nullptr || std::getenv ("HALVORN_SYSTEM_IRS") != nullptr;
    if (! named)
    {
        TestSupport::setEnvironment ("HALVORN_USER_IRS", folder.getChildFile ("user").getFullPathName());
        TestSupport::setEnvironment ("HALVORN_SYSTEM_IRS", folder.getChildFile ("system").getFullPathName());
    }

    ::testing::InitGoogleTest (&argc, argv);
    const int status = RUN_ALL_TESTS();
    folder.deleteRecursively();
    return status;
}
