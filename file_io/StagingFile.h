#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The file a StagedFile's content waits in until the commit.

    Where the system and the filesystem allow, a run that is killed leaves
    nothing behind. Linux: the file has no name in any folder until it is
    moved onto its target (O_TMPFILE, linked into place through
    /proc/self/fd), not even after SIGKILL. Windows: the file has a name
    beside the target but is marked for deletion from its creation (a
    delete-pending disposition on a handle this object holds), so the system
    removes it when the process ends in any way, TerminateProcess included;
    while marked it cannot be opened by its name (openEmptied and size work
    through the handle), and the commit clears the mark (keep) just before it
    moves the file into place. Elsewhere it is a named temporary file
    beside the target (or in the temporary folder), removed when the object
    goes, as before.

    The system's calls live in one source per system (StagingFile_posix.cpp
    and StagingFile_windows.cpp, which also hold copyIntoNode and the calls
    of StagingOutputStream), chosen by CMake. Callers see only this header
    and StagingOutputStream.h.

    Threading: any thread; one object used from one thread.
*/
class StagingFile
{
public:
    /** `besides` is the file the content is for; `folder` is where it waits
        (the target's own folder for a rename, or the temporary folder for a
        device or a pipe). A named fallback is hidden when `hidden` is set. */
    StagingFile (const juce::File& besides, const juce::File& folder, bool hidden);
    ~StagingFile();

    /** The content's path (on Windows openable only once kept: write and
        read it through the descriptors below). */
    const juce::File& getFile() const noexcept;

    /** True when the content has no name of its own until moveOnto. */
    bool isUnnamed() const noexcept;

    /** True while the system removes the content if the process ends before
        keep(): an unnamed file, or a named one marked for deletion. */
    bool vanishesWithTheProcess() const noexcept;

    /** A C runtime descriptor writing the content from its start, emptied
        (the caller closes it); -1 with errno set. */
    int openEmptied() const;

    /** The same, the content left as it is. */
    int openInPlace() const;

    /** A C runtime descriptor reading the content (positioned reads only:
        StagingDescriptor::readSome); -1 with errno set. */
    int openForReading() const;

    /** The number of bytes the content holds, or -1 when it cannot be told. */
    juce::int64 size() const;

    /** Makes the whole content outlive the process, so that it can be opened
        by getFile(): moveOnto does, and a copy into a device must first. False,
        with the system's reason in `reason`, when it cannot be kept. */
    bool keep (juce::String& reason);

    /** Gives the content the name `target`, in place of what is there. False,
        with the system's reason in `reason`, when the target is unchanged. */
    bool moveOnto (const juce::File& target, juce::String& reason);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (StagingFile)
};

/** Writes the whole of `source` into the device or pipe `target`, which is
    opened as it is: not created, not truncated, not renamed. False, with the
    system's reason in `reason`, when not all of it could be written. */
bool copyIntoNode (const juce::File& source, const juce::File& target, juce::String& reason);
