#include "PluginHostSupport.h"

#include "processor/ProcessorTestSupport.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

// JUCE's LV2 host finds the build's bundle by its URI, not by a file name.
namespace
{
    using namespace PluginHost;
}

TEST (Lv2Host, ScanFindsThePlugInByItsUriWithItsIdentity)
{
    const auto d = describe (builtBundle (Format::lv2));

    EXPECT_EQ (d.fileOrIdentifier, HALVORN_TEST_LV2_URI);
    EXPECT_EQ (d.name, "Dovedez_Halvorn");
    EXPECT_EQ (d.manufacturerName, "Dovedez");
    EXPECT_EQ (d.pluginFormatName, "LV2");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_TRUE (d.category.startsWith ("Simulator")) << d.category;
}

// The processor's flags (its requests and the clip status) are only
// readable: a host lists them as no control of its own.
TEST (Lv2Host, HostSeesEveryParameterItMayWriteByIdentifier)
{
    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);

    for (const auto& e : ParameterTable::entries)
        EXPECT_EQ (parameterFor (*plugin, e.identifier) != nullptr, e.kind != ParameterTable::Kind::flag)
            << e.identifier;
}

// The LV2 state a host saves carries the processor's own state container, so
// that a state file from the application restores in the plug-in and back.
// (The request flags are left out: the plug-in's worker may serve them
// between the restore and the save.)
TEST (Lv2Host, TheHostsStateCarriesTheProcessorsStateContainer)
{
    Dovedez_HalvornAudioProcessor application;
    ProcessorTestSupport::setParam (application, ParameterTable::balance, -0.5f);
    ProcessorTestSupport::setParam (application, ParameterTable::amp2_presence, 5.0f);
    ProcessorTestSupport::setParam (application, ParameterTable::mic1_is_activated, 0.0f);
    juce::MemoryBlock fromApplication;
    application.getStateInformation (fromApplication);

    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);
    restorePluginState (*plugin, fromApplication);
    const auto saved = pluginState (*plugin);
    ASSERT_GE (saved.getSize(), 8u);
    EXPECT_EQ (juce::MemoryBlock (saved.getData(), 4), juce::MemoryBlock (fromApplication.getData(), 4));

    Dovedez_HalvornAudioProcessor back;
    back.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        if (ParameterTable::entries[(size_t) i].kind != ParameterTable::Kind::flag)
        {
            EXPECT_EQ (back.getParameterValue (i), application.getParameterValue (i))
                << ParameterTable::entries[(size_t) i].identifier;
        }
    }
}

//==============================================================================
// An LV2 host knows only the values the plug-in sends it (patch:Set on its
// output), and JUCE's wrapper drops every notification made during a host's
// write. A write the processor does not keep as written (a step or switch it
// snaps, a choice that switches others off or that cannot be switched off)
// must still be read back, in the host, as the processor holds it, after the
// block that carried the write: nothing pumps the message loop here.
struct HostWrite
{
    const char* name;
    const char* identifier;
    float realValue; // as an LV2 host writes it, in the parameter's own range
};

void PrintTo (const HostWrite& c, std::ostream* os) { *os << c.name; }

class Lv2HostWrite : public ::testing::TestWithParam<HostWrite>
{};

namespace
{
    void processOneBlock (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        TestSupport::CoutCapture quiet;
        processBlockAsHost (plugin, block, midi);
    }

    void expectTheHostReadsWhatIsStored (juce::AudioPluginInstance& plugin)
    {
        const auto stored = storedValues (plugin);
        for (int i = 0; i < ParameterTable::numParameters; ++i)
        {
            const auto& e = ParameterTable::entries[(size_t) i];
            if (e.kind == ParameterTable::Kind::flag)
                continue;
            auto* p = parameterFor (plugin, e.identifier);
            ASSERT_NE (p, nullptr) << e.identifier;
            EXPECT_NEAR (p->getValue(), (stored[(size_t) i] - e.minimum) / (e.maximum - e.minimum), 1.0e-6)
                << e.identifier;
        }
    }
}

TEST_P (Lv2HostWrite, TheHostReadsBackEveryValueAsTheProcessorHoldsIt)
{
    const auto& c = GetParam();
    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);
    processOneBlock (*plugin);

    const auto index = ParameterTable::indexOf (c.identifier);
    ASSERT_TRUE (ParameterTable::isValidIndex (index));
    const auto& e = ParameterTable::entries[(size_t) index];
    auto* written = parameterFor (*plugin, c.identifier);
    ASSERT_NE (written, nullptr);
    const auto before = storedValues (*plugin);

    written->setValue ((c.realValue - e.minimum) / (e.maximum - e.minimum));
    processOneBlock (*plugin);

    EXPECT_NE (storedValues (*plugin), before) << "the write changed nothing: the case shows nothing";
    expectTheHostReadsWhatIsStored (*plugin);
}

INSTANTIATE_TEST_SUITE_P (Lv2Host, Lv2HostWrite, ::testing::Values (
    HostWrite { "StepRoundedToTheNearest", "mic1_position", 1.6f },
    HostWrite { "SwitchBetweenItsValues", "mic1_is_activated", 0.48f },
    HostWrite { "ChoiceSwitchesTheOthersOff", "mic1_is_selected_C414", 1.0f },
    HostWrite { "DistanceBeyondWhatTheModelWasRecordedAt", "mic2_distance", 5.0f }),
    [] (const auto& instantiation) { return std::string (instantiation.param.name); });

// After a restore a host sends nothing and refreshes only its control ports:
// every value is sent with the next block, the ones the restore left as they
// were too (a host that never heard them shows 0).
TEST (Lv2Host, AfterARestoreTheHostReadsEveryRestoredValue)
{
    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);
    processOneBlock (*plugin);
    const auto* preset = FactoryPresets::find ("dark-57-cone");
    ASSERT_NE (preset, nullptr);
    restorePluginState (*plugin, FactoryPresets::stateOf (*preset));
    processOneBlock (*plugin);
    expectTheHostReadsWhatIsStored (*plugin);
}

// JUCE's host starts from the defaults the bundle declares, as the plug-in
// does, so what it reads cannot show whether it was told. What it is sent can:
// every parameter at the first block, and again after a restore that changes
// nothing (jalv and Ardour start from 0, and a restore is all they hear).
TEST (Lv2Host, EveryValueIsSentAtTheFirstBlockAndAfterEveryRestore)
{
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float) override { indices.insert (index); }
        void parameterGestureChanged (int, bool) override {}
        std::set<int> indices;
    } heard;

    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);
    // Every parameter a host may write (the host adds a bypass of its own).
    std::set<int> writable;
    for (const auto& e : ParameterTable::entries)
    {
        if (e.kind == ParameterTable::Kind::flag)
            continue;
        auto* p = parameterFor (*plugin, e.identifier);
        ASSERT_NE (p, nullptr) << e.identifier;
        writable.insert (p->getParameterIndex());
        p->addListener (&heard);
    }
    const auto heardOfWritable = [&]
    {
        std::set<int> both;
        std::set_intersection (heard.indices.begin(), heard.indices.end(), writable.begin(), writable.end(),
                               std::inserter (both, both.begin()));
        return both;
    };

    processOneBlock (*plugin);
    EXPECT_EQ (heardOfWritable(), writable) << "at the first block";

    heard.indices.clear();
    processOneBlock (*plugin);
    EXPECT_TRUE (heard.indices.empty()) << "a block with nothing new sent " << heard.indices.size();

    restorePluginState (*plugin, pluginState (*plugin));
    processOneBlock (*plugin);
    EXPECT_EQ (heardOfWritable(), writable) << "after a restore that changed nothing";
    expectTheHostReadsWhatIsStored (*plugin);

    for (auto* p : plugin->getParameters())
        p->removeListener (&heard);
}

//==============================================================================
// A preset or a state a host restores while it plays: the host holds back
// its blocks (JUCE's host takes the callback lock, jalv stops calling run),
// restores, and plays on, sending nothing after it. The restored sound must be
// heard as soon as a microphone change would be (milliseconds; a second of
// blocks is left for it here).
struct LiveRestore
{
    const char* name;
    bool asProgram;                   // chosen among the host's presets, or given as a saved state
    std::vector<const char*> presets; // restored one after another with no block between; the last must be heard
};

void PrintTo (const LiveRestore& c, std::ostream* os) { *os << c.name; }

class LiveRestoreTest : public ::testing::TestWithParam<LiveRestore>
{};

TEST_P (LiveRestoreTest, TheLastRestoredSoundIsHeardWhilePlaying)
{
    constexpr double rate = 48000.0;
    constexpr int blockLength = 256;
    constexpr int blocksBefore = 120, blocksAfter = 190, comparedBlocks = 40;
    const auto& c = GetParam();
    const auto* last = FactoryPresets::find (c.presets.back());
    ASSERT_NE (last, nullptr);

    const auto input = TestSupport::noiseBuffer (2, (blocksBefore + blocksAfter) * blockLength, 41u, 0.2f);
    TestSupport::CoutCapture quiet;

    auto live = load (builtBundle (Format::lv2), rate, blockLength, false);
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockLength);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocksBefore + blocksAfter; ++b)
    {
        if (b == blocksBefore)
        {
            for (const auto* name : c.presets)
            {
                const auto* preset = FactoryPresets::find (name);
                ASSERT_NE (preset, nullptr) << name;
                if (! c.asProgram)
                {
                    restorePluginState (*live, FactoryPresets::stateOf (*preset));
                    continue;
                }
                int program = -1;
                for (int i = 0; i < live->getNumPrograms(); ++i)
                    if (live->getProgramName (i) == preset->title)
                        program = i;
                ASSERT_GE (program, 0) << preset->title;
                live->setCurrentProgram (program);
            }
        }

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockLength, blockLength);
        processBlockAsHost (*live, block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockLength, block, ch, 0, blockLength);

        // Blocks come at the pace of a live host's, so the worker has the time it has there.
        juce::Thread::sleep ((int) (1000.0 * blockLength / rate));
    }

    // The same input through the restored preset from the start; after an IR's
    // length in the new sound, both outputs are the same.
    auto reference = load (builtBundle (Format::lv2), rate, blockLength);
    restorePluginState (*reference, FactoryPresets::stateOf (*last));
    const auto expected = process (*reference, input, blockLength);

    const auto start = (blocksBefore + blocksAfter - comparedBlocks) * blockLength;
    juce::AudioBuffer<float> heard (2, comparedBlocks * blockLength), wanted (2, comparedBlocks * blockLength);
    for (int ch = 0; ch < 2; ++ch)
    {
        heard.copyFrom (ch, 0, output, ch, start, heard.getNumSamples());
        wanted.copyFrom (ch, 0, expected, ch, start, wanted.getNumSamples());
    }
    EXPECT_GT (wanted.getMagnitude (0, wanted.getNumSamples()), 0.01f);
    EXPECT_LT (maxDifference (heard, wanted), 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Lv2Host, LiveRestoreTest, ::testing::Values (
    LiveRestore { "PresetChosenAmongTheHostsPresets", true, { "bright-57-cap" } },
    LiveRestore { "SessionStateRestored", false, { "dark-57-cone" } },
    LiveRestore { "TwoPresetsInARow", true, { "open-87", "tight-57-edge" } }),
    [] (const auto& instantiation) { return std::string (instantiation.param.name); });
