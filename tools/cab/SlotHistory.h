#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace halvorn::cab
{

/** Every file a slot of an own-IRs library held, kept numbered: the file at
    RATE/NAME.wav is kept as history/RATE/NAME.wav.K, K counting up from 1
    across all rates, so that one import (written at every rate) is one
    entry. Nothing is ever taken out of the history.

    Threading: one thread; files only.
*/
class SlotHistory
{
public:
    SlotHistory (const juce::File& library, const juce::String& slotName);

    struct Entry
    {
        int number = 0;
        juce::Time date;         // when the file was written into the slot
        juce::Array<int> rates;  // the rate folders it was kept from
    };

    /** The entries kept, oldest first. */
    std::vector<Entry> entries() const;

    /** The slot's own file at `rate` (it may not exist). */
    juce::File slotFile (int rate) const;

    /** Entry `number`'s file at `rate` (it may not exist). */
    juce::File keptFile (int rate, int number) const;

    /** The rates at which the library holds the slot. */
    juce::Array<int> ratesHeld() const;

    /** Keeps what the slot holds now, at every rate, as a new entry; returns
        its number (0 when the slot held nothing), or -1 with `error` set. */
    int keepPresent (juce::String& error) const;

private:
    juce::File library;
    juce::String slot;
};

} // namespace halvorn::cab
