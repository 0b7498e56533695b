#pragma once

#include <juce_core/juce_core.h>

/** The --list-params text, for people and for scripts.

    A header line starting with '#', then one line per parameter in index
    order, its columns separated by spaces: index, identifier, default, kind
    ("switch", "integer", "number" or "internal"), range, and what the values
    mean (the rest of the line). The first three columns are what scripts
    read; "internal" marks the processor's own flags, which --set refuses.
*/
namespace ParameterListing
{
    juce::String text();

    /** What the values of a parameter mean, in words (may be empty). */
    juce::String meaningOf (int index);
}
