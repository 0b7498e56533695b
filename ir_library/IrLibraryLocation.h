#pragma once

#include <juce_core/juce_core.h>

/** Where the IR library lies, and how a folder a user names is read. */
namespace IrLibraryLocation
{
    /** The one rule for a folder given as the IR library (the renderer's
        --ir-root, halvorn-cab's --library): a folder named IRs_Halvorn, or one
        holding a rate folder (44100, 48000, 96000), is the library itself;
        any other folder is the one that holds IRs_Halvorn (which may not
        exist yet: halvorn-cab creates it). */
    juce::File libraryFrom (const juce::File& given);

    /** True when `folder` holds one of the rate folders. */
    bool holdsRateFolders (const juce::File& folder);

    /** The folder of the file this code was loaded from, links resolved: the
        plug-in's shared object, or the program. Where the library is looked
        for when no folder is given. */
    juce::File ownFolder();

    /** `file` with every link on its path resolved (as it is, when it does not exist). */
    juce::File resolved (const juce::File& file);
}
