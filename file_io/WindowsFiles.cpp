/*
 * Wraps Win32 file calls and turns their failures into something the callers can report.
 * hardLink() and renameOver() translate a failure to errno before they return false; writeInto()
 * leaves its caller to ask lastError(). Both translations read the thread's last error code, so
 * they have to come before another system call can replace it.
 */
#include "file_io/WindowsFiles.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>

namespace WindowsFiles
{
    // Related codes share one errno: a full disk is ENOSPC under either of its codes, and a code
    // not listed becomes EIO. The code itself stays in place, so lastError() can still be asked
    // afterwards, as StagingFile::moveOnto() does.
    void takeErrnoFromLastError()
    {
        switch (GetLastError())
        {
            case ERROR_ACCESS_DENIED:
            case ERROR_WRITE_PROTECT:     errno = EACCES; break;
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:      errno = ENOENT; break;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:  errno = ENOSPC; break;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:    errno = EBUSY; break;
            case ERROR_NOT_SAME_DEVICE:   errno = EXDEV; break;
            case ERROR_ALREADY_EXISTS:
            case ERROR_FILE_EXISTS:       errno = EEXIST; break;
            case ERROR_NOT_SUPPORTED:
            case ERROR_INVALID_FUNCTION:  errno = ENOTSUP; break;
            default:                      errno = EIO; break;
        }
    }

    bool writeInto (const juce::File& source, const juce::File& node)
    {
        juce::FileInputStream in (source);
        if (! in.openedOk())
            return false;

        // Opening a named pipe connects to its server, as any client does.
        const auto handle = CreateFileW (node.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;

        bool ok = true;
        juce::HeapBlock<char> buffer (65536);
        while (ok && ! in.isExhausted())
        {
            const auto got = in.read (buffer.get(), 65536);
            if (got <= 0)
                break;
            // The node may take fewer bytes than offered: with 65536 read and 4096 taken, the next
            // call offers 61440. A call that succeeds but takes nothing counts as a failure, or
            // the loop might never end.
            for (int done = 0; ok && done < got;)
            {
                DWORD n = 0;
                ok = WriteFile (handle, buffer.get() + done, (DWORD) (got - done), &n, nullptr) != 0 && n > 0;
                done += (int) n;
            }
        }
        // The close comes first in the condition, so the handle goes even when a write failed.
        return CloseHandle (handle) != 0 && ok;
    }

    bool hardLink (const juce::File& existing, const juce::File& name)
    {
        const auto& target = existing.getFullPathName();
        const auto& link = name.getFullPathName();
        // The new name is the first argument, the existing file the second.
        if (CreateHardLinkW (link.toWideCharPointer(), target.toWideCharPointer(), nullptr) != 0)
            return true;
        takeErrnoFromLastError();
        return false;
    }

    bool renameOver (const juce::File& from, const juce::File& to)
    {
        const auto& source = from.getFullPathName();
        const auto& destination = to.getFullPathName();
        // Write-through: the call returns once the move is on the disk, as a
        // rename on a journalled POSIX file system is.
        if (MoveFileExW (source.toWideCharPointer(), destination.toWideCharPointer(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            != 0)
            return true;
        takeErrnoFromLastError();
        return false;
    }

    juce::String lastError()
    {
        // Read before FormatMessageW, which can replace it.
        const auto code = GetLastError();
        wchar_t* text = nullptr;
        const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, code, 0, reinterpret_cast<LPWSTR> (&text), 0, nullptr);
        // trim() takes off the line break that system texts end with. Without a text, code 5 gives
        // "system error 5".
        const auto message = length > 0 ? juce::String (text, (size_t) length).trim() : "system error " + juce::String ((int) code);
        // `message` has its own copy by now; if nothing was allocated `text` is null, which
        // LocalFree ignores.
        LocalFree (static_cast<HLOCAL> (text));
        return message;
    }
}
