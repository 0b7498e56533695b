#pragma once

#include "file_io/StagingFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** A file's new content, staged, that takes the target's place only when
    every byte of it is on the disk.

    The framework's own File::replaceWithData ignores a short write, which a
    full disk or a file size limit gives, and would put the truncated file in
    place of the good one; this checks the size that reached the disk. The
    staging is split from the commit so that a caller with several outputs
    can finish them all before it changes any target.

    A regular target (or a new one) is staged beside itself and renamed over.
    A character device or a pipe is never renamed over, which would leave a
    plain file in the node's place: its content is staged in the temporary
    folder and written into the node at the commit, so a reader of a pipe
    still gets nothing from a run that fails.

    The staging file has no name where the system allows it, or is marked
    for deletion by the system until the commit (see StagingFile), so even a
    killed run leaves nothing; a named one is removed when the object goes.
    A failure keeps the system's reason
    (getProblem) for the message the caller shows.

    Threading: any thread; one object per target, used from one thread.
*/
class StagedFile
{
public:
    enum class Temporary
    {
        hidden, // where no unnamed file can be made: the application's, so a crash leaves no clutter in the user's folders
        visible // the renderer's: like its other outputs' temporaries, a leftover shows
    };

    explicit StagedFile (const juce::File& target, Temporary = Temporary::hidden);
    ~StagedFile();

    const juce::File& getTarget() const noexcept { return target; }

    /** Where the content waits before the commit: a path to an unnamed
        file, or a named one (see StagingFile). Streamed content is written
        through StagingOutputStream (StagedFile&) and changed through
        rewriteInPlace: on Windows this path opens only after the commit. */
    const juce::File& getStagingFile() const noexcept { return temporary->getFile(); }

    /** The staging file itself, for StagingOutputStream. */
    const StagingFile& getStaging() const noexcept { return *temporary; }

    /** True when the staging file has no name in any folder until the commit. */
    bool isUnnamed() const noexcept { return temporary->isUnnamed(); }

    /** True when the target is a device or a pipe, written into at the commit. */
    bool writesInPlace() const noexcept { return inPlace; }

    /** Puts `data` in the staging file; false when not all of it got there. */
    bool stage (const juce::MemoryBlock& data);

    /** Takes what a caller streamed into the staging file (and closed) as the
        content, when all `expectedBytes` of it reached the disk. */
    bool adoptStagingFile (juce::int64 expectedBytes);

    /** Lets `change` read the staged content and write over part of it (a
        header completed once the audio is known), through descriptors of the
        staging file's own; true when `change` did and all it wrote reached
        the disk. Call it between the adoption and the commit. */
    bool rewriteInPlace (const std::function<bool (juce::InputStream&, juce::OutputStream&)>& change);

    /** Puts what was staged in place; false when the target is unchanged (or,
        for a device or a pipe, when not all of it could be written). */
    bool replaceTarget();

    /** The system's reason for the last failure ("No space left on device",
        "Read-only file system"), or a description where none was given. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** Notes why the content a caller streamed could not be staged. */
    void noteProblem (const juce::String& reason) { problem = reason; }

private:
    const juce::File target;
    const bool inPlace;
    std::unique_ptr<StagingFile> temporary;
    bool staged = false;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

/** Stages `data` for `target` and moves it into place at once. False when
    the target could not be replaced; it then keeps its old content. */
bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data);

/** As above, with the system's reason in `reason` when it fails. */
bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data, juce::String& reason);
