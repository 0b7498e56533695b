#include "ir_library/IrLibraryLocation.h"

namespace
{
    const char* const libraryName = "IRs_Halvorn";
}

namespace IrLibraryLocation
{
    juce::File rootFrom (const juce::File& given)
    {
        const bool isTheLibrary = given.getFileName() == libraryName && ! given.getChildFile (libraryName).isDirectory();
        return isTheLibrary ? given.getParentDirectory() : given;
    }

    juce::File libraryFrom (const juce::File& given)
    {
        const auto inside = given.getChildFile (libraryName);
        return inside.isDirectory() ? inside : given;
    }
}
