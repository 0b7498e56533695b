#include "StandaloneTestDoubles.h"

#include "standalone/StandaloneFilterApplication.h"

#include <gtest/gtest.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
    // The framework's one-message step of its dispatch loop; the public loop
    // runners are compiled out while modal loops are off.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace StandaloneTest
{
    namespace
    {
        /** The framework's GUI side lives for the whole test run. */
        class JuceEnvironment : public ::testing::Environment
        {
        public:
            void SetUp() override
            {
                // The framework installs its forgiving X error handlers only in an
                // application; without them Xlib's default handler ends the process
                // at the first harmless error of a display that has no window manager.
                juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
                { return nullptr; };
                // Created after the assignment above, because the framework takes a non-null
                // createInstance as the sign of an application; that the function returns nullptr
                // does not matter for this.
                gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            }
            void TearDown() override { gui.reset(); }

        private:
            std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
        };

        // Runs during static initialisation, so the environment is registered before the tests
        // start. GoogleTest takes ownership of the object, so nothing here may delete it.
        [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

        class ManualDeviceType : public juce::AudioIODeviceType
        {
        public:
            ManualDeviceType() : AudioIODeviceType (ManualDevice::typeName) {}
            void scanForDevices() override {}
            juce::StringArray getDeviceNames (bool) const override { return { ManualDevice::deviceName }; }
            int getDefaultDeviceIndex (bool) const override { return 0; }
            int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
            bool hasSeparateInputsAndOutputs() const override { return false; }
            juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new ManualDevice(); }
        };
    }

    //==============================================================================
    void ScriptedDialogs::chooseFileToLoad (const juce::String& title, const juce::File& start, FileCallback onChosen)
    {
        // Recorded before answering, so the question is kept even if no answer is queued, and
        // stands ahead of questions asked from within the callback.
        questions.push_back ({ false, title, start });
        answer (onChosen);
    }

    void ScriptedDialogs::chooseFileToSave (const juce::String& title, const juce::File& start, FileCallback onChosen)
    {
        questions.push_back ({ true, title, start });
        answer (onChosen);
    }

    void ScriptedDialogs::showError (const juce::String& title, const juce::String& message)
    {
        bool windowShowing = false;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<StandaloneFilterWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                windowShowing = windowShowing || (w->isOnDesktop() && w->isShowing());

        errors.push_back ({ title, message, windowShowing });
    }

    void ScriptedDialogs::answer (FileCallback& onChosen)
    {
        // On an empty queue this fails the test and leaves answer() without running the callback.
        ASSERT_FALSE (answers.empty()) << "the window asked a question the test did not expect";
        // Copied and removed before the callback runs, since the callback may ask again: with a
        // and b queued, the outer question gets a and the nested one b.
        const auto file = answers.front();
        answers.pop_front();
        onChosen (file);
    }

    //==============================================================================
    ManualDevice* ManualDevice::lastOpened = nullptr;

    ManualDevice::ManualDevice() : AudioIODevice (deviceName, typeName) {}

    ManualDevice::~ManualDevice()
    {
        // Ends playback and clears lastOpened, so the static pointer does not outlive the device.
        close();
    }

    juce::String ManualDevice::open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize)
    {
        activeIns = ins;
        activeOuts = outs;
        // A rate or size of zero or less selects the default: open with 0 and 0 gives 48000 Hz and
        // 256 samples. Other values are taken unchecked, even if not in the advertised lists.
        sampleRate = rate > 0 ? rate : 48000.0;
        blockSize = bufferSize > 0 ? bufferSize : 256;
        opened = true;
        lastOpened = this;
        return {};
    }

    void ManualDevice::close()
    {
        // Stopped first, so the callback hears of it while isOpen() is still true.
        stop();
        opened = false;
        // Closing an older device after a newer one was opened must leave the pointer to the newer
        // one alone.
        if (lastOpened == this)
            lastOpened = nullptr;
    }

    void ManualDevice::start (juce::AudioIODeviceCallback* callback)
    {
        // The callback prepares itself before it becomes current, so isPlaying() is still false
        // meanwhile.
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
        current = callback;
    }

    void ManualDevice::stop()
    {
        // Cleared before the call, so a second stop, such as close() followed by the destructor,
        // does not notify the callback twice.
        if (auto* callback = std::exchange (current, nullptr))
            callback->audioDeviceStopped();
    }

    void ManualDevice::runBlock (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        ASSERT_NE (current, nullptr);
        // Runs on the calling thread, so output is filled on return. The length comes from output
        // alone, so input needs at least as many samples in each channel.
        current->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), input.getNumChannels(),
                                                   output.getArrayOfWritePointers(), output.getNumChannels(),
                                                   output.getNumSamples(), {});
    }

    void ManualDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
    {
        types.add (new ManualDeviceType());
    }

    //==============================================================================
    void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

        // Sleeps only when no message was waiting, and continues until the time is up even if the
        // queue is empty.
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    //==============================================================================
    StandaloneWindowServices makeServices (std::shared_ptr<ScriptedDialogs> dialogs, int& quitRequests, bool withDevice)
    {
        StandaloneWindowServices services;
        services.dialogs = std::move (dialogs);
        if (withDevice)
            services.createDeviceManager = []
            { return std::make_unique<ManualDeviceManager>(); };
        else
            services.createDeviceManager = []
            { return std::make_unique<NoDeviceManager>(); };
        // Holds a reference, so the caller's counter must outlive the services and whatever copies
        // this function.
        services.quit = [&quitRequests]
        { ++quitRequests; };
        return services;
    }

    std::unique_ptr<juce::PropertiesFile> makeSettings (const juce::File& file)
    {
        return std::make_unique<juce::PropertiesFile> (file, StandaloneFilterApplication::settingsOptions());
    }

    juce::MemoryBlock stateDataOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    juce::MemoryBlock defaultStateData()
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        return stateDataOf (*processor);
    }

    juce::MemoryBlock changedStateData (int parameterIndex, float value)
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        processor->setParameter (parameterIndex, value);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        return stateDataOf (*processor);
    }

    juce::String choicesIn (const juce::MemoryBlock& state)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        // Data that does not decode gives a marker that cannot equal the text of a real state.
        if (xml == nullptr)
            return "<no state>";

        for (auto* child = xml->getFirstChildElement(); child != nullptr;)
        {
            // Fetched first, because removing the child also deletes it.
            auto* next = child->getNextElement();
            if (child->getTagName().endsWith ("_load_new_IR") || child->getTagName() == "create_new_IRsum")
                xml->removeChildElement (child, true);
            child = next;
        }

        return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
}
