#pragma once

#include "processor/ChoiceRules.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The factory presets: a starting point for each classic sound.

    A preset is a list of writes on top of the defaults, taken through the
    editor's rules in order, so that it holds only choices the editor can
    reach. Its state is an ordinary saved state: every way a preset reaches a
    user (the application's preset files, LV2 and VST3 presets, the
    renderer's --preset) is made from this one table.
*/
namespace FactoryPresets
{
    struct Write
    {
        ParameterTable::Index index;
        float value;
    };

    struct Preset
    {
        const char* name;        // no spaces: a command-line word and a file name
        const char* title;       // what a host's preset menu shows
        const char* description; // one line: what it sounds like and what it is for
        std::vector<Write> writes;
    };

    /** All presets, in the order menus list them. */
    const std::vector<Preset>& all();

    /** The preset of that exact name, or nullptr. */
    const Preset* find (const juce::String& name);

    /** Every parameter's value once the preset is applied (index order). */
    ChoiceRules::Values valuesOf (const Preset& preset);

    /** The saved state the preset stands for, as getStateInformation writes it. */
    juce::MemoryBlock stateOf (const Preset& preset);
}
