/*
 * Checks what a host or the editor sees of the processor: its parameters by index, the flag that
 * asks for a refresh, the calls to listeners, and its creation with and without a GUI. The
 * expected parameters are listed here apart from ParameterTable, so a reordered, renamed or
 * changed entry there fails a test. The same list later shows that rejected writes left the values
 * alone. Tests that need a processor build their own, so parameter values never pass from one test
 * to the next.
 */
#include "processor/ProcessorTestSupport.h"
#include "processor/ChoiceRules.h"

#include <gtest/gtest.h>

#include <climits>

// The index-based parameter calls used throughout are deprecated in JUCE but are the interface
// under test, so the warning is silenced down to the matching macro at the end.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    struct Expected
    {
        const char* name;
        // A plain value, not one scaled to 0..1: amp2_presence starts at 3.
        float defaultValue;
    };

    // The parameter set as published: index order, identifier, default.
    const Expected expectedParameters[] {
        { "mic1_is_activated", 1 },
        { "mic1_is_selected_SM57", 1 },
        { "mic1_is_selected_C414", 0 },
        { "mic1_is_selected_MD421", 0 },
        { "mic1_is_selected_SM7B", 0 },
        { "mic1_is_selected_U87", 0 },
        { "mic1_position", 1 },
        { "mic1_distance", 0 },
        { "amp1_presence", 2 },
        { "ts1_is_selected", 0 },
        { "solo1_is_selected", 0 },
        { "mic2_is_activated", 1 },
        { "mic2_is_selected_SM57", 0 },
        { "mic2_is_selected_C414", 0 },
        { "mic2_is_selected_MD421", 0 },
        { "mic2_is_selected_SM7B", 0 },
        { "mic2_is_selected_U87", 1 },
        { "mic2_position", 2 },
        { "mic2_distance", 0 },
        { "amp2_presence", 3 },
        { "ts2_is_selected", 0 },
        { "solo2_is_selected", 0 },
        { "balance", 0 },
        { "room_is_activated", 1 },
        { "room_is_selected_NT5", 1 },
        { "room_is_selected_U87", 0 },
        { "ts_room_is_selected", 0 },
        { "live_room_is_selected", 1 },
        { "dead_room_is_selected", 0 },
        { "room1_is_selected", 1 },
        { "room2_is_selected", 0 },
        { "solo_room_is_selected", 0 },
        { "room_balance", 0.3f },
        { "room_presence", 1 },
        { "mic1_load_new_IR", 1 },
        { "mic2_load_new_IR", 1 },
        { "room_load_new_IR", 1 },
        { "create_new_IRsum", 1 },
        { "eco_mode", 0 },
        { "eco_mode__was_toggled", 1 },
        { "has_clipped", 0 },
    };
}

TEST (ParameterSet, HasFortyOneNamedParametersAtTheirDefaults)
{
    Dovedez_HalvornAudioProcessor p;
    ASSERT_EQ (p.getNumParameters(), 41);
    // Asserted so that a wrong count ends the test here; with a shorter list the loop below would
    // read past its end.
    ASSERT_EQ (std::size (expectedParameters), 41u);

    for (int i = 0; i < 41; ++i)
    {
        EXPECT_EQ (p.getParameterName (i), expectedParameters[i].name) << "index " << i;
        EXPECT_EQ (p.getParameter (i), expectedParameters[i].defaultValue) << "index " << i;
        EXPECT_EQ (p.getParameterValue (i), expectedParameters[i].defaultValue) << "index " << i;
    }

    EXPECT_EQ (p.getParameter (ParameterTable::room_balance), 0.3f);
    // Widened to double, the float nearest to 0.3 shows its rounding, while the text below still
    // has to read "0.3".
    EXPECT_EQ ((double) p.getParameter (ParameterTable::room_balance), 0.30000001192092896);
    EXPECT_EQ (p.getParameterText (ParameterTable::room_balance), "0.3");
}

// Carries no state; the int parameter is the index to try.
class OutOfRangeIndex : public ::testing::TestWithParam<int>
{};

TEST (ParameterSet, EachChoiceGroupIsOneRadioGroupOfTheTable)
{
    // The editor's radio buttons come from the table, the rules for writers
    // without the editor from ChoiceRules: both must keep the same groups.
    for (const auto& group : ChoiceRules::groups())
    {
        // The first member's radio group serves as the reference for the others, so a group must
        // not be empty.
        const auto radioGroup = ParameterTable::entries[(size_t) *group.members.begin()].radioGroup;
        EXPECT_EQ (radioGroup != ParameterTable::noRadioGroup, group.needsOneOn) << group.rule;

        // Counted over the whole table because checking the members alone would miss an extra
        // entry: two members in the rule but three buttons in the table gives 3 against 2.
        int membersOfRadioGroup = 0;
        for (const auto& entry : ParameterTable::entries)
            membersOfRadioGroup += radioGroup != ParameterTable::noRadioGroup && entry.radioGroup == radioGroup ? 1 : 0;
        for (auto member : group.members)
            EXPECT_EQ (ParameterTable::entries[(size_t) member].radioGroup, radioGroup) << group.rule;
        // Without a radio group the count stays 0, so it can only be compared for groups that need
        // one choice on.
        if (group.needsOneOn)
        {
            EXPECT_EQ (membersOfRadioGroup, group.members.count) << group.rule;
        }
    }
}

TEST_P (OutOfRangeIndex, AnswersEmptyAndIgnoresWrites)
{
    Dovedez_HalvornAudioProcessor p;
    const auto index = GetParam();
    // Construction raises the flag, so it must be lowered before a rejected write can be seen to
    // leave it down.
    p.refreshFlag = false;

    EXPECT_EQ (p.getParameterName (index), "");
    EXPECT_EQ (p.getParameter (index), 0.0f);
    EXPECT_EQ (p.getParameterValue (index), 0.0f);
    EXPECT_EQ (p.getParameterText (index), "");

    p.setParameter (index, 1.0f);
    EXPECT_FALSE (p.refreshFlag.load());
    // Rereads every value to catch a write that landed elsewhere: index 41 clamped to 40 would
    // turn has_clipped from 0 to 1.
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ (p.getParameter (i), expectedParameters[i].defaultValue) << "index " << i;
}

// The last valid index is 40, so 41 and -1 sit just outside the range, and the two extremes catch
// index arithmetic that overflows.
INSTANTIATE_TEST_SUITE_P (Indices, OutOfRangeIndex, ::testing::Values (41, 42, -1, INT_MIN, INT_MAX));

TEST (ParameterSet, StoresValuesUnclampedAndShowsThemAsText)
{
    Dovedez_HalvornAudioProcessor p;

    p.setParameter (ParameterTable::mic1_position, 7.0f);
    EXPECT_EQ (p.getParameter (ParameterTable::mic1_position), 7.0f);
    EXPECT_EQ (p.getParameterText (ParameterTable::mic1_position), "7");

    p.setParameter (ParameterTable::balance, -0.5f);
    EXPECT_EQ (p.getParameter (ParameterTable::balance), -0.5f);
    EXPECT_EQ (p.getParameterText (ParameterTable::balance), "-0.5");

    // A fraction is kept as written, not rounded to a whole step.
    p.setParameter (ParameterTable::mic1_distance, 2.9f);
    EXPECT_EQ (p.getParameter (ParameterTable::mic1_distance), 2.9f);
    EXPECT_EQ (p.getParameterText (ParameterTable::mic1_is_activated), "1");
}

TEST (ParameterSet, RefreshFlagIsRaisedByConstructionAndEveryAcceptedWrite)
{
    Dovedez_HalvornAudioProcessor p;
    EXPECT_TRUE (p.refreshFlag.load());

    p.refreshFlag = false; // what the editor does once it has refreshed
    p.setParameter (ParameterTable::balance, 0.25f);
    EXPECT_TRUE (p.refreshFlag.load());
}

TEST (ParameterSet, EditorWritesReachTheHostListeners)
{
    // Declared before the processor, so it is destroyed after it and the processor never holds a
    // dead listener.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            lastIndex = index;
            lastValue = value;
            ++calls;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        // Index 0 is a real parameter, so -1 marks that no call has come yet.
        int calls = 0, lastIndex = -1;
        float lastValue = 0.0f;
    } listener;

    Dovedez_HalvornAudioProcessor p;
    p.addListener (&listener);
    p.refreshFlag = false;

    // One call does two things: it stores the plain 4 and tells listeners 4 / 5 = 0.8, exactly
    // once.
    p.setParameterFromEditor (ParameterTable::mic2_distance, 4.0f);

    EXPECT_EQ (p.getParameter (ParameterTable::mic2_distance), 4.0f);
    EXPECT_TRUE (p.refreshFlag.load());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.lastIndex, (int) ParameterTable::mic2_distance);
    EXPECT_EQ (listener.lastValue, 0.8f) << "hosts hear the normalised value: distance 4 of 0..5";
    p.removeListener (&listener);
}

TEST (Processor, GivesTheFixedAnswersOfAnEffect)
{
    Dovedez_HalvornAudioProcessor p;
    EXPECT_EQ (p.getName(), "Dovedez_Halvorn");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    // Channel names count from one: index 0 is "1" and index 1 is "2".
    EXPECT_EQ (p.getInputChannelName (0), "1");
    EXPECT_EQ (p.getOutputChannelName (1), "2");
    EXPECT_TRUE (p.isInputChannelStereoPair (5));
    EXPECT_TRUE (p.isOutputChannelStereoPair (0));
    EXPECT_FALSE (p.silenceInProducesSilenceOut());
}

TEST (Processor, IsMadeByThePluginFactoryWithoutAnyGuiMachinery)
{
    // Hosts scanning plug-ins and the headless renderer construct it with no
    // message loop and no display.
    const auto hadMessageManager = juce::MessageManager::getInstanceWithoutCreating() != nullptr;
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());

    ASSERT_NE (dynamic_cast<Dovedez_HalvornAudioProcessor*> (p.get()), nullptr);
    if (! hadMessageManager)
    {
        EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    }
}

TEST (Processor, CreatesItsEditorHeadless)
{
    // Must come before the processor so that JUCE's GUI set-up outlives both it and the editors.
    const juce::ScopedJuceInitialiser_GUI gui;
    Dovedez_HalvornAudioProcessor p;

    // Each editor is deleted at the end of its pass, before the processor, so the second pass
    // shows that an editor can be opened again after closing.
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getAudioProcessor(), &p);
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
