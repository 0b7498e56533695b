#pragma once

#include <juce_core/juce_core.h>

/** The platform's folders for the product's data, each with "halvorn" in it.
    One source file per system. */
namespace IrSearchPathDefaults
{
    /** The user's own data folder (on Linux $XDG_DATA_HOME/halvorn, by default ~/.local/share/halvorn). */
    juce::File userDataFolder();

    /** Data shared by every user, written by an administrator (on Linux /var/lib/halvorn). */
    juce::File systemDataFolder();
}
