/*
 * Supplies the Linux data folders and the single factory candidate beside the running binary,
 * building paths without checking that they exist.
 */
#include "ir_library/IrSearchPathDefaults.h"

#include "ir_library/IrLibraryLocation.h"

#include <cstdlib>

namespace IrSearchPathDefaults
{
    juce::File userDataFolder()
    {
        // The XDG base directory rules: a relative $XDG_DATA_HOME is invalid and ignored.
        const char* xdg = std::getenv ("XDG_DATA_HOME");
        // The test for a leading slash also turns away an empty value.
        if (xdg != nullptr && *xdg == '/')
            return juce::File (juce::String::fromUTF8 (xdg)).getChildFile ("halvorn");
        // juce::File expands the leading ~ to the user's home folder.
        return juce::File ("~/.local/share/halvorn");
    }

    juce::File systemDataFolder()
    {
        return juce::File ("/var/lib/halvorn");
    }

    std::vector<juce::File> factoryCandidates()
    {
        return { IrLibraryLocation::ownFolder().getChildFile ("IRs_Halvorn") };
    }
}
