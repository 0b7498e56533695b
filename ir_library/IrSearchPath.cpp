#include "ir_library/IrSearchPath.h"

#include "ir_library/IrSearchPathDefaults.h"

#include <cstdlib>
#include <utility>

namespace
{
    juce::File fromEnvironment (const char* name, const juce::File& otherwise)
    {
        const char* value = std::getenv (name);
        if (value == nullptr || *value == '\0')
            return otherwise;
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (value));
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
    for (const auto& folder : ownIRs)
        files.push_back (folder.getChildFile (rateFolder + fileName));
    files.push_back (factory.getChildFile (rateFolder + fileName));
    return files;
}
