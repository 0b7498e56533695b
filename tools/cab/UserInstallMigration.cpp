/*
 * Walks each library rate's folder in the factory copy and uses the .wav.orig files there as the
 * list of slots to undo. For each one, the replaced file goes to the user's own IRs or the slot's
 * history, then the backup is dealt with, and last the .orig takes the slot's name again. A failed
 * step skips the later ones for that slot and adds an error, while the loop goes on to the next.
 */
#include "UserInstallMigration.h"

#include "LibrarySlot.h"
#include "SlotHistory.h"

#include "file_io/StagedFileSet.h"

#include <cstdio>

namespace halvorn::cab
{
namespace
{
bool sameContent (const juce::File& a, const juce::File& b)
{
    return a.getSize() == b.getSize() && a.hasIdenticalContentTo (b);
}

bool moveInto (const juce::File& from, const juce::File& to)
{
    return to.getParentDirectory().createDirectory() && std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

/** Keeps `file` as a new history entry of the slot at `rate` only (the
    earlier versions kept backups per rate). */
bool keepInHistory (const juce::File& ownIRs, const juce::String& slot, int rate, const juce::File& file)
{
    // Numbers go on from the last entry: a history ending at 4 gives 5, an empty one 1.
    const SlotHistory history (ownIRs, slot);
    const auto kept = history.entries();
    const int number = kept.empty() ? 1 : kept.back().number + 1;
    return moveInto (file, history.keptFile (rate, number));
}
} // namespace

juce::StringArray moveImportsOutOf (const juce::File& factoryCopy, const juce::File& ownIRs, juce::StringArray& errors)
{
    juce::StringArray moved;
    for (int r = 0; r < numLibraryRates; ++r)
    {
        const int rate = libraryRates()[r];
        const auto folder = factoryCopy.getChildFile (juce::String (rate));
        for (const auto& original : folder.findChildFiles (juce::File::findFiles, false, "*.wav.orig"))
        {
            // Only the last extension goes: "A.wav.orig" gives "A.wav", the slot's file name.
            const auto slot = original.getFileNameWithoutExtension();
            const auto current = folder.getChildFile (slot);
            const auto latest = latestBackupFor (current);
            const auto own = ownIRs.getChildFile (juce::String (rate)).getChildFile (slot);
            // A missing current file counts as not imported, so a run that stopped after moving it
            // can resume with the backup.
            const bool imported = current.existsAsFile() && ! sameContent (current, original);

            bool ok = true;
            if (imported)
                ok = own.existsAsFile() ? keepInHistory (ownIRs, slot, rate, current) : moveInto (current, own);
            // A backup equal to the factory file can go, since the .orig still holds the same
            // content.
            if (ok && latest.existsAsFile())
                ok = sameContent (latest, original) ? latest.deleteFile() : keepInHistory (ownIRs, slot, rate, latest);
            // This comes last because the .orig is what makes a later run find the slot again.
            if (ok)
                ok = std::rename (original.getFullPathName().toRawUTF8(), current.getFullPathName().toRawUTF8()) == 0;

            if (! ok)
                errors.add ("cannot move your earlier import " + slot + " at " + juce::String (rate) + " Hz out of '"
                            + folder.getFullPathName() + "' into '" + ownIRs.getFullPathName() + "'");
            else if (imported)
                moved.add ("moved your earlier import " + slot + " at " + juce::String (rate) + " Hz from the factory copy '"
                           + folder.getFullPathName() + "' into your own IRs '" + ownIRs.getFullPathName() + "'");
        }
    }
    return moved;
}

} // namespace halvorn::cab
