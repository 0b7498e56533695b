#pragma once

#include "standalone/StandaloneFilterWindow.h"

#include <memory>
#include <optional>

/** The desktop application: opens the settings file, shows the main window
    and, at shutdown, saves the settings only after the window has written
    its own values into them while being destroyed.

    Threading: message thread only.
*/
class StandaloneFilterApplication : public juce::JUCEApplication
{
public:
    StandaloneFilterApplication() = default;
    ~StandaloneFilterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void unhandledException (const std::exception* e, const juce::String& sourceFilename, int lineNumber) override;

    /** Where and how the settings file is kept. */
    static juce::PropertiesFile::Options settingsOptions();

    /** Writes the settings in the framework's layout, but never leaves the file
        half-written (see replaceFileSafely). False when the write failed; the
        file then holds what it held before. */
    static bool saveSettingsSafely (juce::PropertiesFile& settings);

    /** The main window's title: name, " v" and version. */
    static juce::String windowTitle();

    /** What to print instead of starting, when the program's arguments (without
        its own name) ask for usage (--help, -h) or the version (--version);
        nothing otherwise. Needs no display, so that it works where none is. */
    static std::optional<juce::String> textInsteadOfStarting (const juce::StringArray& arguments);

    StandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::ApplicationProperties> appProperties;

    JUCE_DECLARE_NON_COPYABLE (StandaloneFilterApplication)
};
