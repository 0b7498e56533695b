#pragma once

#include <juce_core/juce_core.h>

/** Checks on the files a run will write, made before anything is written. */
namespace OutputTargets
{
    /** True when both name one file: the same file on disk when both exist
        (however the paths are spelled, through links included), otherwise
        the same path once the folders are resolved. */
    bool sameFile (const juce::File& a, const juce::File& b);

    /** Why `target` cannot take a file, or empty: it is a folder, a block
        device or a socket, or its folder does not exist. `what` names it in
        the message ("output file"). A device or a pipe is written into. */
    juce::String problemWith (const juce::File& target, const juce::String& what);
}
