/*
 * Classifies what a path names and, from that, decides how a target is written or why it is
 * refused. kindOf is the base that the other functions build on; this one asks stat and is built
 * only off Windows. problemWritingTo opens and creates nothing, so callers can run it before any
 * work.
 */
#include "file_io/FileKind.h"

#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }
}

#if ! JUCE_WINDOWS
FileKind kindOf (const juce::File& file)
{
    // stat follows links, so a link to a folder counts as a folder. Any failure of the call reads
    // as missing, including a link whose target is gone.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return FileKind::missing;

    if (S_ISREG (info.st_mode)) return FileKind::regular;
    if (S_ISDIR (info.st_mode)) return FileKind::folder;
    if (S_ISCHR (info.st_mode)) return FileKind::characterDevice;
    if (S_ISFIFO (info.st_mode)) return FileKind::pipe;
    if (S_ISBLK (info.st_mode)) return FileKind::blockDevice;
    if (S_ISSOCK (info.st_mode)) return FileKind::socket;
    return FileKind::other;
}
#endif

bool isWrittenInPlace (FileKind kind)
{
    return kind == FileKind::characterDevice || kind == FileKind::pipe;
}

juce::String problemWritingTo (const juce::File& target, const juce::String& what)
{
    const auto cannot = "cannot write " + what + " " + quoted (target) + ": ";

    // Refused before any work, so that nothing fails half-way at the commit.
    switch (kindOf (target))
    {
        case FileKind::folder:      return cannot + "it is a folder";
        // A file's bytes written over a disk or a partition would destroy it.
        case FileKind::blockDevice: return cannot + "it is a block device";
        case FileKind::socket:      return cannot + "it is a socket";
        case FileKind::other:       return cannot + "it is not a file, a device or a pipe";
        case FileKind::missing:
        case FileKind::regular:
        case FileKind::characterDevice:
        case FileKind::pipe:
            break;
    }

    // A new file passes the switch as missing, so its folder is checked here: for /a/b.wav without
    // /a, the message names /a.
    if (! target.getParentDirectory().isDirectory())
        return cannot + "its folder " + quoted (target.getParentDirectory()) + " does not exist";
    return {};
}

// Call it straight after the failed call, since a later one may overwrite errno.
juce::String lastSystemError()
{
    return juce::String (std::strerror (errno));
}
