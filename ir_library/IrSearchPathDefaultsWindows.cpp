#include "ir_library/IrSearchPathDefaults.h"

#include "ir_library/IrLibraryLocation.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
    /** The folder a variable such as %LOCALAPPDATA% names, read wide; the
        system's known folder where it is not set, as for a service. */
    juce::File folderFromEnvironment (const char* name, juce::File::SpecialLocationType otherwise)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
        return juce::File::isAbsolutePath (value) ? juce::File (value) : juce::File::getSpecialLocation (otherwise);
    }

    /** The IRs_Halvorn folder the installer recorded, or none. The 64-bit
        view of the registry, where a 64-bit installer writes. */
    juce::File recordedFactoryLibrary()
    {
        DWORD bytes = 0;
        const auto* key = L"Software\\Halvorn";
        const auto* value = L"IrLibrary";
        const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
        if (RegGetValueW (HKEY_LOCAL_MACHINE, key, value, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
            return {};
        juce::HeapBlock<wchar_t> text (bytes / sizeof (wchar_t) + 1, true);
        if (RegGetValueW (HKEY_LOCAL_MACHINE, key, value, flags, nullptr, text.get(), &bytes) != ERROR_SUCCESS)
            return {};
        const juce::String path (text.get());
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
}

namespace IrSearchPathDefaults
{
    juce::File userDataFolder()
    {
        // Local, not roaming: a roaming profile is copied at every logon.
        return folderFromEnvironment ("LOCALAPPDATA", juce::File::windowsLocalAppData).getChildFile ("Halvorn");
    }

    juce::File systemDataFolder()
    {
        return folderFromEnvironment ("PROGRAMDATA", juce::File::commonApplicationDataDirectory).getChildFile ("Halvorn");
    }

    std::vector<juce::File> factoryCandidates()
    {
        std::vector<juce::File> candidates { IrLibraryLocation::ownFolder().getChildFile ("IRs_Halvorn") };
        if (const auto recorded = recordedFactoryLibrary(); recorded != juce::File())
            candidates.push_back (recorded);
        candidates.push_back (folderFromEnvironment ("PROGRAMFILES", juce::File::globalApplicationsDirectory)
                                  .getChildFile ("Halvorn")
                                  .getChildFile ("IRs_Halvorn"));
        return candidates;
    }
}
