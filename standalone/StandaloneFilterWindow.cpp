#include "standalone/StandaloneFilterWindow.h"

#include "file_io/StagedFile.h"
#include "standalone/StateFileArgument.h"

#include "processor/StateDocument.h"

#include <utility>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    constexpr int missingPosition = -100;
    constexpr int playChannels = 2;
    constexpr double playSampleRate = 44100.0;
    constexpr int playBlockSize = 512;

    // A saved state is a couple of kilobytes; a take or any other big file is
    // turned away without being read whole.
    constexpr juce::int64 maxStateFileBytes = 1 << 20;

    juce::String loadErrorTitle() { return TRANS ("Error whilst loading"); }
    juce::String readErrorMessage() { return TRANS ("Couldn't read from the specified file!"); }
    juce::String notAStateMessage() { return TRANS ("The specified file is not a saved state!"); }
    juce::String saveErrorTitle() { return TRANS ("Error whilst saving"); }

    /** A message about a file, followed by the file it is about: a user who
        gave several (or a typo on the command line) must see which one. */
    juce::String aboutFile (const juce::String& message, const juce::File& file)
    {
        return message + "\n\n" + file.getFullPathName();
    }

    // The factory presets carry it; a name given without any gets it too, so
    // that the user's own states look like them in a file browser.
    const juce::String stateFileExtension (".state");

    enum class FileContent
    {
        state,
        unreadable,
        notAState
    };

    /** Reads a file that should hold a state into data, and says whether it does. */
    FileContent readState (const juce::File& file, juce::MemoryBlock& data)
    {
        if (file.getSize() > maxStateFileBytes)
            return FileContent::notAState;

        if (! file.loadFileAsData (data))
            return FileContent::unreadable;

        // The processor's own container check, so that only what it would restore counts as a state.
        return StateDocument::readContainer (data.getData(), (int) data.getSize()).has_value() ? FileContent::state
                                                                                               : FileContent::notAState;
    }

    bool holdsState (const juce::File& file)
    {
        juce::MemoryBlock data;
        return readState (file, data) == FileContent::state;
    }

    bool hasAudioOutput (juce::AudioDeviceManager& devices)
    {
        auto* device = devices.getCurrentAudioDevice();
        return device != nullptr && ! device->getActiveOutputChannels().isZero();
    }
}

StandaloneFilterWindow::StandaloneFilterWindow (const juce::String& title,
                                                juce::Colour backgroundColour,
                                                juce::PropertiesFile* settingsToUse,
                                                const juce::String& commandLine,
                                                Services servicesToUse)
    : DocumentWindow (title, backgroundColour, DocumentWindow::minimiseButton | DocumentWindow::closeButton, false),
      settings (settingsToUse),
      services (std::move (servicesToUse))
{
    createProcessor();

    if (processor == nullptr)
        services.quit();

    if (processor != nullptr)
        processor->setPlayConfigDetails (playChannels, playChannels, playSampleRate, playBlockSize);

    deviceManager = services.createDeviceManager();
    deviceManager->addAudioCallback (&player);
    player.setProcessor (processor.get());

    {
        std::unique_ptr<juce::XmlElement> savedSetup;
        if (settings != nullptr)
            savedSetup = settings->getXmlValue ("audioSetup");

        // A device that cannot be opened leaves the window without sound, which the user is then told.
        const auto ins = processor != nullptr ? processor->getTotalNumInputChannels() : playChannels;
        const auto outs = processor != nullptr ? processor->getTotalNumOutputChannels() : playChannels;
        deviceManager->initialise (ins, outs, savedSetup.get(), true, juce::String());
    }

    if (! hasAudioOutput (*deviceManager))
        reportMissingAudioOutput();

    deviceManager->addChangeListener (this);

    if (processor != nullptr)
        restoreState (commandLine);

    // Title bar and menu bar go in before the editor, so that the window grows
    // around the editor instead of squeezing it to make room for them.
    setUsingNativeTitleBar (settings == nullptr || settings->getBoolValue ("nativeTitleBar", true));
    setMenuBar (this);

    if (processor != nullptr)
        showEditor();

    placeWindow();
    addToDesktop();
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    if (settings != nullptr)
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());

        if (deviceManager != nullptr)
        {
            const auto setup = deviceManager->createStateXml();
            settings->setValue ("audioSetup", setup.get());
        }
    }

    if (deviceManager != nullptr)
    {
        deviceManager->removeChangeListener (this);
        deviceManager->removeAudioCallback (&player);
        deviceManager.reset();
    }

    if (settings != nullptr && processor != nullptr)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        settings->setValue ("filterState", state.toBase64Encoding());
    }

    setMenuBar (nullptr);
    deleteProcessor();
}

//==============================================================================
void StandaloneFilterWindow::createProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
}

void StandaloneFilterWindow::deleteProcessor()
{
    player.setProcessor (nullptr);

    if (processor != nullptr && getContentComponent() != nullptr)
    {
        processor->editorBeingDeleted (dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()));
        clearContentComponent();
    }

    processor.reset();
}

void StandaloneFilterWindow::showEditor()
{
    setContentOwned (processor->createEditorIfNeeded(), true);
}

void StandaloneFilterWindow::restoreState (const juce::String& commandLine)
{
    if (commandLine.isNotEmpty())
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory()
                                   .getChildFile (stateFilePathFromCommandLine (commandLine)));

        // A command line that names no file restores nothing, not even the
        // saved state, and says so: the user asked for a sound they won't hear.
        if (file.existsAsFile())
            readStateFile (file);
        else
            showError (loadErrorTitle(), aboutFile (readErrorMessage(), file));

        return;
    }

    if (settings != nullptr)
    {
        juce::MemoryBlock state;
        if (state.fromBase64Encoding (settings->getValue ("filterState")) && state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());
    }
}

void StandaloneFilterWindow::reportMissingAudioOutput()
{
    showError (TRANS ("No audio output"),
               TRANS ("No audio output device could be opened, so nothing can be heard. "
                      "Choose one in Options > Audio Settings..."));
}

void StandaloneFilterWindow::showError (const juce::String& title, const juce::String& message)
{
    if (isOnDesktop())
    {
        services.dialogs->showError (title, message);
        return;
    }

    // While the window is being built it is not on the desktop yet: a box
    // opened now would end up behind it once the application brings it to
    // the front. Posted, the box comes up after that, over the window.
    juce::MessageManager::callAsync ([safeThis = SafePointer<StandaloneFilterWindow> (this), title, message]
    {
        if (safeThis != nullptr)
            safeThis->services.dialogs->showError (title, message);
    });
}

void StandaloneFilterWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The device manager closes a device it replaces or gives up, and starts
    // every device it opens: one that it still holds but that no longer runs
    // stopped by itself (a JACK server that ended, a sound card unplugged).
    auto* device = deviceManager->getCurrentAudioDevice();

    if (device == nullptr || device->isPlaying())
    {
        deviceStopped = false;
        return;
    }

    if (std::exchange (deviceStopped, true))
        return;

    showError (TRANS ("Audio device stopped"),
               TRANS ("The audio device has stopped. Choose Options > Audio Settings to start it again."));
}

void StandaloneFilterWindow::restartStoppedDevice()
{
    // A stopped device object cannot run again (a JACK client is gone with its
    // server), and the manager ignores a setup equal to the one it holds: the
    // device is made anew from the same setup. Should that fail, the dialog
    // shows no device and the user picks one.
    const auto setup = deviceManager->getAudioDeviceSetup();

    if (setup.inputDeviceName.isEmpty() && setup.outputDeviceName.isEmpty())
        return;

    deviceStopped = false;
    deviceManager->closeAudioDevice();
    deviceManager->restartLastAudioDevice();
}

void StandaloneFilterWindow::placeWindow()
{
    auto x = missingPosition;
    auto y = missingPosition;

    if (settings != nullptr)
    {
        x = settings->getIntValue ("windowX", missingPosition);
        y = settings->getIntValue ("windowY", missingPosition);
    }

    if (x != missingPosition && y != missingPosition)
        setBoundsConstrained ({ x, y, getWidth(), getHeight() });
    else
        centreWithSize (getWidth(), getHeight());
}

//==============================================================================
void StandaloneFilterWindow::closeButtonPressed()
{
    services.quit();
}

juce::StringArray StandaloneFilterWindow::getMenuBarNames()
{
    return { "File", "Options" };
}

juce::PopupMenu StandaloneFilterWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    if (topLevelMenuIndex == 0)
    {
        menu.addItem (loadStateItem, TRANS ("Load a saved state..."), true);
        menu.addItem (saveStateItem, TRANS ("Save current state"), true);
        menu.addItem (saveStateAsItem, TRANS ("Save current state as..."), true);
        menu.addSeparator();
        menu.addItem (resetStateItem, TRANS ("Reset to default state"), true);
        menu.addSeparator();
        menu.addItem (quitItem, TRANS ("Quit"), true);
    }
    else if (topLevelMenuIndex == 1)
    {
        menu.addItem (audioSettingsItem, TRANS ("Audio Settings..."), true);
        menu.addSeparator();
    }

    return menu;
}

void StandaloneFilterWindow::menuItemSelected (int menuItemID, int)
{
    switch (menuItemID)
    {
        case loadStateItem:     loadState(); break;
        case saveStateItem:     saveState(); break;
        case saveStateAsItem:   saveStateAs(); break;
        case resetStateItem:    resetToDefaultState(); break;
        case quitItem:          services.quit(); break;
        case audioSettingsItem: openAudioSettings(); break;
        default:                break;
    }
}

//==============================================================================
void StandaloneFilterWindow::loadState()
{
    services.dialogs->chooseFileToLoad (TRANS ("Load a saved state"), whereLoadStarts(),
                                        [safeThis = SafePointer<StandaloneFilterWindow> (this)] (const juce::File& file)
    {
        if (safeThis == nullptr || file == juce::File())
            return;

        safeThis->readStateFile (file);
    });
}

void StandaloneFilterWindow::saveState()
{
    const juce::File current (currentStateFilePath);

    // A file is asked for rather than the current one written when that has
    // gone since it was chosen, or no longer holds a state (another program
    // may have put a take there): this command never overwrites anything else.
    if (currentStateFilePath.isEmpty() || ! holdsState (current))
    {
        saveStateAs();
        return;
    }

    if (! writeStateFile (current))
        services.dialogs->showError (saveErrorTitle(), TRANS ("Couldn't write to the current save file!"));
}

void StandaloneFilterWindow::saveStateAs()
{
    saveStateAs (lastStateFile());
}

void StandaloneFilterWindow::saveStateAs (const juce::File& startingFile)
{
    services.dialogs->chooseFileToSave (TRANS ("Save current state"), startingFile,
                                        [safeThis = SafePointer<StandaloneFilterWindow> (this)] (const juce::File& chosen)
    {
        if (safeThis == nullptr || chosen == juce::File())
            return;

        auto file = chosen;
        if (file.getFileExtension().isEmpty())
        {
            file = file.withFileExtension (stateFileExtension);

            // The chooser warned only about the name as typed: a file under the
            // completed name is not overwritten unasked. Asked again there, the
            // chooser's own warning does the asking.
            if (file.exists())
            {
                safeThis->saveStateAs (file);
                return;
            }
        }

        safeThis->currentStateFilePath = file.getFullPathName();

        if (! safeThis->writeStateFile (file))
            safeThis->services.dialogs->showError (saveErrorTitle(), aboutFile (TRANS ("Couldn't write to the specified file!"), file));
    });
}

void StandaloneFilterWindow::resetToDefaultState()
{
    deleteProcessor();
    createProcessor();

    if (processor != nullptr)
    {
        if (deviceManager != nullptr)
            player.setProcessor (processor.get());

        showEditor();
    }

    if (settings != nullptr)
        settings->removeValue ("filterState");
}

void StandaloneFilterWindow::openAudioSettings()
{
    if (processor == nullptr || deviceManager == nullptr)
        return;

    if (deviceStopped)
        restartStoppedDevice();

    const auto ins = processor->getTotalNumInputChannels();
    const auto outs = processor->getTotalNumOutputChannels();

    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (*deviceManager, ins, ins, outs, outs,
                                                                          false, false, false, false);
    selector->setSize (500, 450);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = TRANS ("Audio Settings");
    options.dialogBackgroundColour = juce::Colours::lightgrey;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = isUsingNativeTitleBar();
    options.resizable = false;
    options.launchAsync();
}

//==============================================================================
void StandaloneFilterWindow::readStateFile (const juce::File& file)
{
    // Only a file that holds a state becomes the one "Save current state"
    // writes to: any other (a take given by mistake) would be overwritten by
    // the next save. After a failed load that save asks for a file.
    currentStateFilePath.clear();

    if (processor == nullptr)
        return;

    juce::MemoryBlock data;

    switch (readState (file, data))
    {
        case FileContent::state:
            // A factory preset is a starting point: saving the sound made
            // from it asks for a file of the user's own.
            if (! isFactoryPreset (file))
                currentStateFilePath = file.getFullPathName();
            processor->setStateInformation (data.getData(), (int) data.getSize());
            break;

        case FileContent::unreadable: showError (loadErrorTitle(), aboutFile (readErrorMessage(), file)); break;
        case FileContent::notAState:  showError (loadErrorTitle(), aboutFile (notAStateMessage(), file)); break;
    }
}

bool StandaloneFilterWindow::writeStateFile (const juce::File& file)
{
    if (processor == nullptr)
        return false;

    juce::MemoryBlock data;
    processor->getStateInformation (data);
    return replaceFileSafely (file, data);
}

juce::File StandaloneFilterWindow::lastStateFile() const
{
    if (settings == nullptr)
        return {};

    const auto path = settings->getValue ("lastStateFile");
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File StandaloneFilterWindow::whereLoadStarts() const
{
    // A user who has a state file of their own starts there; a new user
    // starts among the factory presets.
    if (const auto last = lastStateFile(); last != juce::File())
        return last;
    return services.factoryPresets.isDirectory() ? services.factoryPresets : juce::File();
}

bool StandaloneFilterWindow::isFactoryPreset (const juce::File& file) const
{
    // However the file was reached (through the link beside the program, or
    // the folder it points at), a preset is never the file a save overwrites.
    return services.factoryPresets != juce::File()
        && IrLibraryLocation::resolved (file).isAChildOf (IrLibraryLocation::resolved (services.factoryPresets));
}
