/*
 * Pins down where impulse responses are looked for: which folder counts as the library, where a
 * user's and a machine's own files lie, and in what order the candidate paths for one file come
 * out. The tests steer the code through environment variables and, on Windows, a registry value.
 * Many compare paths that need not exist; where the disk decides, a TempFolder provides the
 * folders. Some tests are built only on Windows and others only elsewhere, so a change to the
 * search order has to be checked on both.
 */
#include "ir_library/IrLibraryLocation.h"
#include "ir_library/IrSearchPath.h"
#include "ir_library/IrSearchPathDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#endif

namespace
{
    // Deletes its folder at the end of the scope, also when a failed ASSERT or a skip leaves the
    // test early. Don't copy it: the copy's destructor would delete the folder still in use.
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
    // createDirectory also makes the missing parents, so "rates" comes into being with a rate
    // folder as its only content.
    ASSERT_TRUE (t.getChildFile ("rates/96000").createDirectory());
    ASSERT_TRUE (t.getChildFile ("holder/IRs_Halvorn/48000").createDirectory());
    ASSERT_TRUE (t.getChildFile ("empty").createDirectory());

    // Both paths are relative to the temporary folder.
    struct Case
    {
        const char* given;
        const char* library;
    };
    // Unless the given folder bears the library's name or holds a rate folder, the answer is its
    // child IRs_Halvorn, whether or not that child exists.
    for (const auto& c : { Case { "IRs_Halvorn", "IRs_Halvorn" },            // named so, even before it exists
                           Case { "holder/IRs_Halvorn", "holder/IRs_Halvorn" },
                           Case { "rates", "rates" },                        // holds a rate folder
                           Case { "holder", "holder/IRs_Halvorn" },
                           Case { "empty", "empty/IRs_Halvorn" },            // a new folder: halvorn-cab makes IRs_Halvorn
                           Case { "missing", "missing/IRs_Halvorn" } })
        EXPECT_EQ (IrLibraryLocation::libraryFrom (t.getChildFile (c.given)), t.getChildFile (c.library)) << c.given;
}

#if ! JUCE_WINDOWS
// Goes down the order of precedence: the HALVORN_ variables win and are taken as they are, with no
// subfolder added; then XDG_DATA_HOME with halvorn/own-IRs below it; then .local/share in the home
// folder. The system folder has a fixed path as its fallback.
TEST (IrSearchPath, OwnIrsFollowTheEnvironmentAndTheDataFolder)
{
    {
        const TestSupport::ScopedEnvironment user ("HALVORN_USER_IRS", "/srv/mine");
        const TestSupport::ScopedEnvironment system ("HALVORN_SYSTEM_IRS", "/srv/shared");
        EXPECT_EQ (IrSearchPath::userOwnIRs(), juce::File ("/srv/mine"));
        EXPECT_EQ (IrSearchPath::systemOwnIRs(), juce::File ("/srv/shared"));
    }

    // An empty value must count as not set. Blanking both also keeps settings of the machine
    // running the tests out of the results below. The objects need names, since an unnamed
    // temporary would be destroyed at the end of its statement.
    const TestSupport::ScopedEnvironment noUser ("HALVORN_USER_IRS", "");
    const TestSupport::ScopedEnvironment noSystem ("HALVORN_SYSTEM_IRS", "");
    EXPECT_EQ (IrSearchPath::systemOwnIRs(), juce::File ("/var/lib/halvorn/own-IRs"));
    {
        const TestSupport::ScopedEnvironment data ("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ (IrSearchPath::userOwnIRs(), juce::File ("/srv/data/halvorn/own-IRs"));
        EXPECT_EQ (IrSearchPath::userInstallFactoryCopy(), juce::File ("/srv/data/halvorn/IRs_Halvorn"));
    }
    // A relative path would depend on the working directory, so it is passed over just like an
    // empty value, as the XDG convention demands.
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

    // The rate part brings its own slash and goes between root and file name: /srv/mine, 48000/
    // and the name give the first path. The test creates none of these folders, yet all three
    // paths are listed.
    const auto standard = IrSearchPath::standard (factory).candidatesFor ("48000/", "57_grill_cap_pres_2.wav");
    const std::vector<juce::File> expected { juce::File ("/srv/mine/48000/57_grill_cap_pres_2.wav"),
                                             juce::File ("/srv/shared/48000/57_grill_cap_pres_2.wav"),
                                             juce::File ("/opt/cab/IRs_Halvorn/48000/57_grill_cap_pres_2.wav") };
    // Comparing whole vectors checks the order and the number of entries, so neither a swapped nor
    // an extra place gets through.
    EXPECT_EQ (standard, expected);
    // Both variables are still set here, so this shows that a library named explicitly shuts out
    // the own folders. The last expected entry is the factory path.
    EXPECT_EQ (IrSearchPath::only (factory).candidatesFor ("48000/", "57_grill_cap_pres_2.wav"),
               std::vector<juce::File> { expected.back() });
}
#endif

// The factory library is the first place in the platform's order that holds
// one; with none, the place beside the binary, so that messages name it.
TEST (IrSearchPath, TheFactoryIsTheFirstPlaceThatHoldsALibrary)
{
    TempFolder temp;
    const std::vector<juce::File> places { temp.folder.getChildFile ("beside/IRs_Halvorn"),
                                           temp.folder.getChildFile ("recorded/IRs_Halvorn"),
                                           temp.folder.getChildFile ("fallback/IRs_Halvorn") };
    // Holds the indices of the places to create and the index of the one that must be chosen.
    struct Case
    {
        std::vector<int> existing;
        int chosen;
    };
    // With places 1 and 2 present the answer is 1, the earlier one; with 0 and 2 the gap does not
    // matter. With none present it is 0, the fallback.
    for (const auto& c : { Case { {}, 0 }, Case { { 0, 1, 2 }, 0 }, Case { { 1, 2 }, 1 }, Case { { 2 }, 2 }, Case { { 0, 2 }, 0 } })
    {
        // Clears what the previous case created. deleteRecursively also returns true for a folder
        // that does not exist, which the first round relies on.
        for (const auto& place : places)
            ASSERT_TRUE (place.deleteRecursively());
        for (const int i : c.existing)
            ASSERT_TRUE (places[(size_t) i].createDirectory());
        EXPECT_EQ (IrSearchPath::firstExisting (places), places[(size_t) c.chosen]) << c.chosen;
    }
    // An empty list has no first place to fall back on, so the result is an empty File.
    EXPECT_EQ (IrSearchPath::firstExisting ({}), juce::File());
}

TEST (IrSearchPath, TheFactoryIsLookedForBesideTheBinaryFirst)
{
    const auto candidates = IrSearchPathDefaults::factoryCandidates();
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE (candidates.empty());
    EXPECT_EQ (candidates.front(), IrLibraryLocation::ownFolder().getChildFile ("IRs_Halvorn"));
#if JUCE_WINDOWS
    // Symbolic links need rights a normal user lacks: after the binary's own
    // folder come the folder the installer recorded, then where it installs.
    TempFolder temp;
    // A name outside ASCII makes a lossy text conversion on the way show up as a different path.
    const auto programs = temp.folder.getChildFile (juce::CharPointer_UTF8 ("Programme \xe9\x9f\xbf"));
    const TestSupport::ScopedEnvironment programFiles ("PROGRAMFILES", programs.getFullPathName());
    const auto installed = programs.getChildFile ("Halvorn").getChildFile ("IRs_Halvorn");

    HKEY key = nullptr;
    const auto* keyName = L"Software\\Halvorn";
    // The literal is split because a hex escape takes in every hex digit that follows: the b of
    // "bin" would otherwise become part of \xa4.
    const auto recorded = temp.folder.getChildFile (juce::CharPointer_UTF8 ("K\xc3\xa4"
                                                                            "bin\xc3\xa9tt"))
                              .getChildFile ("IRs_Halvorn");
    // Writing here usually takes administrator rights, hence the skip. KEY_WOW64_64KEY selects the
    // 64-bit view of the registry even in a 32-bit process.
    if (RegCreateKeyExW (HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
    {
        GTEST_SKIP() << "no right to write HKEY_LOCAL_MACHINE here";
    }
    RegDeleteValueW (key, L"IrLibrary");
    // With no recorded value the list shrinks to two entries; there must be no empty path in the
    // middle.
    EXPECT_EQ (IrSearchPathDefaults::factoryCandidates(), (std::vector<juce::File> { candidates.front(), installed }));

    // Kept in a variable because the pointer from toWideCharPointer is valid only as long as the
    // string lives.
    const juce::String path = recorded.getFullPathName();
    // REG_SZ data is measured in bytes and includes the closing null: a path of 10 characters
    // needs (10 + 1) * 2 = 22.
    const auto bytes = (DWORD) ((std::wcslen (path.toWideCharPointer()) + 1) * sizeof (wchar_t));
    ASSERT_EQ (RegSetValueExW (key, L"IrLibrary", 0, REG_SZ, reinterpret_cast<const BYTE*> (path.toWideCharPointer()), bytes),
               ERROR_SUCCESS);
    // The recorded folder has not been created yet, so candidates are listed whether or not they
    // exist; choosing among them comes later.
    EXPECT_EQ (IrSearchPathDefaults::factoryCandidates(), (std::vector<juce::File> { candidates.front(), recorded, installed }));
    ASSERT_TRUE (recorded.createDirectory());
    // A library may really lie beside the test binary, and then it wins. Otherwise the recorded
    // folder does, as it was just created and comes before the install folder.
    EXPECT_EQ (IrSearchPath::factoryLibrary(), candidates.front().isDirectory() ? candidates.front() : recorded);
    RegDeleteValueW (key, L"IrLibrary");
    RegCloseKey (key);
#else
    // An install links each binary's IRs_Halvorn to the one library.
    EXPECT_EQ (candidates.size(), 1u);
#endif
}

#if JUCE_WINDOWS
// Large data stays out of the roaming profile; the shared folder is the
// machine's, written only with --system.
TEST (IrSearchPath, OwnIrsAreInTheLocalAndTheSharedDataFolders)
{
    TempFolder temp;
    const auto local = temp.folder.getChildFile (juce::CharPointer_UTF8 ("\xd0\x9b\xd0\xbe\xd0\xba\xd0\xb0\xd0\xbb"));
    const auto shared = temp.folder.getChildFile ("ProgramData");
    // Blanks the overrides, so that the two data folders set below decide.
    const TestSupport::ScopedEnvironment noUser ("HALVORN_USER_IRS", "");
    const TestSupport::ScopedEnvironment noSystem ("HALVORN_SYSTEM_IRS", "");
    const TestSupport::ScopedEnvironment localData ("LOCALAPPDATA", local.getFullPathName());
    const TestSupport::ScopedEnvironment sharedData ("PROGRAMDATA", shared.getFullPathName());
    EXPECT_EQ (IrSearchPath::userOwnIRs(), local.getChildFile ("Halvorn").getChildFile ("own-IRs"));
    EXPECT_EQ (IrSearchPath::systemOwnIRs(), shared.getChildFile ("Halvorn").getChildFile ("own-IRs"));

    const auto mine = temp.folder.getChildFile ("mine");
    // Sets the same variable as noUser, later in the same scope, so from here on the user's folder
    // is "mine". The system override stays blank, which is why the second expected path still lies
    // under PROGRAMDATA.
    const TestSupport::ScopedEnvironment user ("HALVORN_USER_IRS", mine.getFullPathName());
    const auto factory = temp.folder.getChildFile ("IRs_Halvorn");
    const auto standard = IrSearchPath::standard (factory).candidatesFor ("48000/", "57_grill_cap_pres_2.wav");
    const std::vector<juce::File> expected { mine.getChildFile ("48000/57_grill_cap_pres_2.wav"),
                                             shared.getChildFile ("Halvorn/own-IRs/48000/57_grill_cap_pres_2.wav"),
                                             factory.getChildFile ("48000/57_grill_cap_pres_2.wav") };
    EXPECT_EQ (standard, expected);
}
#endif
