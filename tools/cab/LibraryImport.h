#pragma once

#include "CabAudioFiles.h"
#include "LibrarySlot.h"

#include <juce_core/juce_core.h>

namespace halvorn::cab
{

/** Puts IRs into slots of an own-IRs library (the factory library's layout,
    holding only the slots it replaces), at each of the library's rates.

    Everything goes through one FileSetWriter, so a single IR, a whole pack or
    a capture lands entirely or not at all; what a slot held before is kept
    in the library's history (SlotHistory). The checks are separate from the
    writing so that a caller can refuse before reading files or playing a
    sweep. */
class LibraryImport
{
public:
    /** `alignSlot` is a file name in each rate folder whose onset every IR
        takes (from this library, else from `factoryLibrary`); empty to keep
        each IR's own timing. */
    LibraryImport (const juce::File& libraryFolder, bool replaceExisting, const juce::String& alignSlot,
                   const juce::File& factoryLibrary);

    const juce::File& folder() const { return library; }

    /** Why nothing can go into this library (it is missing, or so is the
        slot to align to), or empty. */
    juce::String problemWithLibrary() const;

    /** Why the slot's files cannot be written (they exist without --replace),
        or empty. */
    juce::String problemWithSlot (const juce::String& slotName) const;

    /** Resamples `ir` to every rate, aligns it, and writes the temporary
        files; returns an error or empty. */
    juce::String add (const juce::String& slotName, const AudioFileContents& ir);

    /** Writes any other file in the same all-or-nothing set. */
    juce::String addOther (const AudioFileToWrite& file);
    juce::String problemWithOther (const juce::File& target) const { return writer.problemWith (target); }

    /** Keeps what each slot held in the history, then puts every added file into place. */
    juce::String commit();

    /** What a user should know about the IRs added: a channel count that
        differs from the slot's, and what will be heard then. */
    const juce::StringArray& getNotes() const { return notes; }

private:
    juce::File rateFolder (int rate) const { return library.getChildFile (juce::String (rate)); }
    juce::File alignFile (int rate) const;

    juce::File library, factory;
    juce::StringArray slots;
    juce::String align;
    FileSetWriter writer;
    bool replace;
    juce::StringArray notes;
};

} // namespace halvorn::cab
