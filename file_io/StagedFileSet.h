#pragma once

#include "file_io/StagedFile.h"

#include <memory>
#include <vector>

/** Files that land together: each is staged first (see StagedFile), and
    only when all are complete does any target change.

    A target already there is refused unless the set replaces; its old
    content is then kept beside it. The first content ever replaced is kept
    as NAME.orig, which no later replacement touches, so a factory file
    survives any number of imports; the content replaced last is NAME.bak.

    A set that keeps no backups beside its targets serves folders that keep
    what they replace their own way (an own-IRs library's history).

    Threading: one thread.
*/
class StagedFileSet
{
public:
    enum class Backups
    {
        besideTarget,
        none
    };

    explicit StagedFileSet (bool replaceExisting, Backups keep = Backups::besideTarget)
        : replace (replaceExisting), backups (keep) {}

    /** Why `target` cannot join the set, or empty; nothing is touched. */
    juce::String problemWith (const juce::File& target) const;

    /** A new member, its folder created; the caller fills its staging file.
        Null, with `error` set, when the target cannot join. */
    StagedFile* add (const juce::File& target, juce::String& error);

    /** Keeps the backups and puts every member in place; an error or empty. */
    juce::String commit();

private:
    const bool replace;
    const Backups backups;
    std::vector<std::unique_ptr<StagedFile>> members;
};

/** The name a replaced file's first content keeps for good. */
juce::File originalBackupFor (const juce::File& target);

/** The name the content replaced last keeps. */
juce::File latestBackupFor (const juce::File& target);

/** Keeps `target`'s present content as `backup`, which appears whole or not
    at all; false when it could not. */
bool keepCopyOf (const juce::File& target, const juce::File& backup);
