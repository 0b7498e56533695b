// What a host shows of the parameters and what it hears back: names, steps
// and texts through each format's own channel (VST3 parameter info and
// string conversion, LV2 labels and scale points), the editor's rules applied
// to a host's writes, and the ids sessions keep.

#include "PluginHostSupport.h"

#include "TestSupport.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// JUCE's own message pump; modal loops (runDispatchLoopUntil) are off in this build.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using namespace PluginHost;
    using P = ParameterTable::Index;

    constexpr double rate = 48000.0;
    constexpr int blockLength = 256;

    const ParameterTable::Entry& entry (int index) { return ParameterTable::entries[(size_t) index]; }

    std::string nameOf (Format format) { return formatName (format).toStdString(); }

    /** JUCE's LV2 host lists only what the plug-in declares writable, which the
        processor's flags are not; its VST3 host lists read-only parameters too. */
    bool isListed (Format format, int index)
    {
        return format == Format::vst3 || entry (index).kind != ParameterTable::Kind::flag;
    }

    void runMessageLoop (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }

    /** Plays silent blocks and runs the message loop until the condition holds
        (a host write reaches the plug-in in a block; what the plug-in tells
        back comes through its message thread and, for LV2, the next block). */
    bool playUntil (juce::AudioPluginInstance& plugin, const std::function<bool()>& condition)
    {
        juce::AudioBuffer<float> block (2, blockLength);
        juce::MidiBuffer midi;
        for (int round = 0; round < 300; ++round)
        {
            block.clear();
            processBlockAsHost (plugin, block, midi);
            runMessageLoop (10);
            if (round > 2 && condition())
                return true;
        }
        return condition();
    }

    class HostView : public ::testing::TestWithParam<Format>
    {};
}

//==============================================================================
TEST_P (HostView, NamesStepsAndTextsAreTheEditors)
{
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtBundle (GetParam()), rate, blockLength);
    Dovedez_HalvornAudioProcessor reference;

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        if (! isListed (GetParam(), i))
            continue;

        const auto& e = entry (i);
        SCOPED_TRACE (e.identifier);
        auto* p = parameterFor (*plugin, e.identifier);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (1024), e.name);

        if (e.kind == ParameterTable::Kind::continuous)
            continue;

        // Every step shows the text the processor gives it.
        auto* own = reference.getParameters()[i];
        const auto steps = own->getNumSteps();
        EXPECT_TRUE (p->isDiscrete());
        EXPECT_EQ (p->getNumSteps(), steps);
        for (int k = 0; k < steps; ++k)
        {
            const auto normalised = (float) k / (float) (steps - 1);
            EXPECT_EQ (p->getText (normalised, 1024), own->getText (normalised, 1024)) << "step " << k;
        }
    }

    const auto textOf = [&plugin] (const char* identifier, float normalised)
    {
        return parameterFor (*plugin, identifier)->getText (normalised, 1024);
    };
    EXPECT_EQ (textOf ("mic1_distance", 0.6f), "1 foot");
    EXPECT_EQ (textOf ("mic2_position", 2.0f / 3.0f), "cone near");
    EXPECT_EQ (textOf ("amp1_presence", 0.75f), "4");
    EXPECT_EQ (textOf ("ts_room_is_selected", 1.0f), "On");
    EXPECT_NEAR (parameterFor (*plugin, "mic2_distance")->getValueForText ("2 foot"), 0.8f, 1.0e-6f);
    EXPECT_NEAR (parameterFor (*plugin, "mic1_position")->getValueForText ("cone far"), 1.0f, 1.0e-6f);

    // LV2 has no text for a continuous value; VST3 asks the plug-in for it.
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (textOf ("balance", 0.3f), "Mic 1 70% / Mic 2 30%");
        EXPECT_EQ (textOf ("room_balance", 0.3f), "Dry 70% / Wet 30%");
        EXPECT_NEAR (parameterFor (*plugin, "room_balance")->getValueForText ("Wet 40%"), 0.4f, 1.0e-6f);
    }
}

TEST_P (HostView, AHostWriteFollowsTheEditorsRulesAndTheHostSeesTheOutcome)
{
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtBundle (GetParam()), rate, blockLength);
    auto* distance = parameterFor (*plugin, "mic1_distance");
    auto* sm57 = parameterFor (*plugin, "mic1_is_selected_SM57");
    auto* u87 = parameterFor (*plugin, "mic1_is_selected_U87");
    ASSERT_TRUE (distance != nullptr && sm57 != nullptr && u87 != nullptr);
    const auto stored = [&plugin] (int index)
    { return storedValues (*plugin)[(size_t) index]; };

    // The SM57 was recorded up to 2 inch: 1 foot ends at 2 inch, and the host's control follows.
    distance->setValueNotifyingHost (0.6f);
    EXPECT_TRUE (playUntil (*plugin, [&]
    { return std::abs (distance->getValue() - 0.4f) < 1.0e-6f; }))
        << "the host still shows " << distance->getText (distance->getValue(), 100);
    EXPECT_EQ (stored (P::mic1_distance), 2.0f);
    EXPECT_EQ (distance->getText (distance->getValue(), 100), "2 inch");

    // Its one selected model cannot be switched off: the host's control goes back on.
    sm57->setValueNotifyingHost (0.0f);
    const bool hostShowsItOn = playUntil (*plugin, [&]
    { return sm57->getValue() == 1.0f; });
    EXPECT_TRUE (hostShowsItOn);
    EXPECT_EQ (stored (P::mic1_is_selected_SM57), 1.0f);

    // Another model switches it off and limits the distance (the U87 has no 2 inch).
    u87->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (playUntil (*plugin, [&]
    { return sm57->getValue() == 0.0f && distance->getValue() == 0.0f; }))
        << "SM57 " << sm57->getValue() << ", distance " << distance->getValue();
    EXPECT_EQ (stored (P::mic1_is_selected_U87), 1.0f);
    EXPECT_EQ (stored (P::mic1_is_selected_SM57), 0.0f);
    EXPECT_EQ (stored (P::mic1_distance), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Host, HostView, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& instantiation) { return nameOf (instantiation.param); });

//==============================================================================
// Sessions and automation saved by earlier versions find their parameters by
// these ids; a renamed parameter keeps its id.
struct SavedId
{
    Format format;
    const char* hostId;
    P index;
};

void PrintTo (const SavedId& c, std::ostream* os) { *os << nameOf (c.format) << " " << c.hostId; }

class SessionIds : public ::testing::TestWithParam<SavedId>
{};

TEST_P (SessionIds, FindTheSameParameterUnderItsNewName)
{
    const auto& c = GetParam();
    TestSupport::CoutCapture quiet;
    auto plugin = load (builtBundle (c.format), rate, blockLength);

    auto* p = parameterWithHostId (*plugin, c.hostId);
    ASSERT_NE (p, nullptr) << c.hostId;
    EXPECT_EQ (p->getName (1024), entry (c.index).name);
    EXPECT_EQ (hostParameterId (c.format, entry (c.index).identifier), c.hostId);
}

INSTANTIATE_TEST_SUITE_P (Host, SessionIds, ::testing::Values (
    SavedId { Format::vst3, "421364817", P::mic1_is_activated },
    SavedId { Format::vst3, "1169328653", P::amp1_presence },
    SavedId { Format::vst3, "386305769", P::mic2_distance },
    SavedId { Format::vst3, "26774392", P::room_balance },
    SavedId { Format::vst3, "1733987098", P::has_clipped },
    SavedId { Format::lv2, "des:" HALVORN_TEST_LV2_URI ":amp1_presence", P::amp1_presence },
    SavedId { Format::lv2, "des:" HALVORN_TEST_LV2_URI ":room_balance", P::room_balance }),
    [] (const auto& instantiation)
    { return nameOf (instantiation.param.format) + "_" + entry (instantiation.param.index).identifier;
    });
