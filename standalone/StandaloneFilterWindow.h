#pragma once

#include "ir_library/IrLibraryLocation.h"
#include "standalone/StandaloneDialogs.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

/** What the main window gets from outside besides its settings; tests replace
    these to answer the dialogs, to run on a device of their own and to see
    quit requests. */
struct StandaloneWindowServices
{
    std::shared_ptr<StandaloneDialogs> dialogs = std::make_shared<JuceStandaloneDialogs>();
    std::function<std::unique_ptr<juce::AudioDeviceManager>()> createDeviceManager =
        []
    { return std::make_unique<juce::AudioDeviceManager>(); };
    std::function<void()> quit = []
    { juce::JUCEApplicationBase::quit(); };
    /** The factory presets: state files beside the program (the build's), or
        where the link of that name points (an install's share/halvorn/presets). */
    juce::File factoryPresets = IrLibraryLocation::resolved (IrLibraryLocation::ownFolder().getChildFile ("presets"));
};

/** The application's main window and the host of the processor.

    It owns the processor, the audio device manager and the player that runs
    the processor on the device's blocks, shows the processor's editor as its
    content and offers the "File" and "Options" menus: state files, reset,
    audio settings and quitting. It restores window position, audio setup and
    processor state from the settings when it is built and stores them back
    when it is destroyed.

    Ownership: the settings belong to the application and outlive the window.
    Threading: message thread only. The audio thread reaches the processor
    through the player alone; the processor is detached from the player before
    it is deleted, and the player is removed from the device manager before
    the device manager is deleted. A device that stops of its own accord (its
    server went away) is learnt of through the device manager's change
    messages, on the message thread.
*/
class StandaloneFilterWindow : public juce::DocumentWindow,
                               public juce::MenuBarModel,
                               private juce::ChangeListener
{
public:
    using Services = StandaloneWindowServices;

    /** Menu item identifiers. */
    enum MenuItem
    {
        loadStateItem = 1,
        saveStateItem,
        saveStateAsItem,
        resetStateItem,
        quitItem,
        audioSettingsItem
    };

    StandaloneFilterWindow (const juce::String& title,
                            juce::Colour backgroundColour,
                            juce::PropertiesFile* settings,
                            const juce::String& commandLine,
                            Services services = Services());
    ~StandaloneFilterWindow() override;

    //==============================================================================
    void closeButtonPressed() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    //==============================================================================
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }
    /** The file "Save current state" writes to: empty, or one that held a state
        when it was loaded, or that "Save current state as..." chose. */
    const juce::String& getCurrentStateFilePath() const noexcept { return currentStateFilePath; }

private:
    void createProcessor();
    void deleteProcessor();
    void showEditor();
    void restoreState (const juce::String& commandLine);
    void reportMissingAudioOutput();
    /** A warning box, held back until the window is on the desktop. */
    void showError (const juce::String& title, const juce::String& message);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void restartStoppedDevice();
    void placeWindow();

    void loadState();
    void saveState();
    void saveStateAs();
    /** Asks for the file to save to, starting at `startingFile`. */
    void saveStateAs (const juce::File& startingFile);
    void resetToDefaultState();
    void openAudioSettings();

    void readStateFile (const juce::File& file);
    bool writeStateFile (const juce::File& file);
    juce::File lastStateFile() const;
    juce::File whereLoadStarts() const;
    bool isFactoryPreset (const juce::File& file) const;

    juce::PropertiesFile* settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    juce::AudioProcessorPlayer player;
    juce::String currentStateFilePath;
    Services services;
    // Set once the user has been told that the device stopped; cleared when a
    // device runs again or none is open.
    bool deviceStopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterWindow)
};
