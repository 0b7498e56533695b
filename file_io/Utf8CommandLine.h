#pragma once

#include <string>
#include <vector>

/** The program's arguments as UTF-8, in argv's shape, for the command-line
    tools' main(). On POSIX they are argv as it is. On Windows argv is in the
    ANSI code page, where a folder named in another script arrives as '?':
    the arguments are read again from the wide command line.

    Threading: main()'s; the arguments live as long as the object. */
class Utf8CommandLine
{
public:
    Utf8CommandLine (int argc, char** argv);

    int count() const noexcept { return (int) texts.size(); }

    /** argv[0] .. argv[count() - 1], then a null pointer, as argv. */
    char** values() noexcept { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};
