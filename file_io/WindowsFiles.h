#pragma once

#include <juce_core/juce_core.h>

/** The calls on files that Windows makes differently, behind the portable
    code of StagedFile and StagedFileSet. Paths cross as juce::File and become
    wide strings only inside, so a folder named in any language works.

    Threading: any thread. */
namespace WindowsFiles
{
    /** Writes the whole of `source` into the device or named pipe `node`,
        opened as it is (not created, not truncated). */
    bool writeInto (const juce::File& source, const juce::File& node);

    /** A second name for `existing`'s data. A failure sets errno too, as
        renameOver's does, for the callers' lastSystemError(). */
    bool hardLink (const juce::File& existing, const juce::File& name);

    /** Moves `from` to `to`, replacing a file there: std::rename does not
        replace on Windows. */
    bool renameOver (const juce::File& from, const juce::File& to);

    /** errno for the calling thread's last failed call, so that the portable
        callers' lastSystemError() names the reason on Windows too. */
    void takeErrnoFromLastError();

    /** The system's text for the calling thread's last failed call (GetLastError). */
    juce::String lastError();
}
