/*
 * Gathers staged files and puts them in place one after another. add checks a target, creates its
 * folder and hands out a StagedFile for the caller to fill. commit first looks for targets that
 * have appeared since, then backs up and replaces each member in the order added, stopping at the
 * first error. The backups depend on regular targets being replaced by a rename, as a hard link
 * shares its data with the target.
 */
#include "file_io/StagedFileSet.h"

#include "file_io/FileKind.h"

#include <cerrno>

#if JUCE_WINDOWS
#include "file_io/WindowsFiles.h"
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
    bool hardLink (const juce::File& existing, const juce::File& name) { return WindowsFiles::hardLink (existing, name); }
    bool renameOver (const juce::File& from, const juce::File& to) { return WindowsFiles::renameOver (from, to); }
#else
    bool hardLink (const juce::File& existing, const juce::File& name)
    {
        return ::link (existing.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()) == 0;
    }

    // Replaces an existing `to` in one step, so a reader sees either the old file or the new one.
    bool renameOver (const juce::File& from, const juce::File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }
#endif

    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }
}

juce::File originalBackupFor (const juce::File& target)
{
    // The suffix follows the whole name, so take.wav and take.aif get separate backups:
    // take.wav.orig and take.aif.orig.
    return target.getSiblingFile (target.getFileName() + ".orig");
}

juce::File latestBackupFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".bak");
}

bool keepCopyOf (const juce::File& target, const juce::File& backup)
{
    // A hard link keeps the old data under the backup name while the target
    // itself is never missing; a copy serves where links are not allowed.
    const auto temporary = backup.getSiblingFile ("." + backup.getFileName() + ".tmp");
    // A link cannot be made over an existing name, so a leftover from an interrupted run has to go
    // first.
    temporary.deleteFile();
    // The link is made under the temporary name because the backup may already exist; the rename
    // then swaps it in whole, and an older backup survives a failure up to that point.
    const bool linked = hardLink (target, temporary);
    if ((! linked && ! target.copyFileTo (temporary)) || ! renameOver (temporary, backup))
    {
        // The caller reports the system's reason for the failed call, not the clean-up's.
        const auto failure = errno;
        temporary.deleteFile();
        errno = failure;
        return false;
    }
    return true;
}

juce::String StagedFileSet::problemWith (const juce::File& target) const
{
    // For a missing target the only problem reported can be a missing folder, which add creates
    // itself, so that one is passed over here.
    if (const auto problem = problemWritingTo (target, "file"); problem.isNotEmpty()
                                                                && kindOf (target) != FileKind::missing)
        return problem;
    if (target.exists() && ! replace)
        return quoted (target) + " already exists (--replace replaces it and keeps the old file as "
             + latestBackupFor (target).getFileName() + ", and the first one it replaces as "
             + originalBackupFor (target).getFileName() + " for good)";
    // A second member for the same target would replace the first one's content at the commit, and
    // the .bak would then hold that instead of the user's old file.
    for (const auto& member : members)
        if (member->getTarget() == target)
            return "cannot write " + quoted (target) + " twice";
    return {};
}

StagedFile* StagedFileSet::add (const juce::File& target, juce::String& error)
{
    // Asked before the folder is created, so a refused target leaves no new folder behind.
    error = problemWith (target);
    if (error.isNotEmpty())
        return nullptr;

    // The folder must exist before the StagedFile is made, because a regular target's content is
    // staged in it.
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        error = "cannot create the folder " + quoted (folder) + ": " + lastSystemError();
        return nullptr;
    }

    members.push_back (std::make_unique<StagedFile> (target, StagedFile::Temporary::hidden));
    // The set keeps ownership. The pointer stays valid as more members are added, since the vector
    // moves only the unique_ptrs, and ends when commit succeeds or the set goes.
    return members.back().get();
}

juce::String StagedFileSet::commit()
{
    // Checked again: another program may have created a target meanwhile.
    if (! replace)
        for (const auto& member : members)
            if (member->getTarget().exists())
                return quoted (member->getTarget()) + " appeared while writing; nothing was replaced";

    for (const auto& member : members)
    {
        const auto& target = member->getTarget();

        // A device or a pipe is written into; it has no content to keep.
        if (backups == Backups::besideTarget && kindOf (target) == FileKind::regular)
        {
            // With A on the disk, committing B makes both .orig and .bak hold A; committing C
            // later leaves .orig at A and moves .bak on to B.
            const auto original = originalBackupFor (target);
            if ((! original.exists() && ! keepCopyOf (target, original))
                || ! keepCopyOf (target, latestBackupFor (target)))
                return "cannot keep a backup of " + quoted (target) + ": " + lastSystemError();
        }

        // Comes after the backups, so a target whose old content could not be kept is not
        // replaced.
        if (! member->replaceTarget())
            return "cannot put the finished file in place of " + quoted (target) + ": " + member->getProblem();
    }
    // Destroys the StagedFiles and with them their staging files; the set is then empty and can
    // take new members.
    members.clear();
    return {};
}
