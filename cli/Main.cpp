#include "cli/Interruption.h"
#include "cli/RenderSession.h"
#include "file_io/Utf8CommandLine.h"

#include <cstring>
#include <iostream>
#include <unistd.h>

namespace
{
    constexpr int exitRenderFailed = 1;
    constexpr int exitBadCommandLine = 2;
}

int main (int argc, char* argv[])
{
    Utf8CommandLine commandLine (argc, argv);
    argc = commandLine.count();
    argv = commandLine.values();
    Interruption::install();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
    {
        // The framework's strings walk UTF-8 without bounds checks; other bytes
        // would make them read past the end of the text.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], (int) std::strlen (argv[i])))
        {
            std::cerr << "halvorn-render: argument " << i << " is not valid UTF-8" << std::endl;
            return exitBadCommandLine;
        }
        arguments.add (juce::String::fromUTF8 (argv[i]));
    }

    const auto parsed = parseRenderOptions (arguments);

    if (! parsed.ok())
    {
        std::cerr << "halvorn-render: " << parsed.error << std::endl;
        return exitBadCommandLine;
    }

    if (parsed.options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    if (parsed.options.listParams)
        std::cout << RenderSession::parameterList() << std::flush;

    if (parsed.options.listPresets)
        std::cout << RenderSession::presetList() << std::flush;

    RenderSession session (parsed.options);
    const auto result = session.run (std::cout, std::cerr, isatty (STDERR_FILENO) != 0);

    if (result.failed())
    {
        std::cerr << "halvorn-render: " << result.getErrorMessage() << std::endl;

        if (const auto signal = Interruption::received(); signal != 0)
            return Interruption::exitStatusFor (signal);
        return session.failedOnCommandLine() ? exitBadCommandLine : exitRenderFailed;
    }

    return 0;
}
