#pragma once

#include <juce_core/juce_core.h>

/** Completes the header the framework's WAV writer gives 32-bit float files.

    It writes a 16-byte format chunk and no fact chunk, which the WAV format
    asks of every format other than integer PCM; sox then warns "header
    missing extended part of fmt chunk" on every file of ours. The writer
    reserves a padding chunk before the format chunk (room for an RF64
    header), so the missing 2 + 12 bytes are taken from it in place: the
    audio does not move and the file keeps its size.
*/
namespace FloatWavHeader
{
    /** Rewrites the header of the float WAV `file` as the framework wrote it;
        true when done, or when the file needs nothing (integer PCM). False
        when its layout is not the writer's (the file is left unchanged). */
    bool complete (const juce::File& file);

    /** The same for a file read through `in` and rewritten through `out`
        (the caller flushes it and checks what reached the disk). */
    bool complete (juce::InputStream& in, juce::OutputStream& out);
}
