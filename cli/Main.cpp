#include "cli/Interruption.h"
#include "cli/RenderSession.h"
#include "file_io/Utf8CommandLine.h"

#include <cstring>
#if ! JUCE_WINDOWS
#include <fcntl.h>
#endif
#include <initializer_list>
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

#if ! JUCE_WINDOWS
    // A standard stream started closed (`>&-`) would hand its number to the
    // first file opened, and the messages meant for it would land in a staged
    // output; /dev/null takes its place instead.
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (fcntl (stream, F_GETFD) == -1)
            open ("/dev/null", O_RDWR | O_CLOEXEC);
#endif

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

    if (parsed.options.showVersion)
    {
        std::cout << renderVersion();
        return 0;
    }

    if (parsed.options.listParams)
        std::cout << RenderSession::parameterList() << std::flush;

    if (parsed.options.listPresets)
        std::cout << RenderSession::presetList() << std::flush;

    // The summary line and the listings go to stdout; a reader that went away
    // (SIGPIPE is ignored) only makes those writes fail, and when OUTPUT is a
    // file the render is still complete, so that is no failure.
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
