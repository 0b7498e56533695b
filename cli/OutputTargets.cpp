/*
 * Compares output paths by file identity, or by resolved path when a file is absent, and passes
 * the check of a target on to problemWritingTo.
 */
#include "cli/OutputTargets.h"

#include "file_io/FileKind.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
    /** The path with its folder resolved (links, "..", doubled separators); the
        name itself is kept, since the file need not exist. */
    juce::String resolvedPath (const juce::File& file)
    {
        char resolved[PATH_MAX];
        const auto folder = file.getParentDirectory().getFullPathName();
        // realpath fails when the folder does not exist; the path is then compared as given.
        if (::realpath (folder.toRawUTF8(), resolved) == nullptr)
            return file.getFullPathName();
        return juce::File (juce::String::fromUTF8 (resolved)).getChildFile (file.getFileName()).getFullPathName();
    }
}

namespace OutputTargets
{
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first {}, second {};
        // Inode numbers are unique only within one device, so both must match. If either stat
        // fails, the paths decide.
        if (::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0)
            return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
        return resolvedPath (a) == resolvedPath (b);
    }

    juce::String problemWith (const juce::File& target, const juce::String& what)
    {
        return problemWritingTo (target, what);
    }
}
