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

    /** Writes up to `bytes` of `data` at `position`, which is where the
        descriptor's own position stands after the stream's writes and seeks
        (on Windows a descriptor may share its position with another of the
        same file, so the write names it); retries an interrupted call. The
        number written, 0 when the system took none, -1 with errno set. */
    juce::int64 writeSome (int descriptor, juce::int64 position, const char* data, size_t bytes);

    /** Reads up to `bytes` at `position`, not moving any position; the
        number read (0 at the end), -1 with errno set. */
    juce::int64 readSome (int descriptor, juce::int64 position, char* data, size_t bytes);

    /** The number of bytes the open file holds, or -1. */
    juce::int64 length (int descriptor);

    /** Puts what was written on the disk; false with errno set. */
    bool sync (int descriptor);

    /** Moves the descriptor's position; false with errno set. */
    bool seek (int descriptor, juce::int64 position);

    void close (int descriptor);
}
