#include "file_io/FileKind.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Windows' names for what POSIX calls a character device or a pipe: a console
// or a reserved name (NUL, CON, COM1, in any folder) opens as a character
// device, a named pipe lives below \\.\pipe\. Other \\.\ names are volumes
// and disks, refused like a block device.
FileKind kindOf (const juce::File& file)
{
    const auto& path = file.getFullPathName();
    if (path.startsWithIgnoreCase ("\\\\.\\pipe\\"))
        // Opening it would take one of the server's instances: asked by name.
        return WaitNamedPipeW (path.toWideCharPointer(), 0) != 0 || GetLastError() == ERROR_SEM_TIMEOUT
                 ? FileKind::pipe
                 : FileKind::missing;

    const auto attributes = GetFileAttributesW (path.toWideCharPointer());
    const bool device = path.startsWith ("\\\\.\\");
    if (attributes == INVALID_FILE_ATTRIBUTES && ! device)
    {
        // A reserved name has no attributes on some versions and opens all the same.
        const auto handle = CreateFileW (path.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return FileKind::missing;
        const auto type = GetFileType (handle);
        CloseHandle (handle);
        return type == FILE_TYPE_CHAR ? FileKind::characterDevice : FileKind::other;
    }

    if (! device && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::folder;

    // A reserved name reports ordinary attributes: only its handle tells.
    const auto handle = CreateFileW (path.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return device ? FileKind::missing : FileKind::regular;
    const auto type = GetFileType (handle);
    CloseHandle (handle);

    switch (type)
    {
        case FILE_TYPE_CHAR: return FileKind::characterDevice;
        case FILE_TYPE_PIPE: return FileKind::pipe;
        case FILE_TYPE_DISK: return device ? FileKind::blockDevice : FileKind::regular;
        default:             return FileKind::other;
    }
}
