#pragma once

#include <juce_core/juce_core.h>

/** The state file named on the command line.

    The framework joins the arguments into one string and puts an argument
    that contains a space in double quotes, so a path with a space arrives
    quoted. When the whole command line is one such quoted string the path
    is what lies inside the quotes; otherwise the command line is taken whole.
*/
juce::String stateFilePathFromCommandLine (const juce::String& commandLine);
