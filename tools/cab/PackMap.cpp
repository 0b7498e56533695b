/*
 * Reads a pack's CSV map into entries and a list of problems. The header is settled first, because
 * cells are looked up by column name, and a faulty header ends the reading. After that each line
 * stands alone: a bad one adds a problem and is skipped while the rest are still read, so a map
 * can hold entries and problems together. Whether a choice names a real slot is not decided here;
 * that is left to slotFileName.
 */
#include "PackMap.h"

namespace halvorn::cab
{
namespace
{
const char* const columns[] { "file", "mic", "model", "position", "distance", "presence", "ts", "room" };
const char* const neededColumns[] { "file", "mic", "model", "presence" };

/** The tube screamer cell: empty or a no is "not in front", a yes or "ts" is. */
bool readSwitch (const juce::String& cell, bool& value)
{
    // A cell that matches neither list returns false and leaves `value` as it was, so the caller
    // can report it.
    const auto t = cell.trim().toLowerCase();
    for (const auto* no : { "", "0", "no", "false" })
        if (t == no)
        {
            value = false;
            return true;
        }
    for (const auto* yes : { "1", "yes", "true", "ts" })
        if (t == yes)
        {
            value = true;
            return true;
        }
    return false;
}
} // namespace

juce::StringArray splitCsvLine (const juce::String& line)
{
    juce::StringArray cells;
    juce::String cell;
    bool quoted = false;
    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quoted)
        {
            // Inside quotes, two quotes stand for one, and the extra step skips the second. A cell
            // typed as "a ""b"", c" becomes a "b", c. At the last character the look ahead meets
            // the terminating null, so that quote closes the cell.
            if (c == '"' && *(p + 1) == '"')
            {
                cell << '"';
                ++p;
            }
            else if (c == '"')
                quoted = false;
            else
                cell << juce::String::charToString (c);
        }
        else if (c == '"')
            quoted = true;
        else if (c == ',')
        {
            cells.add (cell.trim());
            cell.clear();
        }
        else
            cell << juce::String::charToString (c);
    }
    // The last cell has no comma after it and is added here, even when empty: "a," gives two cells
    // and an empty line gives one. A quote left open takes the rest of the line, commas included,
    // into this cell.
    cells.add (cell.trim());
    return cells;
}

PackMap PackMap::read (const juce::File& csv)
{
    PackMap map;
    if (! csv.existsAsFile())
    {
        map.problems.add ("cannot read the map '" + csv.getFullPathName() + "': no such file");
        return map;
    }

    juce::StringArray lines;
    lines.addLines (csv.loadFileAsString());

    int headerLine = 0;
    while (headerLine < lines.size() && lines[headerLine].trim().isEmpty())
        ++headerLine;
    if (headerLine == lines.size())
    {
        map.problems.add ("the map '" + csv.getFullPathName() + "' is empty: its first line names the columns "
                          + juce::StringArray (columns, (int) std::size (columns)).joinIntoString (","));
        return map;
    }

    auto header = splitCsvLine (lines[headerLine]);
    header.trim();
    // The lookups below compare case exactly, so a header typed as "Mic" is found only once it is
    // in lower case.
    for (auto& name : header)
        name = name.toLowerCase();
    const auto where = [&] (const char* column)
    { return header.indexOf (column); };
    // indexOf gives the first match, so a repeated name finds an index before its own: in
    // file,mic,file the third column finds 0, which is less than 2.
    for (int i = 0; i < header.size(); ++i)
        if (header.indexOf (header[i]) < i)
            map.problems.add ("line " + juce::String (headerLine + 1) + ": the column '" + header[i] + "' is given twice");
    for (const auto& name : header)
        if (! juce::StringArray (columns, (int) std::size (columns)).contains (name))
            map.problems.add ("line " + juce::String (headerLine + 1) + ": unknown column '" + name + "' (the columns are "
                              + juce::StringArray (columns, (int) std::size (columns)).joinIntoString (",") + ")");
    for (const auto* needed : neededColumns)
        if (where (needed) < 0)
            map.problems.add ("line " + juce::String (headerLine + 1) + ": the column '" + juce::String (needed) + "' is missing");
    // Header problems are gathered together before stopping, so one run reports them all.
    if (! map.problems.isEmpty())
        return map;

    const auto folder = csv.getParentDirectory();
    for (int i = headerLine + 1; i < lines.size(); ++i)
    {
        if (lines[i].trim().isEmpty())
            continue;
        const int number = i + 1;
        const auto cells = splitCsvLine (lines[i]);
        // A line must match the header's width exactly, since a missing or extra comma would shift
        // the later cells into the wrong columns.
        if (cells.size() != header.size())
        {
            map.problems.add ("line " + juce::String (number) + ": " + juce::String (cells.size()) + " cells, the header has "
                              + juce::String (header.size()));
            continue;
        }
        // An optional column absent from the header reads as an empty cell, so both mean a choice
        // not given.
        const auto cell = [&] (const char* column)
        { return where (column) < 0 ? juce::String() : cells[where (column)]; };

        PackEntry entry;
        entry.lineNumber = number;
        if (cell ("file").isEmpty())
        {
            map.problems.add ("line " + juce::String (number) + ": no file given");
            continue;
        }
        entry.file = folder.getChildFile (cell ("file"));
        // The values follow the order of SlotChoice's members. The false holds the tube screamer's
        // place until readSwitch sets it.
        entry.choice = { cell ("mic"), cell ("model"), cell ("position"), cell ("distance"), cell ("presence"), false, cell ("room") };
        if (! readSwitch (cell ("ts"), entry.choice.tubeScreamer))
        {
            map.problems.add ("line " + juce::String (number) + ": ts is '" + cell ("ts") + "', not yes, no or empty");
            continue;
        }
        map.entries.push_back (std::move (entry));
    }
    // Added only when nothing else explains the lack of entries, such as a header with no lines
    // below it.
    if (map.entries.empty() && map.problems.isEmpty())
        map.problems.add ("the map '" + csv.getFullPathName() + "' names no IR");
    return map;
}

} // namespace halvorn::cab
