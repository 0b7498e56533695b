#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <set>

// The table is what every preset file is made from: its names become command
// words, URIs and file names, and its writes must be choices the editor can make.
TEST (FactoryPresetsTable, NamesAndTitlesServeAsWordsAndFileNames)
{
    std::set<std::string> names, titles;
    for (const auto& preset : FactoryPresets::all())
    {
        const juce::String name (preset.name), title (preset.title), description (preset.description);
        EXPECT_TRUE (name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << name;
        EXPECT_TRUE (title.isNotEmpty() && ! title.containsAnyOf ("/\\\n\"")) << title;
        EXPECT_TRUE (description.isNotEmpty() && ! description.containsAnyOf ("\n\r")) << name;
        EXPECT_TRUE (names.insert (preset.name).second) << "name twice: " << name;
        EXPECT_TRUE (titles.insert (title.toLowerCase().toStdString()).second) << "title twice: " << title;
        EXPECT_EQ (FactoryPresets::find (name), &preset);
    }
    EXPECT_EQ (FactoryPresets::find ("no-such-preset"), nullptr);
}

TEST (FactoryPresetsTable, EveryWriteIsAChoiceTheEditorMakesAsWritten)
{
    std::vector<ChoiceRules::Values> seen;
    for (const auto& preset : FactoryPresets::all())
    {
        auto values = ChoiceRules::defaults();
        for (const auto& write : preset.writes)
        {
            const auto& entry = ParameterTable::entries[(size_t) write.index];
            EXPECT_NE (entry.kind, ParameterTable::Kind::flag) << preset.name << ": " << entry.identifier;
            EXPECT_TRUE (write.value >= entry.minimum && write.value <= entry.maximum) << preset.name << ": " << entry.identifier;
            EXPECT_FALSE (ChoiceRules::switchesOffTheLastChoice (values, write.index, write.value)) << preset.name << ": " << entry.identifier;

            // A rule that corrected the written value would make the table say
            // something other than what the preset holds.
            for (const auto& change : ChoiceRules::write (values, write.index, write.value))
                EXPECT_NE (change.index, (int) write.index) << preset.name << ": " << entry.identifier << " corrected: " << change.rule;
        }
        EXPECT_EQ (values, FactoryPresets::valuesOf (preset)) << preset.name;

        for (const auto& other : seen)
            EXPECT_NE (values, other) << preset.name << " repeats an earlier preset";
        seen.push_back (values);
    }
}
