// halvorn-cab: the user's own cabinet, from a sweep to a slot of the IR library.

#include "CabCommand.h"

#include "file_io/Utf8CommandLine.h"
#include "ir_library/IrSearchPath.h"

#include <cstdio>

namespace
{
/** Writes through stdio, so that each message reaches its stream before exit. */
class StdioStream final : public juce::OutputStream
{
public:
    explicit StdioStream (FILE* f) : file (f) {}
    void flush() override { std::fflush (file); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written; }
    bool write (const void* data, size_t size) override
    {
        written += (juce::int64) size;
        return std::fwrite (data, 1, size, file) == size;
    }

private:
    FILE* file;
    juce::int64 written = 0;
};
} // namespace

int main (int argc, char* argv[])
{
    Utf8CommandLine commandLine (argc, argv);
    argc = commandLine.count();
    argv = commandLine.values();
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    StdioStream output (stdout), errors (stderr);
    // The folder holding the factory library the plug-in reads: beside this
    // program on Linux; on Windows possibly the one the installer recorded.
    const auto folder = IrSearchPath::factoryLibrary().getParentDirectory();
    const int status = halvorn::cab::runCabCommand (arguments, folder, output, errors);
    output.flush();
    errors.flush();
    return status;
}
