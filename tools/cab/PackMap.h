#pragma once

#include "LibrarySlot.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace halvorn::cab
{

/** One IR of a pack, as its line in the map names it. */
struct PackEntry
{
    int lineNumber = 0;
    juce::File file;
    SlotChoice choice;
};

/** A pack's map: a CSV file whose header names the columns
    file, mic, model, position, distance, presence, ts, room (in any order;
    file, mic, model and presence are needed), then one IR per line. Relative
    paths are taken from the map's own folder; an empty cell is a choice not
    given. */
struct PackMap
{
    std::vector<PackEntry> entries;
    juce::StringArray problems; // "line N: ..." for each line that cannot be read

    static PackMap read (const juce::File& csv);
};

/** The cells of one CSV line; a cell in double quotes may hold commas and "" for a quote. */
juce::StringArray splitCsvLine (const juce::String& line);

} // namespace halvorn::cab
