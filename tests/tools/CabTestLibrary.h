#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

/** An IR library for the halvorn-cab tests, and a way to show that a refused
    command changed nothing in it. */
namespace CabTestLibrary
{
inline const int rates[] { 44100, 48000, 96000 };

/** A library as the product finds it: the three rate folders. */
inline juce::File make (const juce::File& parent)
{
    const auto library = parent.getChildFile ("IRs_Halvorn");
    for (int rate : rates)
        library.getChildFile (juce::String (rate)).createDirectory();
    return library;
}

/** Every file under a folder with its bytes (hidden temporary files too).
    Held as strings: the framework copies and compares an empty MemoryBlock
    through a null pointer, which UndefinedBehaviorSanitizer reports. */
inline std::map<std::string, std::string> snapshot (const juce::File& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
    {
        std::string bytes;
        juce::MemoryBlock block;
        if (f.existsAsFile() && f.loadFileAsData (block) && block.getSize() > 0)
            bytes.assign (static_cast<const char*> (block.getData()), block.getSize());
        files[f.getRelativePathFrom (folder).toStdString()] = std::move (bytes);
    }
    return files;
}
} // namespace CabTestLibrary
