// The processor's parameters as plug-in hosts see them: ranges, names, value
// texts, the editor's rules applied to a host's writes, and what the host is
// told back.

#include "processor/AllocationCounter.h"
#include "processor/ChoiceRules.h"
#include "processor/HostParameter.h"
#include "processor/ProcessorTestSupport.h"
#include "tools/ReachableIrNames.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

// JUCE's own message pump; modal loops (runDispatchLoopUntil) are off in this build.
namespace juce
{
    // Declared here by hand, so the signature has to match JUCE's own definition or the test will
    // not link. With true it returns false at once when nothing is pending instead of waiting.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using P = ParameterTable::Index;

namespace
{
    // The table is indexed by ParameterTable::Index, so the enum's order and the order of the
    // entries have to agree.
    const ParameterTable::Entry& entry (int index) { return ParameterTable::entries[(size_t) index]; }

    HostParameter& hostParameter (juce::AudioProcessor& p, int index)
    {
        // JUCE's array gives a null pointer for an index out of range, so the check below catches
        // a bad index as well as a parameter of another type.
        auto* parameter = dynamic_cast<HostParameter*> (p.getParameters()[index]);
        if (parameter == nullptr)
            throw std::runtime_error ("not a host parameter");
        return *parameter;
    }

    /** A host's write: the normalised form of a value of the real range. */
    void hostWrites (juce::AudioProcessor& p, int index, float value)
    {
        auto& parameter = hostParameter (p, index);
        // setValue is what a JUCE wrapper calls for a host's write, and by itself it notifies no
        // listener. Anything a HostEar hears afterwards was therefore sent by the processor. As an
        // example, distance 3 in the range 0 to 5 is written as 0.6.
        parameter.setValue (parameter.normalise (value));
    }

    void runMessageLoop (int milliseconds)
    {
        // Pumps for the whole time even when the queue is empty, so that a test can also show that
        // no message arrives. It has to run on the message thread; the short sleep keeps the wait
        // from spinning.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }

    /** What a plug-in wrapper hears of the parameters, and whether always on the message thread. */
    class HostEar : public juce::AudioProcessorListener
    {
    public:
        // Listens from construction to destruction, so an ear has to be declared after its
        // processor and go away before it.
        explicit HostEar (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostEar() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // A notification could arrive on any thread, and the tests do write from threads of
            // their own, so the list and the flag are only touched under the lock.
            const std::scoped_lock lock (mutex);
            heard.emplace_back (index, value);
            // Once false it stays false, so a single check at the end of a test covers every
            // notification before it.
            allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<std::pair<int, float>> take()
        {
            const std::scoped_lock lock (mutex);
            // Hands over the list and leaves it empty, so each check sees only what was heard
            // since the previous take.
            return std::exchange (heard, {});
        }

        bool onMessageThreadOnly()
        {
            const std::scoped_lock lock (mutex);
            return allOnMessageThread;
        }

    private:
        juce::AudioProcessor& processor;
        // Guards both members below.
        std::mutex mutex;
        std::vector<std::pair<int, float>> heard;
        bool allOnMessageThread = true;
    };
}

//==============================================================================
TEST (HostParameters, HostsSeeRealRangesAndDefaults)
{
    Dovedez_HalvornAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), ParameterTable::numParameters);

    // The indexed call is deprecated in JUCE but is still compared here, so the warning is
    // silenced for this one check.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    ASSERT_EQ (params.size(), p.getNumParameters()) << "the plug-in wrappers then use these objects";
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    struct Expect
    {
        P index;
        float normalisedDefault;
        int steps;
        bool automatable;
    };
    // Defaults are given on the host's scale of 0 to 1. Presence runs from 1 to 5, so the default
    // 2 of amp1 is (2 - 1) / 4 = 0.25 with five steps; position 1 in the range 0 to 3 is 1/3 with
    // four steps. The two balances are continuous and report JUCE's default step count.
    const Expect cases[] = {
        { P::mic1_is_activated, 1.0f, 2, true }, { P::mic2_is_selected_U87, 1.0f, 2, true }, { P::amp1_presence, 0.25f, 5, true }, { P::amp2_presence, 0.5f, 5, true }, { P::mic1_position, 1.0f / 3.0f, 4, true }, { P::mic1_distance, 0.0f, 6, true }, { P::balance, 0.5f, juce::AudioProcessor::getDefaultNumParameterSteps(), true }, { P::room_balance, 0.3f, juce::AudioProcessor::getDefaultNumParameterSteps(), true }, { P::mic1_load_new_IR, 1.0f, 2, false }, { P::eco_mode__was_toggled, 1.0f, 2, false }, { P::has_clipped, 0.0f, 2, false }
    };

    for (const auto& c : cases)
    {
        auto& param = hostParameter (p, c.index);
        SCOPED_TRACE (entry (c.index).identifier);
        EXPECT_NEAR (param.getDefaultValue(), c.normalisedDefault, 1.0e-6f);
        EXPECT_NEAR (param.getValue(), c.normalisedDefault, 1.0e-6f);
        EXPECT_EQ (param.getNumSteps(), c.steps);
        EXPECT_EQ (param.isAutomatable(), c.automatable);
    }
    // A meter is something a host displays and does not set, which suits a status the processor
    // reports.
    EXPECT_EQ (params[P::has_clipped]->getCategory(), juce::AudioProcessorParameter::outputMeter);

    // The range the wrappers publish (LV2 minimum, maximum, default in real values) is the table's.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        auto& param = hostParameter (p, i);
        const auto& range = param.getNormalisableRange();
        SCOPED_TRACE (entry (i).identifier);
        EXPECT_EQ (range.start, entry (i).minimum);
        EXPECT_EQ (range.end, entry (i).maximum);
        EXPECT_EQ (range.interval, entry (i).step);
        // Compared with a tolerance because the default passes through the 0 to 1 scale and back,
        // which may cost a rounding.
        EXPECT_NEAR (param.convertFrom0to1 (param.getDefaultValue()), entry (i).defaultValue, 1.0e-6f);
        EXPECT_EQ (param.isDiscrete(), entry (i).kind != ParameterTable::Kind::continuous);
    }

    // A host that writes every default leaves the processor at its defaults.
    for (auto* param : params)
        param->setValue (param->getDefaultValue());
    // The writes arrive in table order and each one goes through the choice rules, so this also
    // shows that no rule shifts the defaults while they are written one by one.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
        EXPECT_NEAR (p.getParameterValue (i), entry (i).defaultValue, 1.0e-6f) << i;
}

TEST (HostParameters, AHostsChangeRaisesTheRequestTheEditorWould)
{
    Dovedez_HalvornAudioProcessor p;
    auto& params = p.getParameters();
    // Requests can start out raised, as mic 1's does, so they are cleared first; otherwise finding
    // a 1 below would prove nothing.
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR, P::create_new_IRsum })
        ProcessorTestSupport::setParam (p, flag, 0.0f);

    params[P::mic1_is_selected_C414]->setValue (1.0f);
    EXPECT_EQ (p.getParameterValue (P::mic1_is_selected_C414), 1.0f);
    EXPECT_EQ (p.getParameterValue (P::mic1_is_selected_SM57), 0.0f) << "one model at a time, as in the editor";
    EXPECT_EQ (p.getParameterValue (P::mic1_load_new_IR), 1.0f);

    // On the 0 to 1 scale 1.0 is the top of the range 1 to 5, hence 5. The presence of amp2
    // belongs to the chain of mic 2, so that is the chain to reload.
    params[P::amp2_presence]->setValue (1.0f);
    EXPECT_EQ (p.getParameterValue (P::amp2_presence), 5.0f);
    EXPECT_EQ (p.getParameterValue (P::mic2_load_new_IR), 1.0f);

    params[P::room_presence]->setValue (0.5f);
    EXPECT_EQ (p.getParameterValue (P::room_presence), 3.0f);
    EXPECT_EQ (p.getParameterValue (P::room_load_new_IR), 1.0f);

    // The range is -1 to 1, so 0.25 becomes -1 + 0.25 x 2 = -0.5. A balance changes the mix and
    // not the choice of file, so the request to look for is the one for a new sum.
    params[P::balance]->setValue (0.25f);
    EXPECT_EQ (p.getParameterValue (P::balance), -0.5f);
    EXPECT_EQ (p.getParameterValue (P::create_new_IRsum), 1.0f);

    // The same value again is no change and asks for no reload.
    ProcessorTestSupport::setParam (p, P::mic1_load_new_IR, 0.0f);
    params[P::mic1_is_selected_C414]->setValue (1.0f);
    EXPECT_EQ (p.getParameterValue (P::mic1_load_new_IR), 0.0f);

    // A distance a rule puts back where it was is no change either.
    ProcessorTestSupport::setParam (p, P::mic1_is_selected_C414, 0.0f);
    ProcessorTestSupport::setParam (p, P::mic1_is_selected_SM57, 1.0f);
    ProcessorTestSupport::setParam (p, P::mic1_distance, 2.0f);
    ProcessorTestSupport::setParam (p, P::mic1_load_new_IR, 0.0f);
    // SM57 allows 2 inch at most, so 5 is put back to 2, the value already stored. Comparing the
    // written 5 with the old 2 would wrongly ask for a reload.
    hostWrites (p, P::mic1_distance, 5.0f);
    EXPECT_EQ (p.getParameterValue (P::mic1_distance), 2.0f);
    EXPECT_EQ (p.getParameterValue (P::mic1_load_new_IR), 0.0f);

    // The clip status is not the host's to write; nonsense is ignored.
    params[P::has_clipped]->setValue (1.0f);
    EXPECT_EQ (p.getParameterValue (P::has_clipped), 0.0f);
    params[P::balance]->setValue (std::numeric_limits<float>::quiet_NaN());
    // Still the -0.5 from the write of 0.25 above: NaN must not reach the stored value.
    EXPECT_EQ (p.getParameterValue (P::balance), -0.5f);
}

//==============================================================================
TEST (HostParameters, NamesAreTheEditorsWordsWhileTheIdentifiersStay)
{
    Dovedez_HalvornAudioProcessor p;
    // insert reports through its second member whether the name was new, which is how duplicates
    // are found across all parameters.
    std::set<juce::String> names, shortNames;

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        auto& param = hostParameter (p, i);
        // The limit is far above the length of the names, so this is the full name and not a
        // shortened one.
        const juce::String name = param.getName (1024);
        SCOPED_TRACE (entry (i).identifier);

        // Sessions and automation are keyed on the id; the indexed interface keeps the identifier.
        EXPECT_EQ (param.getParameterID(), entry (i).identifier);
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        EXPECT_EQ (p.getParameterName (i), entry (i).identifier);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        EXPECT_NE (name, entry (i).identifier);
        EXPECT_FALSE (name.containsChar ('_')) << name;
        // The suffix marks the processor's flags in a host's list. It has to agree with the
        // table's kind in both directions, so a control may not carry it.
        const bool internal = entry (i).kind == ParameterTable::Kind::flag;
        EXPECT_EQ (name.endsWith (" (internal)"), internal) << name;
        EXPECT_EQ (param.isAutomatable(), ! internal) << name;

        // Hosts with little room ask for a maximum length. Short names have to stay unique as
        // well, because a host may show nothing else.
        const auto shortName = param.getName (8);
        EXPECT_LE (shortName.length(), 8);
        EXPECT_TRUE (shortName.isNotEmpty());
        EXPECT_TRUE (names.insert (name).second) << "two parameters named " << name;
        EXPECT_TRUE (shortNames.insert (shortName).second) << "two parameters short-named " << shortName;
    }

    EXPECT_EQ (hostParameter (p, P::mic1_position).getName (100), "Mic 1 Position");
    EXPECT_EQ (hostParameter (p, P::mic1_is_selected_SM57).getName (100), "Mic 1 SM57");
    // The name follows the editor and not the identifier: amp2 is shown as Mic 2.
    EXPECT_EQ (hostParameter (p, P::amp2_presence).getName (100), "Mic 2 Presence");
    EXPECT_EQ (hostParameter (p, P::room_balance).getName (100), "Room Dry/Wet");
    EXPECT_EQ (hostParameter (p, P::live_room_is_selected).getName (100), "Live Room (NT5)");
    EXPECT_EQ (hostParameter (p, P::has_clipped).getName (100), "Clipped (internal)");
    // Seven characters where eight were allowed: the short name is worded on its own and is not a
    // longer name cut off.
    EXPECT_EQ (hostParameter (p, P::mic1_distance).getName (8), "M1 Dist");
}

//==============================================================================
struct ValueText
{
    // The index also picks the table entry whose identifier names the case in the test output.
    P index;
    float value; // of the real range
    const char* text;
};

// GoogleTest finds this through the namespace of its argument and prints it for a failing case
// instead of the raw bytes, so it has to stay in the namespace of the type.
void PrintTo (const ValueText& c, std::ostream* os) { *os << ParameterTable::entries[(size_t) c.index].identifier << " " << c.text; }

// Checks both directions with one table: the value gives the text and the text gives the value
// back.
class HostValueText : public ::testing::TestWithParam<ValueText>
{};

TEST_P (HostValueText, ShowsTheEditorsWordAndReadsItBack)
{
    const auto& c = GetParam();
    Dovedez_HalvornAudioProcessor p;
    auto& param = hostParameter (p, c.index);

    // getText takes the host's scale, so the real value is normalised first. Nothing is written to
    // the processor, so the choice rules play no part here.
    EXPECT_EQ (param.getText (param.normalise (c.value), 1024), c.text);
    EXPECT_NEAR (param.getValueForText (c.text), param.normalise (c.value), 1.0e-6f);
}

// A balance b gives mic 2 the share (b + 1) / 2: -0.4 gives 0.3 and so "Mic 1 70% / Mic 2 30%",
// and 1 gives all to mic 2. The room balance is the wet share itself, so 0.3 reads "Dry 70% / Wet
// 30%".
INSTANTIATE_TEST_SUITE_P (HostParameters, HostValueText, ::testing::Values (
    ValueText { P::mic1_position, 0.0f, "cap" }, ValueText { P::mic1_position, 1.0f, "edge" },
    ValueText { P::mic2_position, 2.0f, "cone near" }, ValueText { P::mic2_position, 3.0f, "cone far" },
    ValueText { P::mic1_distance, 0.0f, "grill" }, ValueText { P::mic1_distance, 1.0f, "1 inch" },
    ValueText { P::mic1_distance, 2.0f, "2 inch" }, ValueText { P::mic2_distance, 3.0f, "1 foot" },
    ValueText { P::mic2_distance, 4.0f, "2 foot" }, ValueText { P::mic2_distance, 5.0f, "4 foot" },
    ValueText { P::mic1_is_activated, 1.0f, "On" }, ValueText { P::solo_room_is_selected, 0.0f, "Off" },
    ValueText { P::has_clipped, 1.0f, "On" },
    ValueText { P::amp1_presence, 1.0f, "1" }, ValueText { P::room_presence, 5.0f, "5" },
    ValueText { P::balance, -0.4f, "Mic 1 70% / Mic 2 30%" }, ValueText { P::balance, 1.0f, "Mic 1 0% / Mic 2 100%" },
    ValueText { P::balance, 0.0f, "Mic 1 50% / Mic 2 50%" },
    ValueText { P::room_balance, 0.3f, "Dry 70% / Wet 30%" }, ValueText { P::room_balance, 0.0f, "Dry 100% / Wet 0%" }));

struct TypedText
{
    P index;
    // As a user might type it: the case, outer spaces and underscores may differ from the
    // displayed text.
    const char* typed;
    float value; // of the real range it stands for
};

void PrintTo (const TypedText& c, std::ostream* os) { *os << ParameterTable::entries[(size_t) c.index].identifier << " \"" << c.typed << "\""; }

// These texts only need to be understood, not produced, so there is no check in the other
// direction.
class HostTypedText : public ::testing::TestWithParam<TypedText>
{};

TEST_P (HostTypedText, IsReadAsTheValueItNames)
{
    const auto& c = GetParam();
    Dovedez_HalvornAudioProcessor p;
    auto& param = hostParameter (p, c.index);
    EXPECT_NEAR (param.getValueForText (c.typed), param.normalise (c.value), 1.0e-6f);
}

// A bare number is the stored value and not a measure: "4" for a distance is step 4, which
// displays as "2 foot". A percentage applies to the side it names: "mic 1 30%" leaves 70% to mic
// 2, so 2 x 0.7 - 1 = 0.4. In a pair the second number counts, so "30/70" is also 0.4 for the
// balance and "70/30" is 0.3 wet for the room.
INSTANTIATE_TEST_SUITE_P (HostParameters, HostTypedText, ::testing::Values (
    TypedText { P::mic1_position, "cone_near", 2.0f }, TypedText { P::mic1_position, " Cone Far ", 3.0f },
    TypedText { P::mic1_position, "1", 1.0f },
    TypedText { P::mic2_distance, "1_foot", 3.0f }, TypedText { P::mic2_distance, "0 inch", 0.0f },
    TypedText { P::mic2_distance, "4", 4.0f },
    TypedText { P::ts1_is_selected, "ON", 1.0f }, TypedText { P::ts1_is_selected, "yes", 1.0f },
    TypedText { P::mic1_is_activated, "off", 0.0f }, TypedText { P::mic1_is_activated, "0", 0.0f },
    TypedText { P::amp2_presence, "4", 4.0f },
    TypedText { P::balance, "Mic 2 30%", -0.4f }, TypedText { P::balance, "mic 1 30%", 0.4f },
    TypedText { P::balance, "30/70", 0.4f }, TypedText { P::balance, "-0.5", -0.5f },
    TypedText { P::room_balance, "wet 40%", 0.4f }, TypedText { P::room_balance, "40% wet", 0.4f },
    TypedText { P::room_balance, "Dry 100%", 0.0f }, TypedText { P::room_balance, "70/30", 0.3f },
    TypedText { P::room_balance, "0.25", 0.25f },
    // Text that names nothing leaves the value where it is (the defaults here).
    TypedText { P::amp1_presence, "loud", 2.0f }, TypedText { P::mic1_distance, "far away", 0.0f }));

TEST (HostParameters, EveryStepOfADiscreteParameterHasItsOwnTextThatReadsBack)
{
    Dovedez_HalvornAudioProcessor p;
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        auto& param = hostParameter (p, i);
        // A continuous parameter has no list of steps to walk through.
        if (! param.isDiscrete())
            continue;

        SCOPED_TRACE (entry (i).identifier);
        const auto steps = param.getNumSteps();
        const auto texts = param.getAllValueStrings();
        // Fatal, because the loop below indexes the texts by step.
        ASSERT_EQ (texts.size(), steps);
        std::set<juce::String> distinct;
        for (int k = 0; k < steps; ++k)
        {
            // The steps are spread evenly over 0 to 1. With six distances step 3 is 3 / 5 = 0.6.
            // Discrete parameters have at least two steps, so the divisor is not zero.
            const auto normalised = (float) k / (float) (steps - 1);
            EXPECT_EQ (param.getText (normalised, 1024), texts[k]);
            // Exact on purpose: a text that reads back even slightly off its step would turn into
            // a write between two steps.
            EXPECT_EQ (param.getValueForText (texts[k]), normalised) << texts[k];
            distinct.insert (texts[k]);
        }
        // Two steps with the same text could not both read back, and a user could not tell them
        // apart.
        EXPECT_EQ ((int) distinct.size(), steps);
    }
}

TEST (HostParameters, BalancesFitANarrowColumn)
{
    Dovedez_HalvornAudioProcessor p;
    // For the balance 0.3 means -0.4 of the real range, so both balances come out as 70/30. The
    // full text would not fit the width, and cutting it would lose the numbers, so a shorter form
    // is used.
    EXPECT_EQ (hostParameter (p, P::balance).getText (0.3f, 8), "70/30");
    EXPECT_EQ (hostParameter (p, P::room_balance).getText (0.3f, 5), "70/30");
    // A stepped value has no shorter form: 0.6 is step 3, "1 foot", cut to four characters.
    EXPECT_EQ (hostParameter (p, P::mic1_distance).getText (0.6f, 4), "1 fo");
}

//==============================================================================
// A host's writes follow the editor's rules, one write at a time.
struct HostWriteCase
{
    // Also becomes the test's name, so it has to be unique and may hold only letters, digits and
    // underscores.
    const char* label;
    std::vector<std::pair<P, float>> writes; // values of the real range, from the defaults
    // Only the parameters listed here are checked after the last write.
    std::map<P, float> expected;
};

// Without this a failure would print the containers of the case; the label says what was tried.
void PrintTo (const HostWriteCase& c, std::ostream* os) { *os << c.label; }

class HostWrites : public ::testing::TestWithParam<HostWriteCase>
{};

TEST_P (HostWrites, LeaveWhatTheEditorWould)
{
    const auto& c = GetParam();
    Dovedez_HalvornAudioProcessor p;
    // The order matters, because each write is corrected against the state the previous ones left.
    for (const auto& [index, value] : c.writes)
        hostWrites (p, index, value);

    // Exact comparison, since a rule leaves the parameter on one of its steps and not near it.
    for (const auto& [index, value] : c.expected)
        EXPECT_EQ (p.getParameterValue (index), value) << entry (index).identifier;
}

// The same distance can end differently depending on which write meets the rule. With U87 already
// chosen, writing 1 inch gives grill and writing 2 inch gives 1 foot; choosing U87 while the
// distance is 2 inch gives grill. With C414 chosen, 2 foot is kept until MD421 replaces it and
// brings the distance down to 2 inch. A group of models or rooms refuses to become empty, while
// the solos may all be off.
INSTANTIATE_TEST_SUITE_P (HostParameters, HostWrites, ::testing::Values (
    HostWriteCase { "sm57_at_1_foot_ends_at_2_inch", { { P::mic1_distance, 3.0f } },
                    { { P::mic1_is_selected_SM57, 1.0f }, { P::mic1_distance, 2.0f } } },
    HostWriteCase { "sm57_at_4_foot_ends_at_2_inch", { { P::mic1_distance, 5.0f } }, { { P::mic1_distance, 2.0f } } },
    HostWriteCase { "c414_keeps_every_distance", { { P::mic1_is_selected_C414, 1.0f }, { P::mic1_distance, 5.0f } },
                    { { P::mic1_is_selected_SM57, 0.0f }, { P::mic1_distance, 5.0f } } },
    HostWriteCase { "md421_chosen_at_2_foot_is_moved_to_2_inch",
                    { { P::mic1_is_selected_C414, 1.0f }, { P::mic1_distance, 4.0f }, { P::mic1_is_selected_MD421, 1.0f } },
                    { { P::mic1_is_selected_C414, 0.0f }, { P::mic1_is_selected_MD421, 1.0f }, { P::mic1_distance, 2.0f } } },
    HostWriteCase { "sm7b_chosen_on_mic_2_at_2_foot_is_moved_to_2_inch",
                    { { P::mic2_distance, 4.0f }, { P::mic2_is_selected_SM7B, 1.0f } },
                    { { P::mic2_is_selected_U87, 0.0f }, { P::mic2_is_selected_SM7B, 1.0f }, { P::mic2_distance, 2.0f } } },
    HostWriteCase { "u87_1_inch_becomes_grill", { { P::mic2_distance, 1.0f } }, { { P::mic2_distance, 0.0f } } },
    HostWriteCase { "u87_2_inch_becomes_1_foot", { { P::mic2_distance, 2.0f } }, { { P::mic2_distance, 3.0f } } },
    HostWriteCase { "u87_chosen_at_2_inch_goes_to_grill", { { P::mic1_distance, 2.0f }, { P::mic1_is_selected_U87, 1.0f } },
                    { { P::mic1_is_selected_SM57, 0.0f }, { P::mic1_is_selected_U87, 1.0f }, { P::mic1_distance, 0.0f } } },
    HostWriteCase { "the_model_of_mic_1_cannot_be_switched_off", { { P::mic1_is_selected_SM57, 0.0f } },
                    { { P::mic1_is_selected_SM57, 1.0f } } },
    HostWriteCase { "the_model_of_mic_2_cannot_be_switched_off", { { P::mic2_is_selected_U87, 0.0f } },
                    { { P::mic2_is_selected_U87, 1.0f } } },
    HostWriteCase { "the_room_model_cannot_be_switched_off",
                    { { P::room_is_selected_U87, 1.0f }, { P::room_is_selected_U87, 0.0f } },
                    { { P::room_is_selected_NT5, 0.0f }, { P::room_is_selected_U87, 1.0f } } },
    HostWriteCase { "the_nt5_room_cannot_be_switched_off", { { P::live_room_is_selected, 0.0f } },
                    { { P::live_room_is_selected, 1.0f }, { P::dead_room_is_selected, 0.0f } } },
    HostWriteCase { "the_u87_room_cannot_be_switched_off",
                    { { P::room2_is_selected, 1.0f }, { P::room2_is_selected, 0.0f } },
                    { { P::room1_is_selected, 0.0f }, { P::room2_is_selected, 1.0f } } },
    HostWriteCase { "one_solo_at_a_time", { { P::solo1_is_selected, 1.0f }, { P::solo_room_is_selected, 1.0f } },
                    { { P::solo1_is_selected, 0.0f }, { P::solo2_is_selected, 0.0f }, { P::solo_room_is_selected, 1.0f } } },
    HostWriteCase { "solos_may_all_be_off",
                    { { P::solo1_is_selected, 1.0f }, { P::solo2_is_selected, 1.0f }, { P::solo2_is_selected, 0.0f } },
                    { { P::solo1_is_selected, 0.0f }, { P::solo2_is_selected, 0.0f }, { P::solo_room_is_selected, 0.0f } } }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

//==============================================================================
TEST (HostParameters, TheHostHearsOnTheMessageThreadWhatARuleMadeOfItsWrite)
{
    // Makes this thread JUCE's message thread. It is declared first so that it outlives the
    // processor and the listener.
    const juce::ScopedJuceInitialiser_GUI gui;
    ProcessorTestSupport::TestIrLibrary library;
    auto p = ProcessorTestSupport::preparedProcessor (library.getRoot(), 2, 2, 256);
    HostEar ear (*p);
    // Reads the stored value at the time of the call, so after a correction it gives the corrected
    // one: distance 2 is 2 / 5 = 0.4 on the scale a listener hears.
    const auto normalised = [&p] (int index)
    { return hostParameter (*p, index).normalise (p->getParameterValue (index)); };

    // On the message thread: nothing during the write (a wrapper would drop
    // it), the corrected distance once the message loop runs.
    hostWrites (*p, P::mic1_distance, 3.0f);
    EXPECT_TRUE (ear.take().empty());
    runMessageLoop (100);
    // The host wrote 0.6 and has to hear 0.4, once and for this parameter alone.
    EXPECT_EQ (ear.take(), (std::vector<std::pair<int, float>> { { P::mic1_distance, normalised (P::mic1_distance) } }));
    EXPECT_EQ (p->getParameterValue (P::mic1_distance), 2.0f);

    // On the audio thread, as hosts write before a block: a refused
    // switch-off comes back as the selection that stays, once the block has
    // begun (an LV2 wrapper drops what it hears before its write returns).
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    const auto play = [&]
    { block.clear(); p->processBlock (block, midi); };
    // A thread of its own stands in for the audio thread. Joining it at once keeps the steps in a
    // fixed order, so the checks below do not depend on timing.
    std::thread audioThread ([&p]
    { hostWrites (*p, P::mic1_is_selected_SM57, 0.0f); });
    audioThread.join();
    runMessageLoop (100);
    // Running the message loop is not enough after a write from this thread: the news is held back
    // until a block has begun.
    EXPECT_TRUE (ear.take().empty());
    std::thread nextBlock (play);
    nextBlock.join();
    runMessageLoop (200);
    // The value heard is the 1 that stayed and not the 0 the host wrote.
    EXPECT_EQ (ear.take(), (std::vector<std::pair<int, float>> { { P::mic1_is_selected_SM57, 1.0f } }));

    // The selection a new one replaces, and the distance its model limits.
    std::thread anotherWrite ([&]
    { hostWrites (*p, P::mic1_is_selected_U87, 1.0f); play(); });
    anotherWrite.join();
    runMessageLoop (200);
    // One write changed three parameters, but the host hears of two: it wrote the U87 selection
    // itself. The order is that of the table, with the selection before the distance.
    EXPECT_EQ (ear.take(), (std::vector<std::pair<int, float>> { { P::mic1_is_selected_SM57, 0.0f },
                                                                 { P::mic1_distance, normalised (P::mic1_distance) } }));
    // The distance was 2 inch from the first part of this test, and choosing U87 there moves it to
    // grill.
    EXPECT_EQ (p->getParameterValue (P::mic1_distance), 0.0f);

    // A write that needs no correction is the host's own: it hears nothing back.
    hostWrites (*p, P::amp1_presence, 4.0f);
    runMessageLoop (100);
    EXPECT_TRUE (ear.take().empty());
    // Covers the whole test, including the corrections caused by writes from the other threads.
    EXPECT_TRUE (ear.onMessageThreadOnly());
}

// A switch or a stepped parameter holds one of its values: a host writing
// between two hears, once its write has returned, the value it landed on (a
// switch is on from the middle up, as the processor reads it). Without that a
// host keeps what it wrote, reads it back and saves it, while the processor
// stores and plays the step. A continuous value is the host's own.
struct OffStepWrite
{
    P index;
    // On the host's scale of 0 to 1, unlike the value it lands on.
    float normalised;
    float landed; // the value of the real range the processor stores, or -1 when the write is on a step
};

void PrintTo (const OffStepWrite& c, std::ostream* os) { *os << entry (c.index).identifier << " written " << c.normalised; }

// Each case gets its own processor, so no notification from one case can reach the next.
class HostOffStepWrite : public ::testing::TestWithParam<OffStepWrite>
{};

TEST_P (HostOffStepWrite, TheHostHearsTheValueItsWriteLandedOn)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto& c = GetParam();
    Dovedez_HalvornAudioProcessor p;
    auto& parameter = hostParameter (p, c.index);
    // Away from the value the write lands on, so that the write is a change.
    parameter.setValue (c.landed == 0.0f || c.normalised == 0.0f ? 1.0f : 0.0f);
    // Lets any notice of the preparing write go out before the ear is attached, so that only the
    // write under test is heard.
    runMessageLoop (50);
    HostEar ear (p);

    parameter.setValue (c.normalised);
    EXPECT_TRUE (ear.take().empty()) << "nothing while the host writes";
    runMessageLoop (100);

    const auto stored = p.getParameterValue (c.index);
    const auto heard = ear.take();
    // On a step, or for a continuous parameter, the host's value already is what the processor
    // holds, so there is nothing to tell it and the value reads back as written.
    if (c.landed < 0.0f)
    {
        EXPECT_TRUE (heard.empty());
        EXPECT_NEAR (parameter.getValue(), c.normalised, 1.0e-6f);
        return;
    }
    EXPECT_EQ (stored, c.landed);
    // Fatal, since the first element is read next. More than one notification would also be wrong.
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].first, (int) c.index);
    EXPECT_EQ (heard[0].second, parameter.normalise (c.landed));
    // What the host was told and what it gets when it reads the parameter have to be the same
    // number, or a saved session would differ from what is played.
    EXPECT_EQ (parameter.getValue(), heard[0].second);
}

// A step is the nearest one in the real range. Presence 0.37 is 1 + 0.37 x 4 = 2.48 and lands on
// 2, 0.9 is 4.6 and lands on 5, and position 0.6 is 1.8 and lands on 2. Presence 0.75 is exactly
// 4, so it is already on a step. A switch turns on at 0.5 itself.
INSTANTIATE_TEST_SUITE_P (HostParameters, HostOffStepWrite, ::testing::Values (
    OffStepWrite { P::mic1_is_activated, 0.507853f, 1.0f },
    OffStepWrite { P::mic1_is_activated, 0.49f, 0.0f },
    OffStepWrite { P::ts1_is_selected, 0.5f, 1.0f },
    OffStepWrite { P::eco_mode, 0.2f, 0.0f },
    OffStepWrite { P::amp1_presence, 0.37f, 2.0f },
    OffStepWrite { P::room_presence, 0.9f, 5.0f },
    OffStepWrite { P::mic2_position, 0.6f, 2.0f },
    OffStepWrite { P::amp2_presence, 0.75f, -1.0f },
    OffStepWrite { P::balance, 0.37f, -1.0f }));

// The processor's flags are its own hand-shake: hosts may read them but not
// write them. A JUCE plug-in says so with a meter category (JUCE's VST3
// wrapper makes every meter a read-only parameter), and they are no
// automation; every other parameter is an ordinary control. The processor
// itself still raises and clears them.
TEST (HostParameters, OnlyTheProcessorsFlagsAreReadOnlyToHostsAndTheProcessorStillSetsThem)
{
    Dovedez_HalvornAudioProcessor p;
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        auto& param = hostParameter (p, i);
        SCOPED_TRACE (entry (i).identifier);
        const auto category = (unsigned int) param.getCategory();
        // JUCE keeps the group of a category above its low 16 bits. Input and output meters share
        // the group 2, so the shift recognises either without naming them.
        const bool readOnlyToHosts = (category >> 16) == 2; // JUCE's meter categories
        EXPECT_EQ (readOnlyToHosts, entry (i).kind == ParameterTable::Kind::flag);
        EXPECT_EQ (param.isAutomatable(), entry (i).kind != ParameterTable::Kind::flag);
    }

    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR, P::create_new_IRsum })
        hostParameter (p, flag).setValue (0.0f);
    // A position is part of the file name, so this change has to raise the load request of mic 1.
    hostWrites (p, P::mic1_position, 3.0f);
    EXPECT_EQ (p.getParameterValue (P::mic1_load_new_IR), 1.0f);
    hostWrites (p, P::balance, 0.5f);
    EXPECT_EQ (p.getParameterValue (P::create_new_IRsum), 1.0f);
}

TEST (HostParameters, AWriteOnTheAudioThreadAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "the allocation counter cannot run under this build";

    ProcessorTestSupport::TestIrLibrary library;
    auto p = ProcessorTestSupport::preparedProcessor (library.getRoot(), 2, 2, 256);
    // Starts at an impossible count, so the check below can only pass once the thread has stored
    // its result.
    long allocations = -1;

    std::thread audioThread ([&]
    {
        // Armed inside the thread because the counter's switch is thread-local: armed from the
        // test's thread it would count nothing of these writes.
        AllocationCounter::arm();
        for (int round = 0; round < 20; ++round)
        {
            // From the second round on each write meets the state of the previous one. The
            // distance goes from grill to 2 inch, the switch-off is refused, U87 replaces SM57 and
            // moves the distance back to grill, and SM57 returns. Every kind of correction
            // therefore happens in each round.
            hostWrites (*p, P::mic1_distance, 5.0f);           // corrected
            hostWrites (*p, P::mic1_is_selected_SM57, 0.0f);   // refused
            hostWrites (*p, P::mic1_is_selected_U87, 1.0f);    // replaces, limits
            hostWrites (*p, P::mic1_is_selected_SM57, 1.0f);
            // Alternates between off and on, so that from the second round on this is a real
            // change.
            hostWrites (*p, P::solo2_is_selected, (float) (round % 2));
            hostWrites (*p, P::room_balance, (float) round / 20.0f);
        }
        // Disarmed in the thread that armed it, after the last write and before the thread's own
        // shutdown.
        allocations = AllocationCounter::disarm();
    });
    audioThread.join();

    EXPECT_EQ (allocations, 0);
    // The final state shows that the writes took effect: a processor that ignored them would also
    // allocate nothing. The distance is 0 because U87 moved it there before SM57 came back.
    EXPECT_EQ (p->getParameterValue (P::mic1_is_selected_SM57), 1.0f);
    EXPECT_EQ (p->getParameterValue (P::mic1_distance), 0.0f);
}

// Whatever a host writes, in whatever order, the IR files asked for are ones
// the editor's controls can ask for.
TEST (HostParameters, NoSequenceOfHostWritesReachesAChoiceTheEditorCannot)
{
    // The set of file names the controls can lead to, computed once and compared with after every
    // write.
    const auto reachable = ReachableIrNames::all();
    // Flags are left out, as they are not choices and take no part in the file names.
    std::vector<int> choices;
    for (int i = 0; i < ParameterTable::numParameters; ++i)
        if (entry (i).kind != ParameterTable::Kind::flag)
            choices.push_back (i);

    // Fixed seeds repeat the same sequences from run to run, so a failure can be reproduced from
    // the seed in its message.
    for (const unsigned int seed : { 1u, 2u, 3u, 4u })
    {
        Dovedez_HalvornAudioProcessor p;
        std::mt19937 random (seed);
        // Keeps the history of this seed, so that a failure can show which writes led to it.
        std::vector<juce::String> writes;
        const auto v = [&p] (int index)
        { return p.getParameterValue (index); };

        for (int n = 0; n < 5000; ++n)
        {
            const auto index = choices[std::uniform_int_distribution<size_t> (0, choices.size() - 1) (random)];
            auto& param = hostParameter (p, index);
            // A continuous parameter has no real steps, so eleven positions stand in for them: 0,
            // 0.1 and so on up to 1.
            const auto steps = param.isDiscrete() ? param.getNumSteps() : 11;
            // Mostly the steps a host's control offers, sometimes anything.
            const auto normalised = std::uniform_int_distribution<int> (0, 3) (random) == 0
                                      ? std::uniform_real_distribution<float> (0.0f, 1.0f) (random)
                                      : (float) std::uniform_int_distribution<int> (0, steps - 1) (random) / (float) (steps - 1);
            param.setValue (normalised);
            writes.push_back (juce::String (entry (index).identifier) + "=" + param.getText (normalised, 100));

            // Takes the nine parameters that follow a mic's activation switch, by position. The
            // table has to keep both mics in the order micFileName expects; a parameter inserted
            // among them would shift the arguments without a compile error.
            const auto mic = [&v] (int first)
            {
                return IrFileNaming::micFileName (v (first + 1), v (first + 2), v (first + 3), v (first + 4), v (first + 5),
                                                  v (first + 6), v (first + 7), v (first + 8), v (first + 9))
                    .toStdString();
            };
            // The room's parameters are named one by one, as its choices differ from those of a
            // mic.
            const auto room = IrFileNaming::roomFileName (v (P::room_is_selected_NT5), v (P::room_is_selected_U87),
                                                          v (P::live_room_is_selected), v (P::dead_room_is_selected),
                                                          v (P::room1_is_selected), v (P::room2_is_selected),
                                                          v (P::ts_room_is_selected), v (P::room_presence))
                                  .toStdString();

            // Checked after each write and not only at the end, so the test stops at the write
            // that broke the rule. The message lists at most the last twelve writes, which include
            // that one.
            for (const auto& name : { mic (P::mic1_is_activated), mic (P::mic2_is_activated), room })
                ASSERT_EQ (reachable.count (name), 1u) << name << " after seed " << seed << ", writes:\n"
                                                       << juce::StringArray (writes.data() + std::max (0, (int) writes.size() - 12), std::min (12, (int) writes.size()))
                                                              .joinIntoString ("\n");

            for (const auto& group : ChoiceRules::groups())
            {
                int on = 0;
                // Comparing with exactly 1 is enough because a switch stores 0 or 1, even when the
                // host wrote something between.
                for (auto member : group.members)
                    on += v (member) == 1.0f ? 1 : 0;
                ASSERT_LE (on, 1) << group.rule;
                // Models and rooms must always keep one member on, so for these groups the two
                // checks together mean exactly one. The solos are a group that may be empty.
                if (group.needsOneOn)
                {
                    ASSERT_EQ (on, 1) << group.emptied;
                }
            }
        }
    }
}
