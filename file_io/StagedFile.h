#pragma once

#include <juce_core/juce_core.h>

/** A file's new content, staged beside it, that takes the target's place
    only when every byte of it is on the disk.

    The framework's own File::replaceWithData ignores a short write, which a
    full disk or a file size limit gives, and would put the truncated file in
    place of the good one; this checks the size that reached the disk. The
    staging is split from the rename so that a caller with several outputs
    can finish them all before it changes any target.

    Whatever happens, the temporary file is removed when the object goes.

    Threading: any thread; one object per target, used from one thread.
*/
class StagedFile
{
public:
    enum class Temporary
    {
        hidden,  // the application's: a crash leaves no clutter in the user's folders
        visible  // the renderer's: like its other outputs' temporaries, a leftover shows
    };

    explicit StagedFile (const juce::File& target, Temporary = Temporary::hidden);

    /** Puts `data` in the temporary file; false when not all of it got there. */
    bool stage (const juce::MemoryBlock& data);

    /** Moves what was staged onto the target; false when the target is unchanged. */
    bool replaceTarget();

private:
    const juce::TemporaryFile temporary;
    bool staged = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

/** Stages `data` for `target` and moves it into place at once. False when
    the target could not be replaced; it then keeps its old content. */
bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data);
