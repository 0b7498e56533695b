#pragma once

#include <juce_core/juce_core.h>

namespace halvorn::cab
{

/** Runs one halvorn-cab command line (without the program name).
    Messages go to `errors`, the one-line summary of success to `output`.
    Returns 0 when done, 1 when the work failed, 2 for a bad command line.
    `executableFolder` holds the factory IR library (IRs_Halvorn); own IRs
    go where IrSearchPath says unless the command names a library. */
int runCabCommand (const juce::StringArray& arguments, const juce::File& executableFolder,
                   juce::OutputStream& output, juce::OutputStream& errors);

} // namespace halvorn::cab
