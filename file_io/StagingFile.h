#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The file a StagedFile's content waits in until the commit.

    Where the system and the filesystem allow, the file has no name in any
    folder until it is moved onto its target (Linux: O_TMPFILE, linked into
    place through /proc/self/fd), so a run that is killed leaves nothing
    behind, not even after SIGKILL. Elsewhere it is a named temporary file
    beside the target (or in the temporary folder), removed when the object
    goes, as before.

    The system's calls live in one source per system (StagingFile_posix.cpp
    and StagingFile_windows.cpp, which also hold copyIntoNode and
    StagingOutputStream), chosen by CMake; Windows always takes the named
    temporary file. Callers see only this header and StagingOutputStream.h.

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

    /** The path through which the content is written and read back. */
    const juce::File& getFile() const noexcept;

    /** True when the content has no name of its own until moveOnto. */
    bool isUnnamed() const noexcept;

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
