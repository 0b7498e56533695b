#pragma once

#include <juce_core/juce_core.h>

/** Replaces a file's content so that the file is never left half-written.

    The data goes to a hidden temporary file beside the target, is flushed to
    the disk, and only when the temporary file holds every byte does it take
    the target's place by a rename. Any failure leaves the target as it was
    and removes the temporary file. The framework's own File::replaceWithData
    ignores a short write, which a full disk or a file size limit gives, and
    would put the truncated file in place of the good one.

    Threading: any thread; the caller must not write the same target from two
    threads at once.
*/
bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data);
