#include "ir_library/IrLibraryLocation.h"
#include "ir_library/IrSearchPath.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct TempFolder
    {
        TempFolder() : folder (TestSupport::createUniqueTempFolder ("halvorn-search-path-test")) {}
        ~TempFolder() { folder.deleteRecursively(); }
        juce::File folder;
    };
} // namespace

// The one rule the renderer's --ir-root and halvorn-cab's --library share.
TEST (IrLibraryLocation, AFolderIsTheLibraryOrHoldsIt)
{
    TempFolder temp;
    const auto& t = temp.folder;
    ASSERT_TRUE (t.getChildFile ("rates/96000").createDirectory());
    ASSERT_TRUE (t.getChildFile ("holder/IRs_Halvorn/48000").createDirectory());
    ASSERT_TRUE (t.getChildFile ("empty").createDirectory());

    struct Case
    {
        const char* given;
        const char* library;
    };
    for (const auto& c : { Case { "IRs_Halvorn", "IRs_Halvorn" },            // named so, even before it exists
                           Case { "holder/IRs_Halvorn", "holder/IRs_Halvorn" },
                           Case { "rates", "rates" },                        // holds a rate folder
                           Case { "holder", "holder/IRs_Halvorn" },
                           Case { "empty", "empty/IRs_Halvorn" },            // a new folder: halvorn-cab makes IRs_Halvorn
                           Case { "missing", "missing/IRs_Halvorn" } })
        EXPECT_EQ (IrLibraryLocation::libraryFrom (t.getChildFile (c.given)), t.getChildFile (c.library)) << c.given;
}

TEST (IrSearchPath, OwnIrsFollowTheEnvironmentAndTheDataFolder)
{
    {
        const TestSupport::ScopedEnvironment user ("HALVORN_USER_IRS", "/srv/mine");
        const TestSupport::ScopedEnvironment system ("HALVORN_SYSTEM_IRS", "/srv/shared");
        EXPECT_EQ (IrSearchPath::userOwnIRs(), juce::File ("/srv/mine"));
        EXPECT_EQ (IrSearchPath::systemOwnIRs(), juce::File ("/srv/shared"));
    }

    const TestSupport::ScopedEnvironment noUser ("HALVORN_USER_IRS", "");
    const TestSupport::ScopedEnvironment noSystem ("HALVORN_SYSTEM_IRS", "");
    EXPECT_EQ (IrSearchPath::systemOwnIRs(), juce::File ("/var/lib/halvorn/own-IRs"));
    {
        const TestSupport::ScopedEnvironment data ("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ (IrSearchPath::userOwnIRs(), juce::File ("/srv/data/halvorn/own-IRs"));
        EXPECT_EQ (IrSearchPath::userInstallFactoryCopy(), juce::File ("/srv/data/halvorn/IRs_Halvorn"));
    }
    for (const auto* ignored : { "", "relative/data" })
    {
        const TestSupport::ScopedEnvironment data ("XDG_DATA_HOME", ignored);
        EXPECT_EQ (IrSearchPath::userOwnIRs(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/halvorn/own-IRs"))
            << ignored;
    }
}

TEST (IrSearchPath, OwnIrsComeBeforeTheFactoryAndANamedLibraryIsReadAlone)
{
    const TestSupport::ScopedEnvironment user ("HALVORN_USER_IRS", "/srv/mine");
    const TestSupport::ScopedEnvironment system ("HALVORN_SYSTEM_IRS", "/srv/shared");
    const juce::File factory ("/opt/cab/IRs_Halvorn");

    const auto standard = IrSearchPath::standard (factory).candidatesFor ("48000/", "57_grill_cap_pres_2.wav");
    const std::vector<juce::File> expected { juce::File ("/srv/mine/48000/57_grill_cap_pres_2.wav"),
                                             juce::File ("/srv/shared/48000/57_grill_cap_pres_2.wav"),
                                             juce::File ("/opt/cab/IRs_Halvorn/48000/57_grill_cap_pres_2.wav") };
    EXPECT_EQ (standard, expected);
    EXPECT_EQ (IrSearchPath::only (factory).candidatesFor ("48000/", "57_grill_cap_pres_2.wav"),
               std::vector<juce::File> { expected.back() });
}
