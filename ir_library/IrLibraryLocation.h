#pragma once

#include <juce_core/juce_core.h>

/** The two levels a user may name the IR library by: the folder that holds
    IRs_Halvorn (the renderer's --ir-root) or IRs_Halvorn itself (halvorn-cab's
    --library). Either is taken by both. */
namespace IrLibraryLocation
{
    /** The folder holding IRs_Halvorn: `given`, or its parent when `given` is
        IRs_Halvorn itself (the processor looks for that name in its root). */
    juce::File rootFrom (const juce::File& given);

    /** The library folder to write into: `given`'s IRs_Halvorn when it holds
        one, otherwise `given` (any folder can hold an import). */
    juce::File libraryFrom (const juce::File& given);

    /** The folder of the file this code was loaded from, links resolved: the
        plug-in's shared object, or the program. Where the library is looked
        for when no folder is given. */
    juce::File ownFolder();

    /** `file` with every link on its path resolved (as it is, when it does not exist). */
    juce::File resolved (const juce::File& file);
}
