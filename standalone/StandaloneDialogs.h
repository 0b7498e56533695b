#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The questions the main window asks the user: which state file to read or
    write, and the warning boxes for files that could not be read or written.

    Every call returns at once and answers later on the message thread, as the
    framework's modal loops are off; a chooser answers with an empty File when
    the user cancels. Tests put an implementation of their own here to give
    the answers a user would.
*/
class StandaloneDialogs
{
public:
    using FileCallback = std::function<void (const juce::File&)>;

    virtual ~StandaloneDialogs() = default;

    /** Asks for an existing file of any type, starting at startingFile
        (an empty File: the chooser's own default). */
    virtual void chooseFileToLoad (const juce::String& title, const juce::File& startingFile, FileCallback onChosen) = 0;

    /** Asks for a file to write, warning before an existing file is overwritten. */
    virtual void chooseFileToSave (const juce::String& title, const juce::File& startingFile, FileCallback onChosen) = 0;

    /** A warning box with the default button and no associated component. */
    virtual void showError (const juce::String& title, const juce::String& message) = 0;
};

/** The real dialogs: native file choosers and the framework's warning box. */
class JuceStandaloneDialogs : public StandaloneDialogs
{
public:
    void chooseFileToLoad (const juce::String& title, const juce::File& startingFile, FileCallback onChosen) override;
    void chooseFileToSave (const juce::String& title, const juce::File& startingFile, FileCallback onChosen) override;
    void showError (const juce::String& title, const juce::String& message) override;

private:
    void launch (const juce::String& title, const juce::File& startingFile, int flags, FileCallback onChosen);

    // An asynchronous chooser must outlive its launch call; one is open at a time.
    std::unique_ptr<juce::FileChooser> chooser;
};
