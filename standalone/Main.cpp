#include "standalone/StandaloneFilterApplication.h"

#include <iostream>

namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        // The framework's main loop takes ownership, as with START_JUCE_APPLICATION.
        return new StandaloneFilterApplication();
    }
}

int main (int argc, char* argv[])
{
    // Answered before the framework starts: its GUI side would want a display,
    // and asking for help or the version must work where there is none.
#if JUCE_WINDOWS
    // argv is in the ANSI code page there; the framework reads the wide command line.
    juce::ignoreUnused (argc, argv);
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
#else
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
#endif

    if (const auto text = StandaloneFilterApplication::textInsteadOfStarting (arguments))
    {
        std::cout << *text << std::flush;
        return 0;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
#if JUCE_WINDOWS
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
#endif
}
