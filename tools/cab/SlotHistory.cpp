/*
 * Stores the files a slot holds under the library's history folder and lists what was stored.
 * There is no index: entries rebuilds the list from the file names on each call, and keepPresent
 * takes its next number from that list. Both go through all the rate folders, so one number stands
 * for the same import at every rate.
 */
#include "SlotHistory.h"

#include "LibrarySlot.h"

#include "file_io/StagedFileSet.h"

#include <map>

namespace halvorn::cab
{

SlotHistory::SlotHistory (const juce::File& libraryFolder, const juce::String& slotName)
    : library (libraryFolder), slot (slotName)
{
}

juce::File SlotHistory::slotFile (int rate) const
{
    return library.getChildFile (juce::String (rate)).getChildFile (slot);
}

juce::File SlotHistory::keptFile (int rate, int number) const
{
    return library.getChildFile ("history").getChildFile (juce::String (rate)).getChildFile (slot + "." + juce::String (number));
}

std::vector<SlotHistory::Entry> SlotHistory::entries() const
{
    // Keyed by number, so the files of several rates merge and come out in ascending order:
    // NAME.wav.3 under 44100 and 48000 becomes entry 3 with two rates.
    std::map<int, Entry> found;
    for (int r = 0; r < numLibraryRates; ++r)
    {
        const int rate = libraryRates()[r];
        const auto folder = library.getChildFile ("history").getChildFile (juce::String (rate));
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, slot + ".*"))
        {
            const auto suffix = file.getFileName().substring (slot.length() + 1);
            // The wildcard also matches names such as NAME.wav.old, which are passed over here.
            // Six digits at most keep the value well inside an int.
            if (suffix.isEmpty() || ! suffix.containsOnly ("0123456789") || suffix.length() > 6)
                continue;
            auto& entry = found[suffix.getIntValue()];
            entry.number = suffix.getIntValue();
            entry.date = juce::jmax (entry.date, file.getLastModificationTime());
            entry.rates.add (rate);
        }
    }
    std::vector<Entry> list;
    for (auto& [number, entry] : found)
        if (number > 0)
            list.push_back (entry);
    return list;
}

juce::Array<int> SlotHistory::ratesHeld() const
{
    juce::Array<int> held;
    for (int r = 0; r < numLibraryRates; ++r)
        if (slotFile (libraryRates()[r]).existsAsFile())
            held.add (libraryRates()[r]);
    return held;
}

int SlotHistory::keepPresent (juce::String& error) const
{
    const auto held = ratesHeld();
    if (held.isEmpty())
        return 0;

    // The highest number plus one, with gaps left alone: after entries 1 and 4 comes 5.
    const auto kept = entries();
    const int number = kept.empty() ? 1 : kept.back().number + 1;
    // A failure part way leaves the rates already kept; the next call counts them as an entry and
    // takes a new number.
    for (int rate : held)
    {
        const auto target = keptFile (rate, number);
        if (! target.getParentDirectory().createDirectory())
        {
            error = "cannot create the history folder '" + target.getParentDirectory().getFullPathName() + "'";
            return -1;
        }
        // A link keeps the file's date: the history shows when each IR came in.
        if (! keepCopyOf (slotFile (rate), target))
        {
            error = "cannot keep '" + slotFile (rate).getFullPathName() + "' in the history as '" + target.getFullPathName() + "'";
            return -1;
        }
    }
    return number;
}

} // namespace halvorn::cab
