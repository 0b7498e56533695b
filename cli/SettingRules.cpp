/*
 * Replays the --set values in order on a copy of the starting values, letting ChoiceRules::write
 * adjust related parameters after each one. It collects the resulting writes and a note for each
 * adjustment. Once all are applied, it refuses the settings if a required group that had a
 * selection at the start has none left.
 */
#include "cli/SettingRules.h"

#include <map>

namespace
{
    juce::String identifier (int index)
    {
        return ParameterTable::entries[(size_t) index].identifier;
    }

    juce::String assignment (int index, float value)
    {
        return identifier (index) + "=" + juce::String (value);
    }

    juce::String describe (const RenderOptions::Setting& cause, const ChoiceRules::Change& change)
    {
        return "--set " + assignment (cause.parameterIndex, cause.value) + " changed " + identifier (change.index)
             + " from " + juce::String (change.from) + " to " + juce::String (change.to) + " (" + change.rule + ")";
    }

    /** The groups that need a selection and have one. */
    std::vector<const ChoiceRules::Group*> filledGroups (const ChoiceRules::Values& values)
    {
        // The pointers are kept and later looked up in a map filled from groupOf, so groups() and
        // groupOf must refer to the same lasting objects.
        std::vector<const ChoiceRules::Group*> filled;
        for (const auto& group : ChoiceRules::groups())
            if (group.needsOneOn && ! ChoiceRules::isEmpty (values, group))
                filled.push_back (&group);
        return filled;
    }

    juce::String choicesOf (const ChoiceRules::Group& group)
    {
        juce::StringArray names;
        for (auto member : group.members)
            names.add (identifier (member));
        return names.joinIntoString (", ");
    }
}

ResolvedSettings resolveSettings (ChoiceRules::Values values, const std::vector<RenderOptions::Setting>& settings)
{
    ResolvedSettings resolved;
    const auto filledBefore = filledGroups (values);
    std::map<const ChoiceRules::Group*, RenderOptions::Setting> lastSwitchedOff;

    for (const auto& setting : settings)
    {
        // The requested value goes in before the changes it triggers, so replaying the writes in
        // order ends on the values the rules settled on.
        resolved.writes.push_back (setting);
        for (const auto& change : ChoiceRules::write (values, setting.parameterIndex, setting.value))
        {
            resolved.writes.push_back ({ change.index, change.to });
            resolved.notes.add (describe (setting, change));
        }

        // Any value other than exactly 1 counts as off. A later setting in the same group replaces
        // the earlier one, so a refusal names the last.
        if (const auto* group = ChoiceRules::groupOf (setting.parameterIndex); group != nullptr && setting.value != 1.0f)
            lastSwitchedOff.insert_or_assign (group, setting);
    }

    // Only the settings' own doing is refused: a state may hold an empty choice already.
    for (const auto* group : filledBefore)
        if (ChoiceRules::isEmpty (values, *group))
        {
            // Judged only after all settings: switching A off and then B on in one group passes,
            // while A=0 alone is refused. at() throws if no setting switched a member off, so this
            // relies on rule changes alone not emptying a group.
            const auto& cause = lastSwitchedOff.at (group);
            resolved.refusal = "--set " + assignment (cause.parameterIndex, cause.value) + " leaves " + group->emptied
                             + "; set one of " + choicesOf (*group) + " to 1 instead";
            break;
        }

    return resolved;
}
