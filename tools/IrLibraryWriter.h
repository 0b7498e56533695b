#pragma once

#include "IrLibraryCatalogue.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace halvorn::tools
{

/** What a library write produced. */
struct IrLibraryWriteResult
{
    bool ok = true;
    juce::String error;     // the first failure, when ok is false
    int filesWritten = 0;
    juce::int64 bytesWritten = 0;
};

/** Renders one choice at the given rate and writes it as a 24-bit WAV file
    under its library name into folder, replacing a file already there. */
bool writeIrFile (const juce::File& folder, const IrChoice& choice, int rate);

/** Writes the whole catalogue as 24-bit WAV files into
    directory/IRs_Halvorn/<rate>/ for each of the given rates, replacing files
    that are already there. Single-threaded; stops at the first failure. */
IrLibraryWriteResult writeIrLibrary (const juce::File& directory, const std::vector<int>& rates);

} // namespace halvorn::tools
