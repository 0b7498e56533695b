/*
 * Drives the standalone window through its command line, settings, menu and audio device, and
 * checks what becomes of the processor's state, the files and the stored settings. The fixture
 * hands the window scripted dialogs and a quit counter: a test queues the chooser's answers before
 * it selects a menu item, then reads the recorded questions and errors. Errors from menu actions
 * are there at once, while reports about startup and the device need the message loop to run
 * first. States are compared through stateOf and choicesIn, raw bytes where a file must stay
 * untouched. Closing the window writes its settings, so it has to go before they do.
 */
#include "FileSizeLimit.h"
#include "StandaloneTestDoubles.h"

#include "TestSupport.h"

#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"
#include "processor/StateDocument.h"
#include "standalone/StandaloneFilterApplication.h"

#include <gtest/gtest.h>

#include <functional>

using namespace StandaloneTest;

namespace
{
    // The one setting the tests move. Its value must differ from the parameter's default, or a
    // state that was never restored would pass for a restored one. 0.625 is 5/8, which a float
    // holds exactly, so a round trip through a file adds no rounding.
    constexpr int changedParameter = ParameterTable::balance;
    constexpr float changedValue = 0.625f;
    constexpr int messageSettle = 100; // ms of message loop: enough for a posted message

    // Spelled out here instead of shared with the application, so that a change of wording there
    // fails a test.
    const juce::String notAStateMessage ("The specified file is not a saved state!");
    const juce::String readErrorMessage ("Couldn't read from the specified file!");
    const juce::String writeErrorMessage ("Couldn't write to the specified file!");

    /** A box's message: what went wrong, then the file it went wrong with. */
    juce::String about (const juce::String& message, const juce::File& file)
    {
        return message + "\n\n" + file.getFullPathName();
    }
    const juce::String noOutputTitle ("No audio output");
    const juce::String noOutputMessage ("No audio output device could be opened, so nothing can be heard. "
                                        "Choose one in Options > Audio Settings...");

    /** What a recorder leaves behind: a 16-bit mono WAV take of noise. */
    juce::MemoryBlock takeBytes()
    {
        // Small but well formed: a 44-byte header and 2 * 2000 = 4000 bytes of samples, 4044 in
        // all. It has to be a real recording's layout, since the tests use it as a file that users
        // could pick by mistake and must not lose.
        constexpr int numSamples = 2000;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data chunk's header make 36, plus 4000 bytes of samples gives 4036.
        // writeInt and writeShort are little-endian, as the format demands.
        out.writeInt (36 + 2 * numSamples);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (44100);
        out.writeInt (2 * 44100);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (2 * numSamples);

        // The fixed seed makes each call return the same bytes. Tests rely on that when they take
        // the data from one call and the size from another, or compare a file with a fresh call.
        juce::Random random (7);
        for (int i = 0; i < numSamples; ++i)
            out.writeShort ((short) random.nextInt ({ -8000, 8000 }));

        return out.getMemoryBlock();
    }

    // Gives each test its own folder, settings file and dialog record, so no test sees what
    // another stored. SetUp builds no window: a test first prepares settings and files, because
    // the window reads them while it is being constructed.
    class StandaloneWindow : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = TestSupport::createUniqueTempFolder ("halvorn-standalone");
            settingsFile = folder.getChildFile ("settings.xml");
            settings = makeSettings (settingsFile);
        }

        void TearDown() override
        {
            // The window goes first, because its destructor stores position, audio setup and state
            // in the settings it was given by plain pointer. The folder goes last, when neither of
            // them needs it.
            window.reset();
            settings.reset();
            folder.deleteRecursively();
        }

        // An earlier window is destroyed only after the new one has been built, since the
        // assignment comes last. A test that wants the new window to read what the old one stored
        // must therefore call close() first. Without settings the window gets a null pointer;
        // withDevice false gives it services that open no audio device.
        StandaloneFilterWindow& open (const juce::String& commandLine = {}, bool withSettings = true, bool withDevice = true)
        {
            window = std::make_unique<StandaloneFilterWindow> ("Test", juce::Colour (0xFF202020),
                                                               withSettings ? settings.get() : nullptr,
                                                               commandLine, makeServices (dialogs, quitRequests, withDevice));
            return *window;
        }

        /** Opens the window as the application does: built, then brought to
            the front and shown, then the message loop runs. */
        StandaloneFilterWindow& openAndShow (const juce::String& commandLine = {})
        {
            auto& w = open (commandLine);
            w.toFront (true);
            w.setVisible (true);
            // Boxes held back until the window is up arrive during this pump, so callers can check
            // dialogs->errors straight away.
            pumpMessages (messageSettle);
            return w;
        }

        void close() { window.reset(); }

        juce::File writeFile (const juce::String& name, const juce::MemoryBlock& content) const
        {
            auto file = folder.getChildFile (name);
            // Lets a name carry a subfolder, as in "a folder/my state.bin" or "presets/cut.state".
            file.getParentDirectory().createDirectory();
            // JUCE's replaceWithData deletes the file when given zero bytes, so an empty file has
            // to be made with create().
            EXPECT_TRUE (content.isEmpty() ? file.create().wasOk()
                                           : file.replaceWithData (content.getData(), content.getSize()));
            return file;
        }

        juce::File writeStateFile (const juce::String& name, const juce::MemoryBlock& state) const
        {
            return writeFile (name, state);
        }

        // For files that must survive byte for byte. An unreadable file fails the test here,
        // unlike in contentOf, which passes on whatever was read and leaves the verdict to the
        // caller's comparison.
        static juce::MemoryBlock bytesOf (const juce::File& file)
        {
            juce::MemoryBlock data;
            EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
            return data;
        }

        static juce::String contentOf (const juce::File& file)
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return choicesIn (data);
        }

        // One pixel of play allows for integer halves: a window 601 wide in an area 1000 wide
        // starts at 199, and its centre is 199 + 300 = 499, not 500. The user area is used, not
        // the whole display, so task bars and docks do not count as free space.
        static bool isCentred (const juce::Component& w)
        {
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (w.getBounds());
            const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>();
            return std::abs (w.getBounds().getCentreX() - area.getCentreX()) <= 1
                && std::abs (w.getBounds().getCentreY() - area.getCentreY()) <= 1;
        }

        juce::File folder;
        juce::File settingsFile;
        std::unique_ptr<juce::PropertiesFile> settings;
        // Shared with the window's services, and held here too, so the record can still be read
        // after close().
        std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
        int quitRequests = 0;
        // Declared after the settings, so that it is also destroyed before them should the
        // fixture's own destructor have to do it.
        std::unique_ptr<StandaloneFilterWindow> window;
    };
}

//==============================================================================
TEST_F (StandaloneWindow, FirstStartWithoutSettingsIsCentredWithNativeTitleBarAndDefaults)
{
    // With a null settings pointer nothing can be restored, so position and state have to come
    // from the window's own defaults.
    auto& w = open ({}, false);

    EXPECT_TRUE (w.isUsingNativeTitleBar());
    EXPECT_TRUE (isCentred (w));
    EXPECT_EQ (stateOf (*w.getProcessor()), defaultState());
    EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty());
    EXPECT_TRUE (w.isOnDesktop());
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (StandaloneWindow, ShowsTheProcessorsEditorAndTakesItsSize)
{
    auto& w = open();
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (w.getContentComponent());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), w.getProcessor());
    EXPECT_EQ (w.getContentComponent()->getWidth(), 600);
    EXPECT_EQ (w.getContentComponent()->getHeight(), 560);
    EXPECT_EQ (w.getProcessor()->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (w.getName(), "Test");
    EXPECT_EQ (w.getBackgroundColour(), juce::Colour (0xFF202020));
}

TEST_F (StandaloneWindow, DestructionStoresPositionAudioSetupAndStateThatConstructionRestores)
{
    {
        auto& w = open();
        // setParameter is deprecated in JUCE, and the macros silence the warning for this one
        // call. It changes the running processor directly, as a user's edit would, without
        // touching the settings or a file.
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        w.getProcessor()->setParameter (changedParameter, changedValue);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        w.setTopLeftPosition (123, 77);
        auto* devices = w.getDeviceManager();
        ASSERT_EQ (devices->getCurrentAudioDeviceType(), ManualDevice::typeName);

        // What the audio settings dialog does when the user picks a rate and a block size.
        auto setup = devices->getAudioDeviceSetup();
        setup.sampleRate = 44100.0;
        setup.bufferSize = 512;
        // The second argument marks the setup as the user's own choice. Only then does the device
        // manager include it in the XML it saves, which the window stores as "audioSetup".
        ASSERT_TRUE (devices->setAudioDeviceSetup (setup, true).isEmpty());
        // Destroying the window is what stores the values checked below, and it has to happen
        // before the second open().
        close();
    }

    EXPECT_EQ (settings->getIntValue ("windowX"), 123);
    EXPECT_EQ (settings->getIntValue ("windowY"), 77);
    const auto setup = settings->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), ManualDevice::typeName);
    EXPECT_EQ (setup->getIntAttribute ("audioDeviceRate"), 44100);
    EXPECT_EQ (setup->getIntAttribute ("audioDeviceBufferSize"), 512);
    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (settings->getValue ("filterState")));
    EXPECT_EQ (choicesIn (stored), changedState (changedParameter, changedValue));

    // The keys match without regard to case, and reach the disk when the settings are saved.
    EXPECT_EQ (settings->getIntValue ("WINDOWX"), 123);
    ASSERT_TRUE (settings->save());
    const auto onDisk = juce::XmlDocument::parse (settingsFile);
    ASSERT_NE (onDisk, nullptr);
    // In this storage format a value is a child element that carries its key in a "name"
    // attribute, so the lookup goes by attribute and not by tag.
    EXPECT_NE (onDisk->getChildByAttribute ("name", "filterState"), nullptr);

    // Reads from the same settings object, so what counts here is that construction takes back
    // each part: position, state, device type, rate and block size.
    auto& again = open();
    EXPECT_EQ (again.getX(), 123);
    EXPECT_EQ (again.getY(), 77);
    EXPECT_EQ (stateOf (*again.getProcessor()), changedState (changedParameter, changedValue));
    EXPECT_EQ (again.getDeviceManager()->getCurrentAudioDeviceType(), ManualDevice::typeName);
    auto* device = again.getDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);
}

TEST_F (StandaloneWindow, NoAudioOutputIsReportedOnceWhenTheWindowIsUp)
{
    auto& w = open ({}, true, false);

    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_NE (w.getContentComponent(), nullptr);
    EXPECT_TRUE (dialogs->errors.empty()) << "the box waits until the window is shown";

    // The report is posted during construction and delivered by the message loop, so the first
    // pump brings it and the second, below, shows that it is not repeated.
    pumpMessages (messageSettle);
    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, noOutputTitle);
    EXPECT_EQ (dialogs->errors[0].message, noOutputMessage);
    EXPECT_TRUE (dialogs->errors[0].message.contains ("Options > Audio Settings"));

    pumpMessages (messageSettle);
    EXPECT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (quitRequests, 0);
    close();

    // Closing stores the state even when no device was ever open, so the user's sound does not
    // depend on working audio.
    EXPECT_TRUE (settings->containsKey ("filterState"));
}

// An open device is not enough to be heard. The channel attribute is a string of binary digits, so
// "0" means that no output is active: the device pointer is non-null here, yet the same report
// must come. A check for a missing device alone would stay silent.
TEST_F (StandaloneWindow, ADeviceOpenedWithoutOutputChannelsIsReported)
{
    const auto setup = juce::parseXML ("<DEVICESETUP deviceType=\"" + juce::String (ManualDevice::typeName)
                                       + "\" audioOutputDeviceName=\"Manual\" audioInputDeviceName=\"Manual\""
                                         " audioDeviceOutChans=\"0\"/>");
    ASSERT_NE (setup, nullptr);
    settings->setValue ("audioSetup", setup.get());

    auto& w = open();
    auto* device = w.getDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->getActiveOutputChannels().isZero());

    pumpMessages (messageSettle);
    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, noOutputTitle);
}

TEST_F (StandaloneWindow, AnOpenedOutputIsNotReported)
{
    auto& w = open();
    // Rules out that the empty error list below merely reflects a device that never opened.
    ASSERT_NE (w.getDeviceManager()->getCurrentAudioDevice(), nullptr);

    pumpMessages (messageSettle);
    EXPECT_TRUE (dialogs->errors.empty());
}

// The report is still queued when its window is destroyed. Running the loop afterwards shows that
// the pending message neither opens a box nor reaches into the dead window.
TEST_F (StandaloneWindow, AWindowClosedBeforeTheReportArrivesIsLeftAlone)
{
    open ({}, true, false);
    close();

    pumpMessages (messageSettle);
    EXPECT_TRUE (dialogs->errors.empty());
}

namespace
{
    const juce::String stoppedTitle ("Audio device stopped");
    const juce::String stoppedMessage ("The audio device has stopped. Choose Options > Audio Settings to start it again.");

    /** The audio settings dialog the window opened, closed again. */
    bool closeAudioSettingsDialog()
    {
        // Returns as soon as one dialog is deleted, because the deletion changes the list being
        // walked. False means that no dialog was open, which lets the caller's check fail.
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            {
                delete dialog;
                return true;
            }
        return false;
    }

    /** Translations in place for one test. */
    struct ScopedTranslations
    {
        // JUCE takes ownership of the mappings object, so it is never deleted here; setting
        // nullptr in the destructor frees it and brings back the untranslated texts for the tests
        // that follow. The false makes the keys match with regard to case.
        explicit ScopedTranslations (const juce::String& text)
        {
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (text, false));
        }
        ~ScopedTranslations() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
    };
}

TEST_F (StandaloneWindow, ADeviceThatStopsByItselfIsReportedOnceAndAudioSettingsStartsItAgain)
{
    auto& w = openAndShow();
    // The window must be up and the device playing before the stop, otherwise the box could be
    // confused with a startup report.
    auto* device = ManualDevice::lastOpened;
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isPlaying());
    ASSERT_TRUE (dialogs->errors.empty());

    device->stopOnItsOwn();
    pumpMessages (messageSettle);

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, stoppedTitle);
    EXPECT_EQ (dialogs->errors[0].message, stoppedMessage);
    EXPECT_TRUE (dialogs->errors[0].overShownWindow);
    pumpMessages (messageSettle);
    EXPECT_EQ (dialogs->errors.size(), 1u) << "one box for one stop";

    // What the box tells the user to do starts a device again, which runs the processor.
    w.menuItemSelected (StandaloneFilterWindow::audioSettingsItem, 1);
    // The dialog is opened and closed with no choice made in it; that alone has to leave a device
    // playing.
    EXPECT_TRUE (closeAudioSettingsDialog());
    // Read afresh, since starting audio again may put a new device object in place of the one that
    // stopped. The comparison with the device manager's current device below ties the pointer to
    // the window's own audio.
    auto* restarted = ManualDevice::lastOpened;
    ASSERT_NE (restarted, nullptr);
    EXPECT_TRUE (restarted->isPlaying());
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice(), restarted);
    juce::AudioBuffer<float> input (2, restarted->getCurrentBufferSizeSamples()), output (2, input.getNumSamples());
    input.clear();
    // Runs one silent block through the restarted device, then checks that normal running brings
    // no further box.
    restarted->runBlock (input, output);
    pumpMessages (messageSettle);
    EXPECT_EQ (dialogs->errors.size(), 1u);

    // A second stop is a new fault, told again.
    restarted->stopOnItsOwn();
    pumpMessages (messageSettle);
    ASSERT_EQ (dialogs->errors.size(), 2u);
    EXPECT_EQ (dialogs->errors[1].title, stoppedTitle);
}

// The counterpart to the test above. A new buffer size stops and restarts the device and closing
// it stops it for good, but both come from the user's side, so neither may be reported as a fault.
TEST_F (StandaloneWindow, DeviceChangesMadeThroughTheDeviceManagerAreNotReported)
{
    auto& w = openAndShow();
    auto& devices = *w.getDeviceManager();

    // What the audio settings dialog does: another buffer size, then no device at all.
    auto setup = devices.getAudioDeviceSetup();
    // Picks a size other than the current one: 256 becomes 512, and whatever else was set becomes
    // 256. With an unchanged setup the device manager would have nothing to reopen and the test
    // would prove nothing.
    setup.bufferSize = setup.bufferSize == 256 ? 512 : 256;
    EXPECT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    pumpMessages (messageSettle);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), setup.bufferSize);

    devices.closeAudioDevice();
    pumpMessages (messageSettle);

    EXPECT_TRUE (dialogs->errors.empty());
}

TEST_F (StandaloneWindow, TheStoppedDeviceBoxGoesThroughTheTranslation)
{
    // The keys repeat the English title and message letter for letter, because the lookup goes by
    // the full text. If the application's wording changes, the key no longer matches and the
    // English text shows up in the check.
    const ScopedTranslations german ("language: German\n"
                                     "\"Audio device stopped\" = \"Audiogeraet angehalten\"\n"
                                     "\"The audio device has stopped. Choose Options > Audio Settings to start it again.\" = "
                                     "\"Das Audiogeraet ist angehalten.\"\n");
    openAndShow();

    ManualDevice::lastOpened->stopOnItsOwn();
    pumpMessages (messageSettle);

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Audiogeraet angehalten");
    EXPECT_EQ (dialogs->errors[0].message, "Das Audiogeraet ist angehalten.");
}

TEST_F (StandaloneWindow, NativeTitleBarSettingIsRead)
{
    // Has to be set before open(), because the title bar is chosen during construction.
    settings->setValue ("nativeTitleBar", false);
    EXPECT_FALSE (open().isUsingNativeTitleBar());
}

TEST_F (StandaloneWindow, DeviceBlocksRunThroughTheProcessor)
{
    auto& w = open();
    auto* device = ManualDevice::lastOpened;
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (device->isPlaying());

    // The player prepared the processor for the device.
    const auto blockSize = device->getCurrentBufferSizeSamples();
    // Rate and block size must match the device's before the first block runs, since the processor
    // sizes its work by them.
    EXPECT_EQ (w.getProcessor()->getSampleRate(), device->getCurrentSampleRate());
    EXPECT_EQ (w.getProcessor()->getBlockSize(), blockSize);

    // The impulse responses may be read away from the audio thread, so the
    // cabinet is heard after some blocks: run real-time blocks for up to two seconds.
    const auto input = TestSupport::noiseBuffer (2, blockSize, 100u, 0.005f);
    juce::AudioBuffer<float> output (2, blockSize);
    bool heard = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;

    while (! heard && juce::Time::getMillisecondCounter() < deadline)
    {
        // Cleared for each block, so that sound counts as heard only if this very block produced
        // it.
        output.clear();
        device->runBlock (input, output);
        // Both channels have to carry sound in the same block; one silent side keeps the loop
        // going until the deadline.
        heard = output.getMagnitude (0, blockSize) > 0.0f && output.getMagnitude (1, blockSize) > 0.0f;
        // Gives other threads time to finish reading the impulse responses between blocks.
        juce::Thread::sleep (5);
    }

    ASSERT_TRUE (heard) << "no sound came out (is the IR library beside the test executable?)";
    bool differs = false;
    // One differing sample is enough. If all of them matched, the device's input would have been
    // passed through or left in place unprocessed.
    for (int i = 0; i < blockSize && ! differs; ++i)
        differs = output.getSample (0, i) != input.getSample (0, i);
    EXPECT_TRUE (differs) << "the device's input came out unconvolved";
}

//==============================================================================
struct PlacementCase
{
    const char* name;
    // False leaves both keys out of the settings, and x and y are then ignored.
    bool stored;
    int x, y;
    bool centred;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo (const PlacementCase& c, std::ostream* os) { *os << c.name; }

class StandaloneWindowPlacement : public StandaloneWindow,
                                  public ::testing::WithParamInterface<PlacementCase>
{};

// One coordinate of -100 is enough to discard the pair: (-100, 60) and (60, -100) both end up
// centred. Zero is an ordinary coordinate, so (0, 0) must put the window in the corner and not
// count as missing.
TEST_P (StandaloneWindowPlacement, MinusOneHundredMeansNoPosition)
{
    const auto& c = GetParam();
    if (c.stored)
    {
        settings->setValue ("windowX", c.x);
        settings->setValue ("windowY", c.y);
    }

    auto& w = open();

    if (c.centred)
    {
        EXPECT_TRUE (isCentred (w)) << w.getBounds().toString();
    }
    else
    {
        EXPECT_EQ (w.getX(), c.x);
        EXPECT_EQ (w.getY(), c.y);
    }
}

// The last argument turns each case's name into part of the test's name, where GoogleTest takes
// only letters, digits and underscores; hence names such as xIsMinus100.
INSTANTIATE_TEST_SUITE_P (Settings, StandaloneWindowPlacement,
    ::testing::Values (PlacementCase { "missing", false, 0, 0, true },
                       PlacementCase { "xIsMinus100", true, -100, 60, true },
                       PlacementCase { "yIsMinus100", true, 60, -100, true },
                       PlacementCase { "both", true, 40, 30, false },
                       PlacementCase { "origin", true, 0, 0, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (StandaloneWindow, CommandLineStateFileOverridesSavedState)
{
    // The stored state changes a different parameter from the file's. Were it applied first and
    // not fully replaced, room_balance would keep 0.9 and the comparison with a state that changes
    // only balance would fail.
    settings->setValue ("filterState", changedStateData (ParameterTable::room_balance, 0.9f).toBase64Encoding());
    const auto file = writeStateFile ("given.state", changedStateData (changedParameter, changedValue));

    auto& w = open (file.getFullPathName());

    EXPECT_EQ (stateOf (*w.getProcessor()), changedState (changedParameter, changedValue));
    EXPECT_EQ (w.getCurrentStateFilePath(), file.getFullPathName());
}

TEST_F (StandaloneWindow, QuotedCommandLinePathWithSpaceIsRead)
{
    const auto file = writeStateFile ("a folder/my state.bin", changedStateData (changedParameter, changedValue));

    // The quotes belong to the command line, not to the name, so the window has to strip them; the
    // path it reports below is the bare one.
    auto& w = open (file.getFullPathName().quoted());

    EXPECT_EQ (stateOf (*w.getProcessor()), changedState (changedParameter, changedValue));
    EXPECT_EQ (w.getCurrentStateFilePath(), file.getFullPathName());
}

TEST_F (StandaloneWindow, CommandLineNamingNoFileRestoresNothingAndSaveAsksForAFile)
{
    // A usable state sits in the settings, yet the defaults are expected below: a command line
    // that names no readable file does not fall back on the stored state.
    settings->setValue ("filterState", changedStateData (changedParameter, changedValue).toBase64Encoding());
    const auto file = writeStateFile ("given.state", changedStateData (changedParameter, changedValue));

    // A path followed by another argument is not split: it names no file,
    // and the user is told that the sound they asked for is not loaded.
    auto& w = openAndShow (file.getFullPathName() + " --verbose");

    EXPECT_EQ (stateOf (*w.getProcessor()), defaultState());
    EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty());
    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Error whilst loading");
    EXPECT_EQ (dialogs->errors[0].message, about (readErrorMessage, juce::File (file.getFullPathName() + " --verbose")));

    // An empty file as the answer is a cancelled chooser. Here only the question matters, as proof
    // that Save did not quietly pick a file.
    dialogs->answers.emplace_back();
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);
    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_TRUE (dialogs->questions[0].save);
}

TEST_F (StandaloneWindow, UnreadableCommandLineFileShowsTheLoadError)
{
    // A file that reports no size but has content cannot be read whole, even by root.
    const juce::File unreadable ("/proc/self/status");
    ASSERT_TRUE (unreadable.existsAsFile());

    auto& w = openAndShow (unreadable.getFullPathName());

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Error whilst loading");
    EXPECT_EQ (dialogs->errors[0].message, about (readErrorMessage, unreadable));
    EXPECT_EQ (stateOf (*w.getProcessor()), defaultState());
    EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty()) << "what could not be read is not known to be a state";
}

// The application builds the window (restoring the state named on the command
// line) before it brings it to the front: a box opened during the build would
// lie behind the window.
struct CommandLineFileCase
{
    const char* name;
    const char* message;
    // A function, because the cases are listed before SetUp has made the folder; the test calls it
    // with the fixture's folder once that exists.
    std::function<juce::File (const juce::File& folder)> make;
};

void PrintTo (const CommandLineFileCase& c, std::ostream* os) { *os << c.name; }

class CommandLineFileBox : public StandaloneWindow,
                           public ::testing::WithParamInterface<CommandLineFileCase>
{};

TEST_P (CommandLineFileBox, ComesUpOnceTheWindowIsShown)
{
    const auto file = GetParam().make (folder);

    // Uses open() and takes the remaining steps of openAndShow by hand, so that the error list can
    // be checked between building and showing.
    auto& w = open (file.getFullPathName());
    EXPECT_TRUE (dialogs->errors.empty()) << "no box while the window is being built";

    w.toFront (true);
    w.setVisible (true);
    pumpMessages (messageSettle);

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Error whilst loading");
    EXPECT_EQ (dialogs->errors[0].message, about (GetParam().message, file));
    // Recorded when the box was opened: it needs a visible window beneath it, which is why the
    // report has to wait.
    EXPECT_TRUE (dialogs->errors[0].overShownWindow);

    pumpMessages (messageSettle);
    EXPECT_EQ (dialogs->errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Files, CommandLineFileBox,
    ::testing::Values (CommandLineFileCase { "missing", "Couldn't read from the specified file!",
                                             [] (const juce::File& folder) { return folder.getChildFile ("nosuch.state"); } },
                       CommandLineFileCase { "unreadable", "Couldn't read from the specified file!",
                                             [] (const juce::File&) { return juce::File ("/proc/self/status"); } },
                       CommandLineFileCase { "notAState", "The specified file is not a saved state!",
                                             [] (const juce::File& folder)
                       {
                           auto file = folder.getChildFile ("take.wav");
                           const auto take = takeBytes();
                           EXPECT_TRUE (file.replaceWithData (take.getData(), take.getSize()));
                           return file;
                       } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (StandaloneWindow, MenuBarHasFileAndOptions)
{
    auto& w = open();
    EXPECT_EQ (w.getMenuBarNames(), juce::StringArray ({ "File", "Options" }));

    // Turns a menu into lines that can be compared at once, each with identifier, text and marks,
    // so a wrong order, a lost separator or a disabled item all show. An entry reads "2 Save
    // current state" when enabled and not ticked.
    const auto describe = [&w] (int index)
    {
        juce::StringArray items;
        const auto menu = w.getMenuForIndex (index, {});
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                items.add ("---");
            else
                items.add (juce::String (item.itemID) + " " + item.text
                           + (item.isEnabled ? "" : " (disabled)") + (item.isTicked ? " (ticked)" : ""));
        }
        return items;
    };

    EXPECT_EQ (describe (0), juce::StringArray ({ "1 Load a saved state...", "2 Save current state",
                                                  "3 Save current state as...", "---", "4 Reset to default state",
                                                  "---", "5 Quit" }));
    EXPECT_EQ (describe (1), juce::StringArray ({ "6 Audio Settings...", "---" }));
    // There is no third menu; an index past the end has to give an empty one.
    EXPECT_TRUE (describe (2).isEmpty());
}

TEST_F (StandaloneWindow, QuitItemAndCloseButtonAskTheApplicationToQuit)
{
    auto& w = open();
    w.menuItemSelected (StandaloneFilterWindow::quitItem, 0);
    EXPECT_EQ (quitRequests, 1);
    // The close button goes the same way as the Quit item: the window asks and leaves its own
    // destruction to whoever receives the request.
    w.closeButtonPressed();
    EXPECT_EQ (quitRequests, 2);

    // Unknown identifiers do nothing; the menu index is not looked at.
    w.menuItemSelected (99, 0);
    w.menuItemSelected (StandaloneFilterWindow::quitItem, 1);
    // The unknown 99 adds nothing, while quitItem under the other menu's index counts as usual: 2
    // + 1 = 3.
    EXPECT_EQ (quitRequests, 3);
    EXPECT_TRUE (dialogs->questions.empty());
}

TEST_F (StandaloneWindow, LoadReadsTheChosenFileStartingAtTheLastStateFile)
{
    const auto file = writeStateFile ("saved.state", changedStateData (changedParameter, changedValue));
    // Only tells the chooser where to start. The state comes from the file the user then picks,
    // which here is the same one.
    settings->setValue ("lastStateFile", file.getFullPathName());
    auto& w = open();

    dialogs->answers.push_back (file);
    w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);

    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_FALSE (dialogs->questions[0].save);
    EXPECT_EQ (dialogs->questions[0].title, "Load a saved state");
    EXPECT_EQ (dialogs->questions[0].startingFile, file);
    EXPECT_EQ (stateOf (*w.getProcessor()), changedState (changedParameter, changedValue));
    EXPECT_EQ (w.getCurrentStateFilePath(), file.getFullPathName());
    EXPECT_TRUE (dialogs->errors.empty());
}

TEST_F (StandaloneWindow, CancelledChoosersChangeNothing)
{
    const auto file = writeStateFile ("saved.state", changedStateData (changedParameter, changedValue));
    auto& w = open (file.getFullPathName());

    // One cancelled Load and one cancelled Save As. The checks below cover what either could
    // disturb: the current path, the running state and the file on disk.
    dialogs->answers.emplace_back();
    w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);
    dialogs->answers.emplace_back();
    w.menuItemSelected (StandaloneFilterWindow::saveStateAsItem, 0);

    EXPECT_EQ (dialogs->questions.size(), 2u);
    EXPECT_EQ (w.getCurrentStateFilePath(), file.getFullPathName());
    EXPECT_EQ (stateOf (*w.getProcessor()), changedState (changedParameter, changedValue));
    EXPECT_EQ (contentOf (file), changedState (changedParameter, changedValue));
    EXPECT_TRUE (dialogs->errors.empty());
}

TEST_F (StandaloneWindow, LoadOfAnUnreadableFileShowsErrorKeepsStateAndNamesNoFile)
{
    auto& w = open();
    // A folder exists under that name but cannot be read as a file, which makes the load fail for
    // any user, root included.
    const auto notAFile = folder.getChildFile ("a folder");
    ASSERT_TRUE (notAFile.createDirectory());

    dialogs->answers.push_back (notAFile);
    w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Error whilst loading");
    EXPECT_EQ (dialogs->errors[0].message, about (readErrorMessage, notAFile));
    EXPECT_EQ (stateOf (*w.getProcessor()), defaultState());
    EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty());
}

TEST_F (StandaloneWindow, SaveAfterLoadWritesTheLoadedFileWithoutAsking)
{
    const auto file = writeStateFile ("saved.state", defaultStateData());
    auto& w = open();
    dialogs->answers.push_back (file);
    w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    w.getProcessor()->setParameter (changedParameter, changedValue);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);

    // The one question is the Load's; Save wrote to the loaded file without adding a second.
    EXPECT_EQ (dialogs->questions.size(), 1u);
    EXPECT_EQ (contentOf (file), changedState (changedParameter, changedValue));
    EXPECT_TRUE (dialogs->errors.empty());
}

TEST_F (StandaloneWindow, SaveWithoutCurrentFileRunsSaveAs)
{
    auto& w = open();
    const auto target = folder.getChildFile ("new.state");

    dialogs->answers.push_back (target);
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);

    ASSERT_EQ (dialogs->questions.size(), 1u);
    // The save flag tells the two choosers apart: with no current file, Save has to open the one
    // for saving, and the chosen file then becomes the current one.
    EXPECT_TRUE (dialogs->questions[0].save);
    EXPECT_EQ (dialogs->questions[0].title, "Save current state");
    EXPECT_EQ (contentOf (target), defaultState());
    EXPECT_EQ (w.getCurrentStateFilePath(), target.getFullPathName());
}

TEST_F (StandaloneWindow, SaveToAVanishedCurrentFileRunsSaveAs)
{
    const auto file = writeStateFile ("saved.state", defaultStateData());
    auto& w = open (file.getFullPathName());
    // The window still remembers the path, but the file is gone. Save must notice this and ask,
    // and must not bring the old name back, as the check on file.exists() shows.
    ASSERT_TRUE (file.deleteFile());
    const auto target = folder.getChildFile ("elsewhere.state");

    dialogs->answers.push_back (target);
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);

    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_TRUE (dialogs->questions[0].save);
    EXPECT_EQ (contentOf (target), defaultState());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (w.getCurrentStateFilePath(), target.getFullPathName());
}

// A name typed without an extension gets the one the factory presets have;
// a file already under the completed name is not overwritten unasked: the
// chooser opens again on it, and only the user's second answer writes it.
TEST_F (StandaloneWindow, SaveAsWithoutAnExtensionWritesAStateFileAndAsksBeforeReplacingOne)
{
    auto& w = open();
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    w.getProcessor()->setParameter (changedParameter, changedValue);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    dialogs->answers.push_back (folder.getChildFile ("crunch"));
    w.menuItemSelected (StandaloneFilterWindow::saveStateAsItem, 0);

    const auto written = folder.getChildFile ("crunch.state");
    EXPECT_EQ (contentOf (written), changedState (changedParameter, changedValue));
    EXPECT_FALSE (folder.getChildFile ("crunch").exists());
    EXPECT_EQ (w.getCurrentStateFilePath(), written.getFullPathName());

    const auto mine = writeStateFile ("lead.state", defaultStateData());
    const auto before = bytesOf (mine);
    dialogs->answers.push_back (folder.getChildFile ("lead"));
    dialogs->answers.emplace_back(); // the user cancels when asked again
    w.menuItemSelected (StandaloneFilterWindow::saveStateAsItem, 0);

    // One question for "crunch" and two for "lead": the chooser first returns the bare name, then
    // opens again on lead.state because that file already exists.
    ASSERT_EQ (dialogs->questions.size(), 3u);
    EXPECT_EQ (dialogs->questions[2].startingFile, mine);
    EXPECT_EQ (bytesOf (mine), before);
    // The cancelled second answer leaves the current file where the last successful save put it,
    // at crunch.state.
    EXPECT_EQ (w.getCurrentStateFilePath(), written.getFullPathName());

    dialogs->answers.push_back (folder.getChildFile ("lead"));
    dialogs->answers.push_back (mine); // and confirms it the next time
    w.menuItemSelected (StandaloneFilterWindow::saveStateAsItem, 0);
    EXPECT_EQ (contentOf (mine), changedState (changedParameter, changedValue));
    EXPECT_TRUE (dialogs->errors.empty());
}

TEST_F (StandaloneWindow, SaveAsToAnUnwritablePlaceShowsErrorAndNamesTheFile)
{
    auto& w = open();
    const auto target = folder.getChildFile ("no such folder").getChildFile ("x.state");

    dialogs->answers.push_back (target);
    w.menuItemSelected (StandaloneFilterWindow::saveStateAsItem, 0);

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Error whilst saving");
    EXPECT_EQ (dialogs->errors[0].message, about (writeErrorMessage, target));
    // Save As makes the chosen path current even though the write failed. This differs from a
    // failed Load, after which no current file remains.
    EXPECT_EQ (w.getCurrentStateFilePath(), target.getFullPathName());
    EXPECT_FALSE (target.exists());
}

TEST_F (StandaloneWindow, SaveAfterAnUnreadableCommandLineFileAsksForAFile)
{
    // A file in /proc exists but cannot be read whole, even by root.
    auto& w = openAndShow ("/proc/self/status");
    ASSERT_EQ (dialogs->errors.size(), 1u);

    // The failed read left no current file, so Save has to ask. The error count below stays at 1:
    // cancelling the chooser is not a fault to report.
    dialogs->answers.emplace_back();
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);

    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_TRUE (dialogs->questions[0].save);
    EXPECT_EQ (dialogs->errors.size(), 1u);
}

TEST_F (StandaloneWindow, SaveCutShortKeepsTheOldFileAndShowsTheError)
{
    const auto oldState = changedStateData (changedParameter, changedValue);
    const auto file = writeStateFile ("saved.state", oldState);
    auto& w = open (file.getFullPathName());
    // Puts the processor at a state other than the file's, so that a partly or wholly replaced
    // file would differ from the old content checked below.
    w.getProcessor()->setStateInformation (defaultStateData().getData(), (int) defaultStateData().getSize());

    {
        // As a full disk would: the new state stops half-way.
        const ScopedFileSizeLimit limit (defaultStateData().getSize() / 2);
        ASSERT_TRUE (limit.isApplied());
        w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);
    }

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].title, "Error whilst saving");
    // Save speaks of "the current save file" without a path, whereas Save As names the file the
    // user has just chosen.
    EXPECT_EQ (dialogs->errors[0].message, "Couldn't write to the current save file!");
    EXPECT_EQ (contentOf (file), choicesIn (oldState));
    EXPECT_EQ (hiddenEntriesIn (folder), 0);
}

TEST_F (StandaloneWindow, SaveAsCutShortOverAnExistingFileKeepsItAndShowsTheError)
{
    const auto oldState = changedStateData (changedParameter, changedValue);
    const auto file = writeStateFile ("saved.state", oldState);
    auto& w = open();

    // One answer is enough although the file exists, because the name was given in full. The
    // second question is for names the window completed itself.
    dialogs->answers.push_back (file);
    {
        const ScopedFileSizeLimit limit (defaultStateData().getSize() / 2);
        ASSERT_TRUE (limit.isApplied());
        w.menuItemSelected (StandaloneFilterWindow::saveStateAsItem, 0);
    }

    ASSERT_EQ (dialogs->errors.size(), 1u);
    EXPECT_EQ (dialogs->errors[0].message, about (writeErrorMessage, file));
    EXPECT_EQ (contentOf (file), choicesIn (oldState));
    EXPECT_EQ (w.getCurrentStateFilePath(), file.getFullPathName());
    EXPECT_EQ (hiddenEntriesIn (folder), 0);
}

// The current file is just a remembered path, and its content may change after it was loaded. Save
// therefore has to look at what the file holds now: finding no state, it asks for another place
// and leaves the recording alone.
TEST_F (StandaloneWindow, SaveNeverOverwritesACurrentFileThatNoLongerHoldsAState)
{
    const auto file = writeStateFile ("saved.state", defaultStateData());
    auto& w = open (file.getFullPathName());
    ASSERT_EQ (w.getCurrentStateFilePath(), file.getFullPathName());

    // Another program puts a take where the state was.
    ASSERT_TRUE (file.replaceWithData (takeBytes().getData(), takeBytes().getSize()));
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    w.getProcessor()->setParameter (changedParameter, changedValue);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    const auto target = folder.getChildFile ("elsewhere.state");

    dialogs->answers.push_back (target);
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);

    ASSERT_EQ (dialogs->questions.size(), 1u);
    EXPECT_TRUE (dialogs->questions[0].save);
    EXPECT_EQ (dialogs->questions[0].title, "Save current state");
    EXPECT_EQ (bytesOf (file), takeBytes());
    EXPECT_EQ (contentOf (target), changedState (changedParameter, changedValue));
    EXPECT_EQ (w.getCurrentStateFilePath(), target.getFullPathName());
    EXPECT_TRUE (dialogs->errors.empty());
}

//==============================================================================
struct NotAStateCase
{
    const char* name;
    // A function, so that the bytes are made when a test runs and not while the cases are being
    // listed.
    std::function<juce::MemoryBlock()> content;
};

void PrintTo (const NotAStateCase& c, std::ostream* os) { *os << c.name; }

class NotAStateFile : public StandaloneWindow,
                      public ::testing::WithParamInterface<NotAStateCase>
{
protected:
    // A failed ASSERT here leaves this helper only, and the test that called it goes on. The size
    // check comes first because errors[0] must exist before it is read.
    void expectTheLoadErrorSaysSo (const juce::File& file) const
    {
        ASSERT_EQ (dialogs->errors.size(), 1u);
        EXPECT_EQ (dialogs->errors[0].title, "Error whilst loading");
        EXPECT_EQ (dialogs->errors[0].message, about (notAStateMessage, file));
    }

    /** "Save current state" asks for a file (the test cancels) and leaves the file be. */
    void expectSaveAsksAndLeaves (StandaloneFilterWindow& w, const juce::File& file, const juce::MemoryBlock& content)
    {
        // Counted from here, since the Load test has already asked two questions by this point and
        // the command-line test none.
        const auto questionsBefore = dialogs->questions.size();
        dialogs->answers.emplace_back();
        w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);

        ASSERT_EQ (dialogs->questions.size(), questionsBefore + 1);
        EXPECT_TRUE (dialogs->questions.back().save);
        // The size alone settles the empty case; for the others the bytes are compared as well, as
        // equal length does not prove equal content.
        EXPECT_EQ (file.getSize(), (juce::int64) content.getSize());
        if (! content.isEmpty())
        {
            EXPECT_EQ (bytesOf (file), content);
        }
    }
};

TEST_P (NotAStateFile, OnTheCommandLineIsReportedAndNeverBecomesTheCurrentFile)
{
    const auto content = GetParam().content();
    const auto file = writeFile ("take.wav", content);

    auto& w = openAndShow (file.getFullPathName());

    expectTheLoadErrorSaysSo (file);
    EXPECT_EQ (stateOf (*w.getProcessor()), defaultState());
    EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty());
    // Closes the loop from the user's side: after the refused file, Save must not write a state
    // over it.
    expectSaveAsksAndLeaves (w, file, content);
}

TEST_P (NotAStateFile, ThroughLoadIsReportedKeepsTheStateAndNeverBecomesTheCurrentFile)
{
    const auto content = GetParam().content();
    const auto file = writeFile ("take.wav", content);
    const auto stateFile = writeStateFile ("saved.state", changedStateData (changedParameter, changedValue));
    auto& w = open();
    // A proper state is loaded first, so that there is something to lose: the refused file must
    // leave this sound running.
    dialogs->answers.push_back (stateFile);
    w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);
    ASSERT_EQ (w.getCurrentStateFilePath(), stateFile.getFullPathName());

    dialogs->answers.push_back (file);
    w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);

    expectTheLoadErrorSaysSo (file);
    EXPECT_EQ (stateOf (*w.getProcessor()), changedState (changedParameter, changedValue));
    // Cleared, although the sound still comes from stateFile. The next Save thus asks and can
    // overwrite neither the refused file nor, as the last check shows, the earlier one.
    EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty());
    expectSaveAsksAndLeaves (w, file, content);
    EXPECT_EQ (contentOf (stateFile), changedState (changedParameter, changedValue));
}

INSTANTIATE_TEST_SUITE_P (Contents, NotAStateFile,
    ::testing::Values (NotAStateCase { "wavTake", &takeBytes },
                       NotAStateCase { "empty", [] { return juce::MemoryBlock(); } },
                       NotAStateCase { "text", [] { return juce::MemoryBlock ("guitar take notes\n", 18); } },
                       NotAStateCase { "stateCutInHalf", []
                       {
                           // The first half only, as an interrupted write would leave it: a
                           // beginning that looks right is not enough to be accepted.
                           const auto state = defaultStateData();
                           return juce::MemoryBlock (state.getData(), state.getSize() / 2);
                       } },
                       NotAStateCase { "documentWithoutContainer", []
                       {
                           // Leaves out 8 bytes in front and 1 at the end, hence the 9: of 100
                           // bytes this would keep the 91 from index 8 to 98. The document alone,
                           // without its container, must be refused as well.
                           const auto state = defaultStateData();
                           return juce::MemoryBlock (state.begin() + 8, state.getSize() - 9);
                       } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (StandaloneWindow, ResetGivesDefaultsAndRemovesSavedState)
{
    settings->setValue ("filterState", changedStateData (changedParameter, changedValue).toBase64Encoding());
    auto& w = open();
    // Makes sure that the stored state was in effect, or the defaults after the reset would prove
    // nothing.
    ASSERT_EQ (stateOf (*w.getProcessor()), changedState (changedParameter, changedValue));
    auto* device = ManualDevice::lastOpened;
    ASSERT_NE (device, nullptr);

    w.menuItemSelected (StandaloneFilterWindow::resetStateItem, 0);

    EXPECT_EQ (stateOf (*w.getProcessor()), defaultState());
    EXPECT_FALSE (settings->containsKey ("filterState"));
    // Reset replaces the processor, so the window needs an editor that belongs to the new one.
    // Pointers to the processor or editor taken before a reset must not be used after it.
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (w.getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), w.getProcessor());

    // The new processor is the one the device now runs.
    EXPECT_EQ (w.getProcessor()->getSampleRate(), device->getCurrentSampleRate());
    juce::AudioBuffer<float> input (2, device->getCurrentBufferSizeSamples()), output (2, input.getNumSamples());
    input.clear();
    device->runBlock (input, output);

    // Reset removes the stored state at once, but closing stores the current one again, so the key
    // is back with the default sound in it.
    close();
    EXPECT_TRUE (settings->containsKey ("filterState"));
}

TEST_F (StandaloneWindow, AudioSettingsDialogOffersTheProcessorsChannels)
{
    auto& w = open();
    // The main window is a top-level window too, so the dialog is detected as one more than
    // before.
    const auto before = juce::TopLevelWindow::getNumTopLevelWindows();

    w.menuItemSelected (StandaloneFilterWindow::audioSettingsItem, 1);

    juce::DialogWindow* dialog = nullptr;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            dialog = d;

    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), before + 1);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio Settings");
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xFFD3D3D3));
    EXPECT_FALSE (dialog->isResizable());
    EXPECT_EQ (dialog->isUsingNativeTitleBar(), w.isUsingNativeTitleBar());
    EXPECT_TRUE (dialog->isCurrentlyModal());
    // The selector fits its own height to the controls it shows; only its kind is checked here.
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent()), nullptr);

    // The menu call returned with the dialog still open, so the test has to delete it. Left alone,
    // it would turn up in the window list of later tests, where closeAudioSettingsDialog might
    // take it for its own.
    delete dialog;
}

#ifdef HALVORN_TEST_STATE_PRESETS_DIR
namespace
{
    /** The values the processor keeps of the parameters a state stores (flags aside). */
    std::vector<std::pair<int, float>> settingsOf (juce::AudioProcessor& processor)
    {
        // Goes through the processor's saved state, so the comparison covers what a file would
        // hold. If the container cannot be read the list stays empty. The index is validated
        // before it is used to look up the table entry, which guards the array access.
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        std::vector<std::pair<int, float>> settings;
        if (const auto values = StateDocument::readContainer (state.getData(), (int) state.getSize()))
            for (const auto& v : *values)
                if (ParameterTable::isValidIndex (v.parameterIndex) && ParameterTable::entries[(size_t) v.parameterIndex].kind != ParameterTable::Kind::flag)
                    settings.emplace_back (v.parameterIndex, v.value);
        return settings;
    }

    // Builds the same list from the preset table. It has to follow ParameterTable::stateOrder and
    // leave out flags just as the other overload does, because the two vectors are compared
    // element by element, order included.
    std::vector<std::pair<int, float>> settingsOf (const FactoryPresets::Preset& preset)
    {
        const auto values = FactoryPresets::valuesOf (preset);
        std::vector<std::pair<int, float>> settings;
        for (auto index : ParameterTable::stateOrder)
            if (ParameterTable::entries[(size_t) index].kind != ParameterTable::Kind::flag)
                settings.emplace_back ((int) index, values[(size_t) index]);
        return settings;
    }
}

// The build's presets folder, through the window's default services: a new
// user's Load opens there, and each file gives the table's settings without
// becoming the file Save writes to.
TEST_F (StandaloneWindow, LoadStartsAmongTheFactoryPresetsAndEachGivesItsSettings)
{
    const juce::File presets (HALVORN_TEST_STATE_PRESETS_DIR);
    auto& w = open();

    // Backwards, so that each preset is loaded over a different sound.
    const auto& table = FactoryPresets::all();
    for (auto it = table.rbegin(); it != table.rend(); ++it)
    {
        const auto& preset = *it;
        // The files are found by the presets' names in the table, so a preset whose file is
        // missing or named differently fails at this point.
        dialogs->answers.push_back (presets.getChildFile (juce::String (preset.name) + ".state"));
        w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);

        // Holds in each round, also after earlier presets were loaded: loading one does not move
        // the chooser's starting place away from the folder.
        EXPECT_EQ (dialogs->questions.back().startingFile, presets);
        EXPECT_EQ (settingsOf (*w.getProcessor()), settingsOf (preset)) << preset.name;
        EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty()) << preset.name;
    }
    EXPECT_TRUE (dialogs->errors.empty());

    // Saving asks for a file of the user's own.
    const auto mine = folder.getChildFile ("mine.state");
    dialogs->answers.push_back (mine);
    w.menuItemSelected (StandaloneFilterWindow::saveStateItem, 0);
    EXPECT_TRUE (dialogs->questions.back().save);
    EXPECT_TRUE (mine.existsAsFile());
}

// A damaged or missing preset file is reported, and the sound stays as it was.
TEST_F (StandaloneWindow, ADamagedOrMissingPresetFileIsReportedAndChangesNothing)
{
    const auto& preset = FactoryPresets::all().back();
    const auto good = FactoryPresets::stateOf (preset);
    // The last 20 bytes are missing, so the file starts as a real state and still has to be
    // refused. Writing it also creates the presets folder, which means that for gone.state only
    // the file itself is missing.
    const auto cut = writeFile ("presets/cut.state", juce::MemoryBlock (good.getData(), good.getSize() - 20));
    const auto missing = folder.getChildFile ("presets/gone.state");

    auto& w = open();
    const auto before = stateOf (*w.getProcessor());

    for (const auto& [file, message] : { std::pair { cut, about (notAStateMessage, cut) }, std::pair { missing, about (readErrorMessage, missing) } })
    {
        dialogs->answers.push_back (file);
        w.menuItemSelected (StandaloneFilterWindow::loadStateItem, 0);

        // Must come before back(), which is undefined on an empty vector. In the second round the
        // first error is still in the list, so it is the message with its file path that proves a
        // new one arrived.
        ASSERT_FALSE (dialogs->errors.empty()) << file.getFileName();
        EXPECT_EQ (dialogs->errors.back().message, message) << file.getFileName();
        EXPECT_EQ (stateOf (*w.getProcessor()), before) << file.getFileName();
        EXPECT_TRUE (w.getCurrentStateFilePath().isEmpty());
    }
}
#endif
