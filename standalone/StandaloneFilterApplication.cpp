/*
 * Runs the desktop program from start to exit. Usage and version requests are answered from the
 * arguments alone; otherwise initialise() opens the settings and builds the window on top of them,
 * and shutdown() takes both down in the opposite order. The window writes into the settings object
 * while it is destroyed, and only then does saveSettingsSafely() turn that object into XML and
 * replace the file.
 */
#include "standalone/StandaloneFilterApplication.h"
#include "file_io/StagedFile.h"

#include <iostream>

namespace
{
    const juce::String applicationName ("Dovedez_Halvorn");
    const juce::String applicationVersion ("0.0.0");
    const juce::Colour windowBackground (0xFF202020);
}

StandaloneFilterApplication::~StandaloneFilterApplication()
{
    appProperties.reset();
    mainWindow.reset();
}

const juce::String StandaloneFilterApplication::getApplicationName() { return applicationName; }
const juce::String StandaloneFilterApplication::getApplicationVersion() { return applicationVersion; }
bool StandaloneFilterApplication::moreThanOneInstanceAllowed() { return true; }

// The name, suffix and folder together decide the file's path, so changing one of them leaves
// existing settings unfound. On Linux the file is applicationName plus .xml inside folderName in
// the home directory; on macOS folderName sits under osxLibrarySubFolder in the user's Library.
juce::PropertiesFile::Options StandaloneFilterApplication::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = "xml";
    options.folderName = ".quon-audio-plugins";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::String StandaloneFilterApplication::windowTitle()
{
    return applicationName + " v" + applicationVersion;
}

// Each argument is compared whole and the first match wins, so "my.state --version" prints the
// version, while a path that merely contains "--help" does not match.
std::optional<juce::String> StandaloneFilterApplication::textInsteadOfStarting (const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
    {
        if (argument == "--version")
            return applicationName + " " + applicationVersion + "\n";

        if (argument == "--help" || argument == "-h")
            return "Usage: " + applicationName + " [STATE_FILE]\n"
                                                 "       "
                 + applicationName + " --help | -h | --version\n"
                                     "\n"
                                     "Opens the cabinet simulator's window and runs it on the sound card.\n"
                                     "STATE_FILE, a state written by \"Save current state as...\", is loaded at start\n"
                                     "and becomes the file \"Save current state\" writes to; without it the state of\n"
                                     "the last session is restored. The whole rest of the command line is taken as\n"
                                     "that one path.\n"
                                     "\n"
                                     "  -h, --help   print this text and exit\n"
                                     "  --version    print the version and exit\n";
    }

    return std::nullopt;
}

void StandaloneFilterApplication::initialise (const juce::String& commandLine)
{
    // Without a screen (no DISPLAY, an ssh session) the window cannot even be
    // placed: say so and end, rather than crash in the framework.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Dovedez_Halvorn: no display to open the window on (is DISPLAY set?)" << std::endl;
        setApplicationReturnValue (1);
        // quit() only asks the message loop to stop, so the return is what keeps the window from
        // being built. shutdown() can then find both pointers null, hence its checks.
        quit();
        return;
    }

    appProperties = std::make_unique<juce::ApplicationProperties>();
    // Must come before getUserSettings(), which uses these options to locate and open the file.
    appProperties->setStorageParameters (settingsOptions());

    // The window keeps the raw settings pointer, which appProperties still owns, and has already
    // restored its state from it or from the command line's file when the constructor returns.
    mainWindow = std::make_unique<StandaloneFilterWindow> (windowTitle(), windowBackground,
                                                           appProperties->getUserSettings(), commandLine);
    mainWindow->toFront (true);
    mainWindow->setVisible (true);

    juce::Process::setPriority (juce::Process::HighPriority);
}

bool StandaloneFilterApplication::saveSettingsSafely (juce::PropertiesFile& settings)
{
    // The framework's XML layout for a properties file, so that it reads it back as its own.
    juce::XmlElement doc ("PROPERTIES");
    const auto& values = settings.getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);

        // A value that is itself XML, such as the window's audioSetup, is nested as a child
        // element, which takes ownership of the parsed tree. Plain text fails to parse and becomes
        // an attribute: windowX at 120 gives a VALUE with name "windowX" and val "120".
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }

    const auto text = doc.toString();
    // The size is counted in UTF-8 bytes, not characters, and leaves out the closing zero, so the
    // file holds the XML text alone.
    return replaceFileSafely (settings.getFile(), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void StandaloneFilterApplication::shutdown()
{
    // The window stores its settings while it is destroyed, so it goes first
    // and the settings are saved after it.
    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (false);
        mainWindow.reset();
    }

    if (appProperties != nullptr)
    {
        // The framework's own save would put a truncated file in place of the
        // good one when the disk fills up; the user file goes through ours.
        if (auto* user = appProperties->getUserSettings(); user != nullptr && user->needsToBeSaved())
            if (saveSettingsSafely (*user))
                user->setNeedsToBeSaved (false);

        // A successful write above has cleared the flag, so this call does not write the user file
        // a second time.
        appProperties->saveIfNeeded();
        appProperties->closeFiles();
        appProperties.reset();
    }
}

void StandaloneFilterApplication::systemRequestedQuit()
{
    quit();
}

void StandaloneFilterApplication::unhandledException (const std::exception*, const juce::String&, int)
{
    // The box returns at once and the program keeps running behind it; quit() is called only when
    // the user dismisses it.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            "Unhandled Exception",
                                            "Something bad happened to the application.",
                                            juce::String(), nullptr,
                                            juce::ModalCallbackFunction::create ([] (int)
    { quit(); }));
}
