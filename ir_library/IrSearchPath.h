#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Where the IR of a slot is looked for: the user's own IRs first, then the
    system-wide ones, then the factory library, file by file. An own-IRs
    folder has the factory library's layout (rate folders 44100, 48000,
    96000 with the same file names) and holds only the slots it replaces.

    The factory library is read-only data that only a build or an install
    writes; halvorn-cab writes the own-IRs folders. Each own-IRs folder can
    be named by an environment variable (HALVORN_USER_IRS,
    HALVORN_SYSTEM_IRS), so that tests, hosts and CI use folders of their own.

    Threading: holds paths only; reading the environment and testing files
    is for threads that may block (the worker, offline rendering, tools).
*/
class IrSearchPath
{
public:
    /** The user's own IRs: $HALVORN_USER_IRS, else the platform's per-user
        data folder (on Linux $XDG_DATA_HOME/halvorn/own-IRs, by default
        ~/.local/share/halvorn/own-IRs; on Windows %LOCALAPPDATA%\Halvorn\own-IRs). */
    static juce::File userOwnIRs();

    /** Own IRs for every user of the machine: $HALVORN_SYSTEM_IRS, else the
        platform's shared data folder (on Linux /var/lib/halvorn/own-IRs; on
        Windows %PROGRAMDATA%\Halvorn\own-IRs). */
    static juce::File systemOwnIRs();

    /** Where a user install copies the factory library (on Linux
        $XDG_DATA_HOME/halvorn/IRs_Halvorn): read as a factory library, and
        the place earlier imports were written into. */
    static juce::File userInstallFactoryCopy();

    /** The factory library the binary reads when no folder is named: the
        first of the platform's places (IrSearchPathDefaults::factoryCandidates)
        that exists. */
    static juce::File factoryLibrary();

    /** The first of `candidates` that is a folder; the first of them when
        none is, so that messages name the place beside the binary. */
    static juce::File firstExisting (const std::vector<juce::File>& candidates);

    /** User's own, system-wide, then `factoryLibrary` (the IRs_Halvorn folder). */
    static IrSearchPath standard (const juce::File& factoryLibrary);

    /** `library` alone, for renders that must not depend on the machine. */
    static IrSearchPath only (const juce::File& library);

    const juce::File& getFactory() const noexcept { return factory; }
    const std::vector<juce::File>& getOwnIRs() const noexcept { return ownIRs; }

    /** Every place `fileName` may lie in the rate folder `rateFolder` (such as
        "48000/"), in the order they are tried; the factory's comes last. */
    std::vector<juce::File> candidatesFor (const juce::String& rateFolder, const juce::String& fileName) const;

private:
    IrSearchPath (std::vector<juce::File> own, juce::File factoryLibrary);

    std::vector<juce::File> ownIRs;
    juce::File factory;
};
