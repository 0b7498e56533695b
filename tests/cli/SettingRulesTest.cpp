/*
 * Feeds lists of parameter settings to resolveSettings and checks the writes, notes and refusal
 * text it returns. The table cases start from ChoiceRules::defaults(), replay the writes over
 * those defaults and compare the end values. A second table holds settings that must be refused
 * because they leave a choice with nothing selected. Two single tests start from a changed state,
 * and the last one follows the resolved values through to the file name they produce.
 */
#include "cli/SettingRules.h"
#include "tools/ReachableIrNames.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using P = ParameterTable::Index;

    // Keeps the order of the pairs and any duplicates, because both matter to the outcome: the
    // same parameter may be set twice, and a distance set before a model can end differently from
    // one set after it.
    std::vector<RenderOptions::Setting> settingsFrom (const std::vector<std::pair<P, float>>& pairs)
    {
        std::vector<RenderOptions::Setting> settings;
        settings.reserve (pairs.size());
        for (const auto& [index, value] : pairs)
            settings.push_back ({ index, value });
        return settings;
    }

    // Replays the writes in order, so a later write to the same parameter wins. The replay begins
    // at the defaults, so the result is right just for a resolution that also began there; a test
    // with another start state has to look at the writes directly.
    ChoiceRules::Values valuesAfter (const ResolvedSettings& resolved)
    {
        auto values = ChoiceRules::defaults();
        for (const auto& write : resolved.writes)
            values[(size_t) write.parameterIndex] = write.value;
        return values;
    }
}

//==============================================================================
struct RuleCase
{
    // Becomes the test's name through the lambda at the end of the table, so it must be unique
    // within the table and made of letters, digits and underscores.
    const char* label;
    std::vector<std::pair<P, float>> settings;
    // Parameters left out of this map are not compared, so a case should list each value whose
    // change or survival it is about.
    std::map<P, float> expected;          // values after the rules
    // The number of notes must match exactly while the text needs to match just in part. An empty
    // list therefore asserts that nothing was changed behind the user's back.
    std::vector<const char*> notes;       // text each note contains, in order
};

class SettingRules : public ::testing::TestWithParam<RuleCase>
{};

TEST_P (SettingRules, LeaveTheValuesTheEditorWouldAndReportEachChange)
{
    const auto& c = GetParam();
    const auto resolved = resolveSettings (ChoiceRules::defaults(), settingsFrom (c.settings));

    EXPECT_EQ (resolved.refusal, "");
    const auto values = valuesAfter (resolved);
    for (const auto& [index, value] : c.expected)
        EXPECT_EQ (values[(size_t) index], value) << ParameterTable::entries[(size_t) index].identifier;

    // Stops the test on a wrong count, since the loop below pairs notes with expected texts by
    // index.
    ASSERT_EQ (resolved.notes.size(), (int) c.notes.size()) << resolved.notes.joinIntoString ("\n");
    for (size_t i = 0; i < c.notes.size(); ++i)
    {
        EXPECT_TRUE (resolved.notes[(int) i].contains (c.notes[i])) << resolved.notes[(int) i];
        // A note has to stay on one line, whatever its wording.
        EXPECT_FALSE (resolved.notes[(int) i].containsAnyOf ("\r\n"));
    }
}

// Distances are choice indices, not inches: 2 is 2 inch, 3 is one foot and 5 is 4 foot. The
// defaults behind the cases are the SM57 at distance 0 for microphone 1 and the U87 for microphone
// 2. Which setting comes last matters: a U87 given distance 2 moves on to 3, but a U87 chosen
// while the distance is 2 puts it back to 0. In the limit_a case C414 switches U87 off, distance 4
// stands, then SM7B switches C414 off and pulls 4 down to 2, giving three notes in that order.
INSTANTIATE_TEST_SUITE_P (Cases, SettingRules, ::testing::Values (
    RuleCase { "model_already_on_changes_nothing", { { P::mic1_is_selected_SM57, 1.0f } },
               { { P::mic1_is_selected_SM57, 1.0f }, { P::mic1_distance, 0.0f } }, {} },
    RuleCase { "second_model_switches_the_first_off", { { P::mic1_is_selected_C414, 1.0f } },
               { { P::mic1_is_selected_SM57, 0.0f }, { P::mic1_is_selected_C414, 1.0f } },
               { "--set mic1_is_selected_C414=1 changed mic1_is_selected_SM57 from 1 to 0 (one model per microphone)" } },
    RuleCase { "distance_beyond_the_sm57s_is_limited", { { P::mic1_distance, 5.0f } },
               { { P::mic1_distance, 2.0f } },
               { "--set mic1_distance=5 changed mic1_distance from 5 to 2 (the SM57, MD421 and SM7B were recorded up to 2 inch only)" } },
    RuleCase { "c414_keeps_every_distance", { { P::mic1_is_selected_C414, 1.0f }, { P::mic1_distance, 5.0f } },
               { { P::mic1_distance, 5.0f }, { P::mic1_is_selected_C414, 1.0f } }, { "mic1_is_selected_SM57 from 1 to 0" } },
    RuleCase { "limit_a_when_a_close_model_is_chosen_far_away",
               { { P::mic2_is_selected_C414, 1.0f }, { P::mic2_distance, 4.0f }, { P::mic2_is_selected_SM7B, 1.0f } },
               { { P::mic2_distance, 2.0f }, { P::mic2_is_selected_SM7B, 1.0f }, { P::mic2_is_selected_C414, 0.0f } },
               { "mic2_is_selected_U87 from 1 to 0", "mic2_is_selected_C414 from 1 to 0", "mic2_distance from 4 to 2" } },
    RuleCase { "limit_b_puts_an_inch_distance_to_the_grill",
               { { P::mic1_distance, 2.0f }, { P::mic1_is_selected_U87, 1.0f } },
               { { P::mic1_distance, 0.0f }, { P::mic1_is_selected_U87, 1.0f }, { P::mic1_is_selected_SM57, 0.0f } },
               { "mic1_is_selected_SM57 from 1 to 0", "mic1_distance from 2 to 0 (the U87 has no 1 inch and 2 inch recordings)" } },
    RuleCase { "u87_distance_rule_two_inch_becomes_one_foot", { { P::mic2_distance, 2.0f } },
               { { P::mic2_distance, 3.0f } }, { "--set mic2_distance=2 changed mic2_distance from 2 to 3" } },
    RuleCase { "u87_distance_rule_one_inch_becomes_grill", { { P::mic2_distance, 1.0f } },
               { { P::mic2_distance, 0.0f } }, { "mic2_distance from 1 to 0" } },
    RuleCase { "u87_keeps_its_foot_distances", { { P::mic2_distance, 4.0f } }, { { P::mic2_distance, 4.0f } }, {} },
    RuleCase { "room_model", { { P::room_is_selected_U87, 1.0f } },
               { { P::room_is_selected_NT5, 0.0f }, { P::room_is_selected_U87, 1.0f } }, { "one room microphone model" } },
    RuleCase { "nt5_room", { { P::dead_room_is_selected, 1.0f } },
               { { P::live_room_is_selected, 0.0f }, { P::dead_room_is_selected, 1.0f } }, { "live_room_is_selected from 1 to 0" } },
    RuleCase { "u87_room", { { P::room2_is_selected, 1.0f } },
               { { P::room1_is_selected, 0.0f }, { P::room2_is_selected, 1.0f } }, { "room1_is_selected from 1 to 0" } },
    RuleCase { "one_solo_at_a_time", { { P::solo1_is_selected, 1.0f }, { P::solo_room_is_selected, 1.0f } },
               { { P::solo1_is_selected, 0.0f }, { P::solo_room_is_selected, 1.0f } }, { "solo1_is_selected from 1 to 0 (one solo at a time)" } },
    RuleCase { "no_solo_is_allowed", { { P::solo1_is_selected, 1.0f }, { P::solo1_is_selected, 0.0f } },
               { { P::solo1_is_selected, 0.0f } }, {} },
    RuleCase { "switching_off_before_choosing_another", { { P::mic1_is_selected_SM57, 0.0f }, { P::mic1_is_selected_MD421, 1.0f } },
               { { P::mic1_is_selected_SM57, 0.0f }, { P::mic1_is_selected_MD421, 1.0f } }, {} }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

//==============================================================================
struct RefusalCase
{
    const char* label;
    std::vector<std::pair<P, float>> settings;
    // A part of the refusal text, so a case can give the whole message or just the words that tell
    // it apart.
    const char* expected;
};

class SettingRefusal : public ::testing::TestWithParam<RefusalCase>
{};

TEST_P (SettingRefusal, NamesTheSettingAndWhatToDoInstead)
{
    // The settings are judged by where they end, not at each step: SM57=0 alone is refused here,
    // while SM57=0 followed by MD421=1 passes in the table above.
    const auto resolved = resolveSettings (ChoiceRules::defaults(), settingsFrom (GetParam().settings));
    EXPECT_TRUE (resolved.refusal.contains (GetParam().expected)) << resolved.refusal;
    EXPECT_FALSE (resolved.refusal.containsAnyOf ("\r\n"));
}

// The cases switch off whichever option is selected at that moment. For microphone 2 that takes
// two settings: C414=1 first turns the default U87 off, so C414=0 then leaves no model, and the
// refusal names that second setting.
INSTANTIATE_TEST_SUITE_P (Cases, SettingRefusal, ::testing::Values (
    RefusalCase { "mic1_model", { { P::mic1_is_selected_SM57, 0.0f } },
                  "--set mic1_is_selected_SM57=0 leaves microphone 1 without a model; set one of mic1_is_selected_SM57, "
                  "mic1_is_selected_C414, mic1_is_selected_MD421, mic1_is_selected_SM7B, mic1_is_selected_U87 to 1 instead" },
    RefusalCase { "mic2_model_after_a_change", { { P::mic2_is_selected_C414, 1.0f }, { P::mic2_is_selected_C414, 0.0f } },
                  "--set mic2_is_selected_C414=0 leaves microphone 2 without a model" },
    RefusalCase { "room_model", { { P::room_is_selected_NT5, 0.0f } }, "leaves the room microphone without a model" },
    RefusalCase { "nt5_room", { { P::live_room_is_selected, 0.0f } }, "leaves the NT5 without a room" },
    RefusalCase { "u87_room", { { P::room1_is_selected, 0.0f } }, "leaves the U87 without a room" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

// The same SM57=0 that is refused from the defaults is accepted here, because microphone 1 had no
// model before it. Both requested settings still appear as writes, including the one that leaves
// its value at 0, and no rule adds a third.
TEST (SettingRulesState, AChoiceTheStateLeftEmptyIsNotTheSettingsDoing)
{
    auto start = ChoiceRules::defaults();
    start[P::mic1_is_selected_SM57] = 0.0f;
    const auto resolved = resolveSettings (start, settingsFrom ({ { P::mic1_is_selected_SM57, 0.0f }, { P::amp1_presence, 4.0f } }));
    EXPECT_EQ (resolved.refusal, "");
    EXPECT_EQ (resolved.writes.size(), 2u);
}

TEST (SettingRulesState, StartFromTheRestoredValuesNotTheDefaults)
{
    auto start = ChoiceRules::defaults();
    start[P::mic1_is_selected_SM57] = 0.0f;
    start[P::mic1_is_selected_C414] = 1.0f;
    start[P::mic1_distance] = 5.0f;

    // An SM57 chosen at 4 foot comes back to 2 inch; with the defaults it would not have moved.
    const auto resolved = resolveSettings (start, settingsFrom ({ { P::mic1_is_selected_SM57, 1.0f } }));
    // One setting leads to three writes: the consequences follow the requested one, first the
    // model switched off, then the distance limited from 5 to 2. A wrong count must end the test
    // here, as indexing past the end of the vector would be undefined.
    ASSERT_EQ (resolved.writes.size(), 3u);
    EXPECT_EQ (resolved.writes[1].parameterIndex, (int) P::mic1_is_selected_C414);
    EXPECT_EQ (resolved.writes[1].value, 0.0f);
    EXPECT_EQ (resolved.writes[2].parameterIndex, (int) P::mic1_distance);
    EXPECT_EQ (resolved.writes[2].value, 2.0f);
}

TEST (SettingRulesReach, EveryModelAndDistanceLeadsOnlyToFilesTheEditorCanReach)
{
    // Whatever order a command line chooses a model and a distance in, the
    // file it leads to is one the editor can lead to as well.
    const auto reachable = ReachableIrNames::closeMicrophones();
    const P models[] { P::mic1_is_selected_SM57, P::mic1_is_selected_C414, P::mic1_is_selected_MD421,
                       P::mic1_is_selected_SM7B, P::mic1_is_selected_U87 };

    // Five models, six distances and two orders give 60 combinations. The order is part of the
    // search because it can change the result, as with the U87 at distance 2.
    for (auto model : models)
        for (int distance = 0; distance <= 5; ++distance)
            for (bool modelFirst : { true, false })
            {
                std::vector<std::pair<P, float>> pairs { { model, 1.0f }, { P::mic1_distance, (float) distance } };
                if (! modelFirst)
                    std::swap (pairs[0], pairs[1]);

                const auto v = valuesAfter (resolveSettings (ChoiceRules::defaults(), settingsFrom (pairs)));
                // Position, presence and the ts1 switch keep their default values, so the search
                // covers the model and distance parts of the name and not those three.
                const auto name = IrFileNaming::micFileName (v[P::mic1_is_selected_SM57], v[P::mic1_is_selected_C414],
                                                             v[P::mic1_is_selected_MD421], v[P::mic1_is_selected_SM7B],
                                                             v[P::mic1_is_selected_U87], v[P::mic1_position],
                                                             v[P::mic1_distance], v[P::amp1_presence], v[P::ts1_is_selected]);
                // The last word of the message tells whether the distance was set after or before
                // the model, which is needed to repeat a failing combination.
                EXPECT_EQ (reachable.count (name.toStdString()), 1u)
                    << name << " from model " << (int) model << ", distance " << distance << (modelFirst ? " after" : " before");
            }
}
