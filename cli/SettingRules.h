#pragma once

#include "cli/RenderOptions.h"
#include "processor/ChoiceRules.h"

/** The --set values as the editor would leave them: each write followed by the
    editor's rules (see ChoiceRules), starting from the values the run begins
    with (the defaults, or a restored state).
*/
struct ResolvedSettings
{
    /** What to write to the processor, in order: each --set value and the
        values its rules changed. */
    std::vector<RenderOptions::Setting> writes;

    /** One line per value a rule changed, naming the --set that caused it. */
    juce::StringArray notes;

    /** Why the settings are refused (they leave a choice without any
        selection), or empty. */
    juce::String refusal;
};

ResolvedSettings resolveSettings (ChoiceRules::Values start, const std::vector<RenderOptions::Setting>& settings);
