/*
 * Tests the standalone application from outside: its name and title, where its settings file lies,
 * what a session leaves in that file, and which command lines print text instead of starting it.
 * Tests that touch settings first create a ScopedHome, so that paths derived from HOME lead to a
 * temporary folder. The shutdown test runs a whole session and then reads the saved XML directly,
 * without going through the application again.
 */
#include "StandaloneTestDoubles.h"
#include "TestSupport.h"

#include "standalone/StandaloneFilterApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
    /** Points HOME at a fresh folder, so the application's settings land there. */
    class ScopedHome
    {
    public:
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv need not stay valid after it.
        ScopedHome()
            : folder (TestSupport::createUniqueTempFolder ("halvorn-home")),
              previous (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "")
        {
            folder.createDirectory();
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        // HOME is set back before the folder goes, so it does not name a deleted folder in
        // between. A test declares this object ahead of the application, which is then destroyed
        // first.
        ~ScopedHome()
        {
            setenv ("HOME", previous.c_str(), 1);
            folder.deleteRecursively();
        }

        const juce::File folder;

    private:
        const std::string previous;
    };
}

TEST (StandaloneApplication, NameVersionAndTitle)
{
    // Constructed but not initialised, so these answers must not depend on a window or on
    // settings.
    StandaloneFilterApplication app;
    EXPECT_EQ (app.getApplicationName(), "Dovedez_Halvorn");
    EXPECT_EQ (app.getApplicationVersion(), "0.0.0");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());
    EXPECT_EQ (StandaloneFilterApplication::windowTitle(), "Dovedez_Halvorn v0.0.0");
}

TEST (StandaloneApplication, SettingsFileLivesInTheSharedFolderOfTheHome)
{
    // Has to exist before the options are asked for their file, since the path is derived from
    // HOME.
    ScopedHome home;
    const auto options = StandaloneFilterApplication::settingsOptions();

    EXPECT_EQ (options.getDefaultFile(),
               home.folder.getChildFile (".quon-audio-plugins").getChildFile ("Dovedez_Halvorn.xml"));
    EXPECT_TRUE (options.ignoreCaseOfKeyNames);
    // Changes reach the disk by themselves only after this delay, which is why a session that ends
    // sooner depends on the save at shutdown.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST (StandaloneApplication, ShutdownSavesWhatTheWindowStoredWhileBeingDestroyed)
{
    ScopedHome home;
    const auto settingsFile = home.folder.getChildFile (".quon-audio-plugins/Dovedez_Halvorn.xml");

    {
        // The scope destroys the application before the file is read, so everything it was going
        // to write has been written.
        StandaloneFilterApplication app;
        app.initialise ({});

        auto* window = app.getMainWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Dovedez_Halvorn v0.0.0");
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xFF202020));
        EXPECT_TRUE (window->isVisible());
        // Arbitrary coordinates, set after the window is up, so finding them in the file shows
        // that the final position was saved and not the initial one.
        window->setTopLeftPosition (31, 47);

        app.shutdown();
        EXPECT_EQ (app.getMainWindow(), nullptr);
    }

    const auto xml = juce::XmlDocument::parse (settingsFile);
    ASSERT_NE (xml, nullptr) << settingsFile.getFullPathName();
    // PropertiesFile stores each value as an element with name and val attributes. The marker for
    // an absent key tells it apart from a key stored with an empty value.
    const auto valueOf = [&xml] (const char* key)
    {
        const auto* e = xml->getChildByAttribute ("name", key);
        return e != nullptr ? e->getStringAttribute ("val") : juce::String ("<missing>");
    };
    EXPECT_EQ (valueOf ("windowX"), "31");
    EXPECT_EQ (valueOf ("windowY"), "47");

    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (valueOf ("filterState")));
    // Nothing in this session touched the processor, so the choices saved must be the default
    // ones.
    EXPECT_EQ (StandaloneTest::choicesIn (state), StandaloneTest::defaultState());
}

//==============================================================================
struct InformationCase
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<const char*> arguments;
    // Only the beginning is compared, so the rest of a text can change without breaking its case.
    const char* startsWith; // nullptr: the application starts
};

// GoogleTest finds this by its argument type and shows the name in its messages; otherwise it
// would print the raw bytes of the struct.
void PrintTo (const InformationCase& c, std::ostream* os) { *os << c.name; }

class StandaloneApplicationArguments : public ::testing::TestWithParam<InformationCase>
{};

TEST_P (StandaloneApplicationArguments, HelpAndVersionArePrintedInsteadOfStarting)
{
    const auto& c = GetParam();
    juce::StringArray arguments;
    for (const auto* a : c.arguments)
        arguments.add (a);

    const auto text = StandaloneFilterApplication::textInsteadOfStarting (arguments);

    if (c.startsWith == nullptr)
    {
        // The message is evaluated only when the check fails, which means there is a text, so the
        // dereference is valid.
        EXPECT_FALSE (text.has_value()) << *text;
    }
    else
    {
        // An assertion rather than an expectation, because the lines below dereference the text.
        ASSERT_TRUE (text.has_value());
        EXPECT_TRUE (text->startsWith (c.startsWith)) << *text;
        EXPECT_TRUE (text->endsWithChar ('\n'));
    }
}

// Together the cases fix the matching rules. A request counts at any position, even after a path,
// and the first one wins. It must be the whole argument, so a path that ends in --help starts the
// application, as does an unknown option.
INSTANTIATE_TEST_SUITE_P (CommandLines, StandaloneApplicationArguments,
    ::testing::Values (InformationCase { "help", { "--help" }, "Usage: Dovedez_Halvorn [STATE_FILE]\n" },
                       InformationCase { "shortHelp", { "-h" }, "Usage: Dovedez_Halvorn [STATE_FILE]\n" },
                       InformationCase { "version", { "--version" }, "Dovedez_Halvorn 0.0.0\n" },
                       InformationCase { "helpAfterAPath", { "/home/me/amp.state", "--help" }, "Usage: " },
                       InformationCase { "firstRequestWins", { "--version", "--help" }, "Dovedez_Halvorn 0.0.0\n" },
                       InformationCase { "none", {}, nullptr },
                       InformationCase { "stateFile", { "/home/me/amp.state" }, nullptr },
                       InformationCase { "quotedPathWithSpace", { "/home/me/my amp.state" }, nullptr },
                       InformationCase { "helpInsideAPath", { "/home/me/--help" }, nullptr },
                       InformationCase { "otherOption", { "--verbose" }, nullptr }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (StandaloneApplication, UsageNamesEveryRequestItAnswers)
{
    const auto usage = StandaloneFilterApplication::textInsteadOfStarting ({ "--help" });
    ASSERT_TRUE (usage.has_value());

    // The list is kept by hand, so a request added to the application has to be added here too.
    for (const auto* option : { "-h", "--help", "--version", "STATE_FILE" })
        EXPECT_TRUE (usage->contains (option)) << option;
}
