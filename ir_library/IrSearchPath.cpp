/*
 * Builds the ordered list of places where an IR may lie. The static functions work out the folders
 * from environment variables and platform defaults, standard and only turn them into a search
 * path, and candidatesFor expands that into one file per folder. Only firstExisting looks at the
 * disk; candidatesFor leaves testing its results to the caller.
 */
#include "ir_library/IrSearchPath.h"

#include "ir_library/IrSearchPathDefaults.h"

#include <utility>

namespace
{
    juce::File fromEnvironment (const char* name, const juce::File& otherwise)
    {
        // The framework reads the wide environment on Windows, so a folder
        // named in any language arrives whole.
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
        // A variable set to nothing counts as unset.
        if (value.isEmpty())
            return otherwise;
        // getChildFile returns an absolute value as it is and resolves a relative one against the
        // working folder.
        return juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }
}

juce::File IrSearchPath::userOwnIRs()
{
    return fromEnvironment ("HALVORN_USER_IRS", IrSearchPathDefaults::userDataFolder().getChildFile ("own-IRs"));
}

juce::File IrSearchPath::systemOwnIRs()
{
    return fromEnvironment ("HALVORN_SYSTEM_IRS", IrSearchPathDefaults::systemDataFolder().getChildFile ("own-IRs"));
}

juce::File IrSearchPath::userInstallFactoryCopy()
{
    return IrSearchPathDefaults::userDataFolder().getChildFile ("IRs_Halvorn");
}

juce::File IrSearchPath::factoryLibrary()
{
    return firstExisting (IrSearchPathDefaults::factoryCandidates());
}

juce::File IrSearchPath::firstExisting (const std::vector<juce::File>& candidates)
{
    for (const auto& candidate : candidates)
        if (candidate.isDirectory())
            return candidate;
    // With no candidates at all the result is an empty File, which callers can tell from a real
    // folder.
    return candidates.empty() ? juce::File() : candidates.front();
}

IrSearchPath IrSearchPath::standard (const juce::File& factoryLibrary)
{
    return IrSearchPath ({ userOwnIRs(), systemOwnIRs() }, factoryLibrary);
}

IrSearchPath IrSearchPath::only (const juce::File& library)
{
    return IrSearchPath ({}, library);
}

IrSearchPath::IrSearchPath (std::vector<juce::File> own, juce::File factoryLibrary)
    : ownIRs (std::move (own)), factory (std::move (factoryLibrary))
{
}

std::vector<juce::File> IrSearchPath::candidatesFor (const juce::String& rateFolder, const juce::String& fileName) const
{
    std::vector<juce::File> files;
    files.reserve (ownIRs.size() + 1);
    // The order of ownIRs is the order of precedence. rateFolder brings its own slash, so "48000/"
    // and "a.wav" join to "48000/a.wav".
    for (const auto& folder : ownIRs)
        files.push_back (folder.getChildFile (rateFolder + fileName));
    files.push_back (factory.getChildFile (rateFolder + fileName));
    return files;
}
