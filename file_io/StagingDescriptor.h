#pragma once

#include <juce_core/juce_core.h>

/** The few calls on an open file that StagingOutputStream makes, one source
    per system (StagingFile_posix.cpp, StagingFile_windows.cpp): a C runtime
    descriptor on both, so that a failure sets errno and reads the same
    through lastSystemError().

    Threading: one descriptor used from one thread. */
namespace StagingDescriptor
{
    /** `file` opened for writing, created or emptied; -1 with errno set. */
    int openEmptied (const juce::File& file);

    /** Writes up to `bytes` of `data` (retrying an interrupted call); the
        number written, 0 when the system took none, -1 with errno set. */
    juce::int64 writeSome (int descriptor, const char* data, size_t bytes);

    /** Puts what was written on the disk; false with errno set. */
    bool sync (int descriptor);

    /** Moves the descriptor's position; false with errno set. */
    bool seek (int descriptor, juce::int64 position);

    void close (int descriptor);
}
