/*
 * Opens file choosers and warning boxes without blocking the message thread. The two file
 * questions differ only in the flags they pass to launch(), which keeps the chooser alive and
 * hands its result to the caller's callback.
 */
#include "standalone/StandaloneDialogs.h"

void JuceStandaloneDialogs::chooseFileToLoad (const juce::String& title, const juce::File& startingFile, FileCallback onChosen)
{
    launch (title, startingFile,
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            std::move (onChosen));
}

void JuceStandaloneDialogs::chooseFileToSave (const juce::String& title, const juce::File& startingFile, FileCallback onChosen)
{
    launch (title, startingFile,
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                | juce::FileBrowserComponent::warnAboutOverwriting,
            std::move (onChosen));
}

void JuceStandaloneDialogs::showError (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void JuceStandaloneDialogs::launch (const juce::String& title, const juce::File& startingFile, int flags, FileCallback onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, startingFile, juce::String(), true);
    // The callback may open another chooser, as the window's save does when a completed name
    // already exists. That replaces this one, so fc is not touched after the call.
    chooser->launchAsync (flags, [callback = std::move (onChosen)] (const juce::FileChooser& fc)
    {
        // A cancelled chooser has no result: the callback sees an empty File.
        callback (fc.getResult());
    });
}
