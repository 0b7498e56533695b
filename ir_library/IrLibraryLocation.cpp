#include "ir_library/IrLibraryLocation.h"

#if ! JUCE_WINDOWS
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#endif

namespace
{
    const char* const libraryName = "IRs_Halvorn";
}

namespace IrLibraryLocation
{
    bool holdsRateFolders (const juce::File& folder)
    {
        for (const auto* rate : { "44100", "48000", "96000" })
            if (folder.getChildFile (rate).isDirectory())
                return true;
        return false;
    }

    juce::File libraryFrom (const juce::File& given)
    {
        return given.getFileName() == libraryName || holdsRateFolders (given) ? given : given.getChildFile (libraryName);
    }

#if ! JUCE_WINDOWS
    juce::File resolved (const juce::File& file)
    {
        char path[PATH_MAX];
        return ::realpath (file.getFullPathName().toRawUTF8(), path) != nullptr ? juce::File (juce::String::fromUTF8 (path)) : file;
    }

    juce::File ownFolder()
    {
        // The loader names a shared object by the path it was loaded from, but
        // the program by its argv[0]: a bare name when the shell found it
        // through PATH, which the framework then looks for in the working
        // folder. Only the kernel knows where such a program lies.
        Dl_info info {};
        if (::dladdr (reinterpret_cast<void*> (&ownFolder), &info) != 0 && info.dli_fname != nullptr)
        {
            const auto name = juce::String::fromUTF8 (info.dli_fname);
            if (name.containsChar ('/'))
                return resolved (juce::File::getCurrentWorkingDirectory().getChildFile (name)).getParentDirectory();
        }
        return resolved (juce::File ("/proc/self/exe")).getParentDirectory();
    }
#endif
}
