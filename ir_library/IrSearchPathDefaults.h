#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The platform's folders for the product's data. One source file per
    system (IrSearchPathDefaultsLinux.cpp, IrSearchPathDefaultsWindows.cpp). */
namespace IrSearchPathDefaults
{
    /** The user's own data folder (on Linux $XDG_DATA_HOME/halvorn, by default
        ~/.local/share/halvorn; on Windows %LOCALAPPDATA%\Halvorn, not the
        roaming profile, because IRs are large). */
    juce::File userDataFolder();

    /** Data shared by every user, written by an administrator (on Linux
        /var/lib/halvorn; on Windows %PROGRAMDATA%\Halvorn). */
    juce::File systemDataFolder();

    /** The places the factory library (an IRs_Halvorn folder) is looked for,
        in order. First beside the binary that holds this code (the plug-in's,
        the application's, a tool's); on Linux that is all, since an install
        links each binary's IRs_Halvorn to the one library. On Windows a
        normal user may not make such links, so the folder the installer
        recorded follows (the registry value IrLibrary of
        HKEY_LOCAL_MACHINE\Software\Halvorn), then
        %PROGRAMFILES%\Halvorn\IRs_Halvorn, where the installer puts it. */
    std::vector<juce::File> factoryCandidates();
}
