// halvorn-irgen: writes the synthetic IR library that the product looks for
// beside its executables.

#include "IrDetailSurvey.h"
#include "IrLibraryCatalogue.h"
#include "IrLibraryWriter.h"
#include "IrRealismPicture.h"
#include "IrRealismReport.h"
#include "file_io/Utf8CommandLine.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Prints to stderr and returns 2, so a branch of main can finish a bad command line with one
// return statement. The help branch drops that 2 and exits with 0, although its text goes to
// stderr as well.
int usage()
{
    std::fprintf (stderr,
                  "usage: halvorn-irgen DIR [--rate 44100|48000|96000]...\n"
                  "       halvorn-irgen --report\n"
                  "       halvorn-irgen --picture FILE.svg\n"
                  "       halvorn-irgen --fine-picture FILE.svg\n"
                  "Writes DIR/IRs_Halvorn/<rate>/ with every IR file the editor can reach\n"
                  "(all three rates unless --rate is given), prints how the library\n"
                  "measures against real close-miked cabinets, draws the SM57 at the\n"
                  "grille against them, or draws its fine structure at cap and edge.\n");
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace halvorn::tools;
    // From here on argc and argv come from commandLine, which lives until main returns. The paths
    // below are decoded with fromUTF8, so they rely on these values and not on the original
    // parameters.
    Utf8CommandLine commandLine (argc, argv);
    argc = commandLine.count();
    argv = commandLine.values();

    std::string directory;
    std::vector<int> rates;

    // Arguments act strictly in order. The report, picture and help branches return at once, so
    // nothing after them is read and a directory given before them has no effect.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // The i + 1 test keeps ++i inside the array. A trailing --rate without a value fails this
        // test, is refused as a directory because of its dash, and ends in usage().
        if (argument == "--rate" && i + 1 < argc)
        {
            const int rate = std::atoi (argv[++i]);
            bool known = false;
            for (const int supported : irLibraryRates())
                known = known || rate == supported;
            if (! known)
            {
                std::fprintf (stderr, "halvorn-irgen: unsupported rate %s\n", argv[i]);
                return usage();
            }
            rates.push_back (rate);
        }
        else if (argument == "--report")
        {
            printRealismReport (stdout);
            printDetailSurvey (stdout, IrDetailSurvey::run());
            return 0;
        }
        else if ((argument == "--picture" || argument == "--fine-picture") && i + 1 < argc)
        {
            // getChildFile resolves a relative path against the working directory and takes an
            // absolute one as it stands.
            const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));
            if (! target.replaceWithText (argument == "--picture" ? realismPictureSvg() : fineStructurePictureSvg()))
            {
                std::fprintf (stderr, "halvorn-irgen: cannot write %s\n", target.getFullPathName().toRawUTF8());
                return 1;
            }
            return 0;
        }
        else if (argument == "-h" || argument == "--help")
        {
            usage();
            return 0;
        }
        else if (directory.empty() && ! argument.empty() && argument[0] != '-')
        {
            // Only the first argument without a dash becomes the directory. A second one finds
            // directory filled and falls through to usage().
            directory = argument;
        }
        else
        {
            return usage();
        }
    }

    if (directory.empty())
        return usage();
    if (rates.empty())
        rates = irLibraryRates();

    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (directory.c_str()));
    // steady_clock never jumps when the system time is adjusted, so the elapsed figure cannot be
    // skewed by that.
    const auto start = std::chrono::steady_clock::now();
    const auto result = writeIrLibrary (root, rates);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    if (! result.ok)
    {
        std::fprintf (stderr, "halvorn-irgen: %s\n", result.error.toRawUTF8());
        return 1;
    }

    std::string rateList;
    for (const int rate : rates)
        rateList += (rateList.empty() ? "" : ", ") + std::to_string (rate);

    // The per-rate figure is the size of the name catalogue, while the total comes from the
    // writer's result. MB here means 1,000,000 bytes.
    std::printf ("halvorn-irgen: wrote %d IR files (%d per rate; %s Hz), %.1f MB, in %.1f s into %s\n",
                 result.filesWritten, static_cast<int> (irLibraryFileNames().size()), rateList.c_str(),
                 static_cast<double> (result.bytesWritten) / 1.0e6, elapsed.count(),
                 root.getChildFile (irLibraryFolderName()).getFullPathName().toRawUTF8());
    return 0;
}
