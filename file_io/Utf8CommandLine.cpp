/*
 * Copies the arguments into strings the object owns, then builds a null-terminated array of
 * pointers into them.
 */
#include "file_io/Utf8CommandLine.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#endif

namespace
{
    std::vector<std::string> argumentsOf ([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
    {
        std::vector<std::string> texts;
#if JUCE_WINDOWS
        int count = 0;
        if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
        {
            for (int i = 0; i < count; ++i)
                texts.push_back (juce::String (wide[i]).toStdString());
            // The pointers and their texts are one block, so a single call frees both.
            LocalFree (static_cast<void*> (wide));
            return texts;
        }
#endif
        // Windows comes here too when the wide command line cannot be split.
        texts.reserve ((size_t) argc);
        for (int i = 0; i < argc; ++i)
            texts.emplace_back (argv[i]);
        return texts;
    }
}

Utf8CommandLine::Utf8CommandLine (int argc, char** argv)
    : texts (argumentsOf (argc, argv))
{
    pointers.reserve (texts.size() + 1);
    // `texts` must not change after this, or the pointers would dangle.
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
}
