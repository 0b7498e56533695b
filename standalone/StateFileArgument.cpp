/*
 * Takes the outer double quotes off a command line that is a single quoted string and hands back
 * any other unchanged.
 */
#include "standalone/StateFileArgument.h"

juce::String stateFilePathFromCommandLine (const juce::String& commandLine)
{
    // A lone quote is both first and last character, hence the length check; "a" "b" has quotes
    // inside and stays whole.
    const auto isOneQuotedString = commandLine.length() >= 2
                                && commandLine.startsWithChar ('"')
                                && commandLine.endsWithChar ('"')
                                && ! commandLine.substring (1, commandLine.length() - 1).containsChar ('"');

    return isOneQuotedString ? commandLine.substring (1, commandLine.length() - 1) : commandLine;
}
