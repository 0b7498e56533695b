#include "cli/OutputTargets.h"

#include "file_io/FileKind.h"
#include "ir_library/IrLibraryLocation.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace
{
    /** The volume and file index of an existing file: what st_dev and st_ino are on POSIX. */
    bool identityOf (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle (handle, &info) != 0;
        CloseHandle (handle);
        return ok;
    }

    /** The path with its folder resolved (links, "..", short 8.3 names); the name
        is kept, since the file need not exist. Windows' names ignore case. */
    juce::String resolvedPath (const juce::File& file)
    {
        return IrLibraryLocation::resolved (file.getParentDirectory())
            .getChildFile (file.getFileName())
            .getFullPathName()
            .toLowerCase();
    }
}

namespace OutputTargets
{
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        BY_HANDLE_FILE_INFORMATION first {}, second {};
        if (identityOf (a, first) && identityOf (b, second))
            return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
                && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
        return resolvedPath (a) == resolvedPath (b);
    }

    juce::String problemWith (const juce::File& target, const juce::String& what)
    {
        return problemWritingTo (target, what);
    }
}
