#include "PluginHostSupport.h"

#include "processor/ProcessorTestSupport.h"
#include "processor/ChoiceRules.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

// JUCE's own message pump; modal loops (runDispatchLoopUntil) are off in this build.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using namespace PluginHost;

    void runMessageLoop (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }
    using ProcessorTestSupport::TestIrLibrary;

#if JUCE_WINDOWS
    const char* const pluginBinaryName = "Dovedez_Halvorn.vst3";
#else
    const char* const pluginBinaryName = "Dovedez_Halvorn.so";
#endif

    /** The plug-in's binary loaded as a host loads it, with the entry points a
        VST3 module has on the system: ModuleEntry and ModuleExit on Linux,
        InitDll and ExitDll on Windows. */
    class PluginModule
    {
    public:
        explicit PluginModule (const juce::File& binary)
#if JUCE_WINDOWS
            : handle (LoadLibraryW (binary.getFullPathName().toWideCharPointer()))
#else
            : handle (dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
#endif
        {
        }

        ~PluginModule()
        {
            if (handle == nullptr)
                return;
#if JUCE_WINDOWS
            FreeLibrary (static_cast<HMODULE> (handle));
#else
            dlclose (handle);
#endif
        }

        PluginModule (const PluginModule&) = delete;
        PluginModule& operator= (const PluginModule&) = delete;

        bool isLoaded() const noexcept { return handle != nullptr; }

        template <typename Function>
        Function symbol (const char* name) const
        {
#if JUCE_WINDOWS
            return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name)));
#else
            return reinterpret_cast<Function> (dlsym (handle, name));
#endif
        }

        bool enter() const
        {
#if JUCE_WINDOWS
            const auto entry = symbol<bool (*)()> ("InitDll");
            return entry != nullptr && entry();
#else
            const auto entry = symbol<bool (*) (void*)> ("ModuleEntry");
            return entry != nullptr && entry (handle);
#endif
        }

        bool leave() const
        {
#if JUCE_WINDOWS
            const auto exit = symbol<bool (*)()> ("ExitDll");
#else
            const auto exit = symbol<bool (*)()> ("ModuleExit");
#endif
            return exit != nullptr && exit();
        }

    private:
        void* handle;
    };

    constexpr double rate = 48000.0;
    constexpr int blockLength = 512;

    // The same build of the same code on both sides; only the FFT plans'
    // rounding could differ, far below this.
    constexpr double sameCodeTolerance = 1.0e-6;

    const ParameterTable::Entry& entry (int index) { return ParameterTable::entries[(size_t) index]; }

    float normalisedDefault (int index)
    {
        const auto& e = entry (index);
        return e.maximum > e.minimum ? (e.defaultValue - e.minimum) / (e.maximum - e.minimum) : 0.0f;
    }

    /** The processor as the application runs it, reading the IR library from a folder. */
    juce::AudioBuffer<float> renderDirectly (const juce::File& irRoot, const juce::AudioBuffer<float>& input,
                                             const juce::MemoryBlock* state = nullptr)
    {
        auto p = ProcessorTestSupport::preparedProcessor (irRoot, 2, 2, blockLength, rate);
        if (state != nullptr)
            p->setStateInformation (state->getData(), (int) state->getSize());
        TestSupport::CoutCapture quiet;
        return process (*p, input, blockLength);
    }

    juce::AudioBuffer<float> renderHosted (const juce::File& bundle, const juce::AudioBuffer<float>& input)
    {
        auto plugin = load (bundle, rate, blockLength);
        TestSupport::CoutCapture quiet;
        return process (*plugin, input, blockLength);
    }
}

TEST (Vst3Host, ScanFindsOnePlugInWithItsFixedIdentity)
{
    const auto d = describe (builtVst3Bundle());

    EXPECT_EQ (d.name, "Dovedez_Halvorn");
    EXPECT_EQ (d.manufacturerName, "Dovedez");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    // Hosts keep this number in their sessions: it is the VST3 class id made
    // from the fixed manufacturer and plug-in codes, and must never change.
    EXPECT_EQ (d.uniqueId, (int) 0xe12ab2be) << "uniqueId " << juce::String::toHexString (d.uniqueId);
    EXPECT_EQ (d.version, HALVORN_TEST_VERSION);
    EXPECT_NE (d.version, "0.0.0");
    EXPECT_EQ (d.category, HALVORN_TEST_VST3_CATEGORY);
    EXPECT_TRUE (d.category.startsWith ("Fx|"));
}

TEST (Vst3Host, OutputEqualsTheProcessorReadingTheBundledLibrary)
{
    const auto input = TestSupport::noiseBuffer (2, blockLength * 24 + 77, 11u);
    const auto hosted = renderHosted (builtVst3Bundle(), input);
    const auto direct = renderDirectly (binaryFolder (builtVst3Bundle()), input);

    ASSERT_GT (direct.getMagnitude (0, direct.getNumSamples()), 0.01f) << "the bundled library gave silence";
    EXPECT_LT (maxDifference (hosted, direct), sameCodeTolerance);
}

// A bundle copied elsewhere with a different library beside its binary uses
// that library: the plug-in finds it from its own location, not the host's.
TEST (Vst3Host, TheLibraryIsFoundBesideThePlugInBinary)
{
    const juce::TemporaryFile tempFolder;
    const auto bundle = tempFolder.getFile().getChildFile (builtVst3Bundle().getFileName());
    const auto folder = binaryFolder (bundle);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto binary = binaryFolder (builtVst3Bundle()).getChildFile (pluginBinaryName);
    ASSERT_TRUE (binary.copyFileTo (folder.getChildFile (binary.getFileName())));

    TestIrLibrary fixture;
    fixture.write (ProcessorTestSupport::mic1DefaultFile, ProcessorTestSupport::decayingIR (1, 300, 1u));
    fixture.write (ProcessorTestSupport::mic2DefaultFile, ProcessorTestSupport::decayingIR (1, 200, 2u));
    fixture.write (ProcessorTestSupport::roomDefaultFile, ProcessorTestSupport::decayingIR (2, 500, 3u));
    ASSERT_TRUE (fixture.getRoot().getChildFile ("IRs_Halvorn").copyDirectoryTo (folder.getChildFile ("IRs_Halvorn")));

    const auto input = TestSupport::noiseBuffer (2, blockLength * 8, 5u);
    const auto hosted = renderHosted (bundle, input);
    const auto withFixture = renderDirectly (fixture.getRoot(), input);
    const auto withBuiltLibrary = renderDirectly (binaryFolder (builtVst3Bundle()), input);

    EXPECT_LT (maxDifference (hosted, withFixture), sameCodeTolerance);
    EXPECT_GT (maxDifference (hosted, withBuiltLibrary), 0.01);
    tempFolder.getFile().deleteRecursively();
}

TEST (Vst3Host, HostSeesTheParametersByIdentifierWithTheirRealDefaults)
{
    auto plugin = load (builtVst3Bundle(), rate, blockLength);

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        SCOPED_TRACE (entry (i).identifier);
        auto* p = parameterFor (*plugin, entry (i).identifier);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->getDefaultValue(), normalisedDefault (i), 1.0e-6);
        EXPECT_NEAR (p->getValue(), normalisedDefault (i), 1.0e-6);
    }
}

TEST (Vst3Host, AHostWritingEveryDefaultLeavesTheDefaults)
{
    auto plugin = load (builtVst3Bundle(), rate, blockLength);
    for (auto* p : plugin->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());

    juce::AudioBuffer<float> block (2, blockLength);
    block.clear();
    juce::MidiBuffer midi;
    {
        TestSupport::CoutCapture quiet;
        plugin->processBlock (block, midi);
    }

    const auto stored = storedValues (*plugin);
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        if (entry (i).kind != ParameterTable::Kind::flag)
        {
            EXPECT_EQ (stored[(size_t) i], entry (i).defaultValue) << entry (i).identifier;
        }
    }
}

// The host writes normalised values; the processor stores the value of the
// real range, a switch or a step landing on the nearest of its values. What
// the host reads back afterwards is what is stored (and heard): the written
// value itself for a continuous parameter, the step it landed on for the
// others. (Selections and distances follow the editor's rules as well:
// HostViewTest.)
class NormalisedWrite : public ::testing::TestWithParam<float>
{};

TEST_P (NormalisedWrite, StoresTheMappedValueAndTheHostReadsBackWhatIsStored)
{
    const auto normalised = GetParam();
    auto plugin = load (builtVst3Bundle(), rate, blockLength);
    juce::AudioBuffer<float> block (2, blockLength);
    juce::MidiBuffer midi;

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& e = entry (i);
        if (e.kind == ParameterTable::Kind::flag || ChoiceRules::groupOf (i) != nullptr
            || i == ParameterTable::mic1_distance || i == ParameterTable::mic2_distance)
            continue;

        SCOPED_TRACE (e.identifier);
        auto* p = parameterFor (*plugin, e.identifier);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (normalised);
        block.clear();
        {
            TestSupport::CoutCapture quiet;
            plugin->processBlock (block, midi);
        }

        const auto stored = storedValues (*plugin)[(size_t) i];
        const auto unrounded = e.minimum + normalised * (e.maximum - e.minimum);
        const auto expected = e.step > 0.0f ? e.minimum + std::round ((unrounded - e.minimum) / e.step) * e.step
                                            : unrounded;
        EXPECT_NEAR (stored, expected, 1.0e-5f * (e.maximum - e.minimum));

        // The plug-in tells the host from the message thread, after the write.
        const auto storedNormalised = (stored - e.minimum) / (e.maximum - e.minimum);
        for (int wait = 0; wait < 200 && std::abs (p->getValue() - storedNormalised) > 1.0e-6f; ++wait)
            runMessageLoop (10);
        EXPECT_NEAR (p->getValue(), storedNormalised, 1.0e-6f);
        if (e.kind == ParameterTable::Kind::continuous)
        {
            EXPECT_EQ (p->getValue(), normalised);
        }
    }
}

// 0.507853 is just above a switch's threshold, as a validator writing random values leaves it.
INSTANTIATE_TEST_SUITE_P (Vst3Host, NormalisedWrite, ::testing::Values (0.0f, 1.0f, 0.37f, 0.507853f, 0.74f));

// A validator's state test, replayed: random writes from a thread of its own
// (the host hands them to the controller on the message thread when it next
// flushes, here when the state is read), then, parameter by parameter, a read,
// another random write from that thread and a restore of the state. Nothing
// pumps the message loop in between: a value a switch or a step snapped to
// must reach the host within the host's own call, or the host reads back what
// it wrote (and the validator finds the parameter "not restored").
class RandomWritesFromAnotherThread : public ::testing::TestWithParam<unsigned>
{};

TEST_P (RandomWritesFromAnotherThread, TheHostReadsBackWhatIsHeldAcrossAStateRoundTrip)
{
    auto plugin = load (builtVst3Bundle(), rate, blockLength);
    std::mt19937 random (GetParam());
    const auto writeFromAnotherThread = [&random] (juce::AudioProcessorParameter& p)
    {
        const auto value = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
        std::thread ([&p, value]
        { p.setValue (value); })
            .join();
    };

    std::vector<juce::AudioProcessorParameter*> written;
    for (auto* p : plugin->getParameters())
        if (p->isAutomatable() && p != plugin->getBypassParameter())
            written.push_back (p);
    ASSERT_EQ (written.size(), (size_t) (ParameterTable::numParameters - 6)); // all but the six flags

    // What the host reads is the normalised form of what the processor stores.
    const auto expectHostReadsWhatIsStored = [&plugin] (const char* when)
    {
        const auto stored = storedValues (*plugin);
        for (int i = 0; i < ParameterTable::numParameters; ++i)
        {
            const auto& e = entry (i);
            if (e.kind != ParameterTable::Kind::flag)
            {
                EXPECT_NEAR (parameterFor (*plugin, e.identifier)->getValue(),
                             (stored[(size_t) i] - e.minimum) / (e.maximum - e.minimum), 1.0e-6)
                    << e.identifier << " " << when;
            }
        }
    };

    for (auto* p : written)
        writeFromAnotherThread (*p);

    juce::MemoryBlock original;
    plugin->getStateInformation (original);
    expectHostReadsWhatIsStored ("after the state was read");

    for (auto* p : written)
    {
        const auto before = p->getValue();
        writeFromAnotherThread (*p);
        plugin->setStateInformation (original.getData(), (int) original.getSize());
        EXPECT_NEAR (p->getValue(), before, 1.0e-6f) << p->getName (64) << " not restored";
    }
    expectHostReadsWhatIsStored ("after the last restore");

    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, original);
}

// Seeds 1, 2 and 9 of the validator's own random sequence left a switch between its values.
INSTANTIATE_TEST_SUITE_P (Vst3Host, RandomWritesFromAnotherThread, ::testing::Values (1u, 2u, 9u, 12u));

// A change of choice from the host's side must be heard: it reloads the IR,
// as the same change restored from a state does.
TEST (Vst3Host, AHostChangeOfChoiceIsHeard)
{
    const auto silence = []
    { juce::AudioBuffer<float> b (2, blockLength * 2); b.clear(); return b; }();
    const auto input = TestSupport::noiseBuffer (2, blockLength * 8, 9u);

    auto changed = load (builtVst3Bundle(), rate, blockLength);
    auto untouched = load (builtVst3Bundle(), rate, blockLength);
    TestSupport::CoutCapture quiet;
    process (*changed, silence, blockLength);
    auto* presence = parameterFor (*changed, "amp1_presence");
    ASSERT_NE (presence, nullptr);
    presence->setValueNotifyingHost (1.0f);
    process (*changed, silence, blockLength);
    const auto afterChange = process (*changed, input, blockLength);

    auto restored = load (builtVst3Bundle(), rate, blockLength);
    restorePluginState (*restored, pluginState (*changed));
    process (*restored, silence, blockLength);
    const auto fromState = process (*restored, input, blockLength);

    const auto defaults = process (*untouched, input, blockLength);
    EXPECT_LT (maxDifference (afterChange, fromState), sameCodeTolerance);
    EXPECT_GT (maxDifference (afterChange, defaults), 0.01);
}

TEST (Vst3Host, TheHostsStateIsTheProcessorsStateContainer)
{
    Dovedez_HalvornAudioProcessor application;
    ProcessorTestSupport::setParam (application, ParameterTable::balance, -0.5f);
    ProcessorTestSupport::setParam (application, ParameterTable::amp2_presence, 5.0f);
    ProcessorTestSupport::setParam (application, ParameterTable::mic1_is_activated, 0.0f);
    juce::MemoryBlock fromApplication;
    application.getStateInformation (fromApplication);

    auto plugin = load (builtVst3Bundle(), rate, blockLength);
    restorePluginState (*plugin, fromApplication);
    const auto saved = pluginState (*plugin);

    // The plug-in's chunk starts with the application's bytes; JUCE's wrapper
    // may append its own private block after the container.
    ASSERT_GE (saved.getSize(), fromApplication.getSize());
    EXPECT_EQ (juce::MemoryBlock (saved.getData(), fromApplication.getSize()), fromApplication);

    Dovedez_HalvornAudioProcessor back;
    back.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < ParameterTable::numParameters; ++i)
        EXPECT_EQ (back.getParameterValue (i), application.getParameterValue (i)) << entry (i).identifier;
}

TEST (Vst3Host, StateSavedByTheHostRestoresInAFreshInstance)
{
    auto first = load (builtVst3Bundle(), rate, blockLength);
    std::mt19937 random (3u);
    for (auto* p : first->getParameters())
        if (p->isAutomatable())
            p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));

    juce::AudioBuffer<float> block (2, blockLength);
    block.clear();
    juce::MidiBuffer midi;
    TestSupport::CoutCapture quiet;
    first->processBlock (block, midi);

    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);
    auto second = load (builtVst3Bundle(), rate, blockLength);
    second->setStateInformation (hostState.getData(), (int) hostState.getSize());

    const auto a = storedValues (*first);
    const auto b = storedValues (*second);
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        if (entry (i).kind != ParameterTable::Kind::flag)
        {
            EXPECT_EQ (a[(size_t) i], b[(size_t) i]) << entry (i).identifier;
        }
    }

    // The restored instance tells the host the normalised form of its stored values.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& e = entry (i);
        if (e.kind != ParameterTable::Kind::flag)
        {
            EXPECT_NEAR (parameterFor (*second, e.identifier)->getValue(),
                         (b[(size_t) i] - e.minimum) / (e.maximum - e.minimum), 1.0e-6)
                << e.identifier;
        }
    }
}

TEST (Vst3Host, TheEditorOpensAndClosesInAWindow)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

#if ! JUCE_WINDOWS
    // Hosts install an X error handler; JUCE only does so in its own applications.
    // Without one, any request Xvfb refuses (it runs no window manager, so
    // WM_STATE does not exist) ends the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
    { return 0; });
#endif

    juce::DocumentWindow window ("host", juce::Colours::black, 0);
    window.setVisible (true);

    auto plugin = load (builtVst3Bundle(), rate, blockLength);
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setContentNonOwned (editor.get(), true);
        runMessageLoop (500);
        EXPECT_GT (editor->getWidth(), 100);
        EXPECT_GT (editor->getHeight(), 100);
        window.clearContentComponent();
        editor.reset();
        runMessageLoop (100);
    }
}

//==============================================================================
// What a VST3 host reads of each parameter's flags (JUCE's own host does not
// pass kIsReadOnly on): the plug-in's factory, component and controller
// driven through the SDK's interfaces, as hosts and Steinberg's validator do.
// The processor's flags are read-only and not automatable; every other
// parameter is an automatable control.
TEST (Vst3Host, TheControllerDeclaresOnlyTheProcessorsFlagsReadOnly)
{
    using namespace Steinberg;
    const PluginModule module (binaryFolder (builtVst3Bundle()).getChildFile (pluginBinaryName));
    ASSERT_TRUE (module.isLoaded());
    using FactoryFunction = IPluginFactory* (*) ();
    const auto getFactory = module.symbol<FactoryFunction> ("GetPluginFactory");
    ASSERT_TRUE (getFactory != nullptr);
    ASSERT_TRUE (module.enter());

    {
        const auto release = [] (FUnknown* object)
        { if (object != nullptr) object->release(); };
        std::unique_ptr<IPluginFactory, decltype (release)> factory (getFactory(), release);
        ASSERT_NE (factory, nullptr);

        // The component's class is the audio module; it names its controller's class.
        std::unique_ptr<Vst::IComponent, decltype (release)> component (nullptr, release);
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            void* made = nullptr;
            if (factory->getClassInfo (i, &info) == kResultOk && std::string (info.category) == "Audio Module Class"
                && factory->createInstance (info.cid, Vst::IComponent_iid, &made) == kResultOk)
                component.reset (static_cast<Vst::IComponent*> (made));
        }
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        TUID controllerClass {};
        ASSERT_EQ (component->getControllerClassId (controllerClass), kResultOk);
        void* made = nullptr;
        ASSERT_EQ (factory->createInstance (controllerClass, Vst::IEditController_iid, &made), kResultOk);
        std::unique_ptr<Vst::IEditController, decltype (release)> controller (static_cast<Vst::IEditController*> (made), release);
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);

        void* componentPoint = nullptr;
        void* controllerPoint = nullptr;
        ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint_iid, &componentPoint), kResultOk);
        ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint_iid, &controllerPoint), kResultOk);
        std::unique_ptr<Vst::IConnectionPoint, decltype (release)> toComponent (static_cast<Vst::IConnectionPoint*> (componentPoint), release);
        std::unique_ptr<Vst::IConnectionPoint, decltype (release)> toController (static_cast<Vst::IConnectionPoint*> (controllerPoint), release);
        toController->connect (toComponent.get());
        toComponent->connect (toController.get());

        int seen = 0;
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
            const auto title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
            for (const auto& e : ParameterTable::entries)
            {
                if (title != e.name)
                    continue;
                SCOPED_TRACE (e.identifier);
                ++seen;
                const bool isFlag = e.kind == ParameterTable::Kind::flag;
                EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsReadOnly) != 0, isFlag);
                EXPECT_EQ ((info.flags & Vst::ParameterInfo::kCanAutomate) != 0, ! isFlag);
            }
        }
        EXPECT_EQ (seen, ParameterTable::numParameters);

        toComponent->disconnect (toController.get());
        toController->disconnect (toComponent.get());
        controller->terminate();
        component->terminate();
    }
    EXPECT_TRUE (module.leave());
}
