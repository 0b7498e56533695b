#pragma once

#include "standalone/StandaloneFilterWindow.h"

#include <deque>
#include <vector>

/** Stand-ins for the user and the sound card, so the window runs headless of
    both: dialogs answered from a queue, and an audio device that opens at
    once and runs a block only when a test asks. */
namespace StandaloneTest
{
    /** Answers each chooser with the next queued file (an empty File is a
        cancel) and records every question and error box. */
    class ScriptedDialogs : public StandaloneDialogs
    {
    public:
        struct Question
        {
            bool save;
            juce::String title;
            juce::File startingFile;
        };

        struct Error
        {
            juce::String title, message;
            /** Whether the main window was showing when the box came up, so
                that the box lies over it rather than behind. */
            bool overShownWindow;
        };

        void chooseFileToLoad (const juce::String& title, const juce::File& start, FileCallback onChosen) override;
        void chooseFileToSave (const juce::String& title, const juce::File& start, FileCallback onChosen) override;
        void showError (const juce::String& title, const juce::String& message) override;

        std::deque<juce::File> answers;
        std::vector<Question> questions;
        std::vector<Error> errors;

    private:
        void answer (FileCallback& onChosen);
    };

    /** A device that opens whatever it is asked for and runs blocks on demand. */
    class ManualDevice : public juce::AudioIODevice
    {
    public:
        static constexpr auto typeName = "Halvorn Test Device";
        static constexpr auto deviceName = "Manual";

        ManualDevice();
        ~ManualDevice() override;

        juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
        juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
        int getDefaultBufferSize() override { return 256; }
        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize) override;
        void close() override;
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* callback) override;
        void stop() override;
        bool isPlaying() override { return current != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return blockSize; }
        double getCurrentSampleRate() override { return sampleRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
        juce::BigInteger getActiveInputChannels() const override { return activeIns; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        /** Stops as a device does whose server went away: the device manager
            still holds it, but it no longer runs. */
        void stopOnItsOwn() { stop(); }

        /** Runs one device block, as the audio thread would. */
        void runBlock (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

        /** The device the last test window opened, if it is still open. */
        static ManualDevice* lastOpened;

    private:
        bool opened = false;
        juce::AudioIODeviceCallback* current = nullptr;
        double sampleRate = 48000.0;
        int blockSize = 256;
        juce::BigInteger activeIns, activeOuts;
    };

    /** A device manager that knows only the manual device. */
    class ManualDeviceManager : public juce::AudioDeviceManager
    {
    public:
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    };

    /** A device manager that knows no device at all, so initialisation fails. */
    class NoDeviceManager : public juce::AudioDeviceManager
    {
    public:
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>&) override {}
    };

    /** Runs the message loop for a while, so that posted messages arrive. */
    void pumpMessages (int milliseconds);

    /** Services wired to the doubles; quits are counted in quitRequests. */
    StandaloneWindowServices makeServices (std::shared_ptr<ScriptedDialogs> dialogs, int& quitRequests, bool withDevice = true);

    /** A settings file of the test's own, with the application's options. */
    std::unique_ptr<juce::PropertiesFile> makeSettings (const juce::File& file);

    /** The processor state as its host stores it. */
    juce::MemoryBlock stateDataOf (juce::AudioProcessor& processor);

    /** The state of a freshly created processor, i.e. the defaults. */
    juce::MemoryBlock defaultStateData();

    /** The state of a processor with one parameter changed from its default. */
    juce::MemoryBlock changedStateData (int parameterIndex, float value);

    /** The user's choices in a state: its document without the request flags,
        which a prepared processor raises and its first block clears. */
    juce::String choicesIn (const juce::MemoryBlock& state);

    inline juce::String stateOf (juce::AudioProcessor& processor) { return choicesIn (stateDataOf (processor)); }
    inline juce::String defaultState() { return choicesIn (defaultStateData()); }
    inline juce::String changedState (int index, float value) { return choicesIn (changedStateData (index, value)); }
}
