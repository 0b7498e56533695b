#include "file_io/StagingFile.h"

#include "file_io/FileKind.h"
#include "file_io/StagingDescriptor.h"
#include "file_io/WindowsFiles.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>

// Windows has no unnamed file that can be given a name later. The content
// waits in a named temporary file beside the target (or in the temporary
// folder for a device or a pipe) that is marked for deletion the moment it
// is made: a handle this object holds sets its disposition to "delete"
// (FILE_DISPOSITION_INFO, which Windows has long had and wine 8 follows), so
// however the process ends, TerminateProcess included, the system removes it
// once the last handle goes. Windows lets nobody open a file in that state
// by its name, so the content is written, read back and measured through
// duplicates of the handle. The duplicates share one file position, so every
// read and write names its offset. At the commit keep() clears the mark and
// closes the handle, and MoveFileExW moves the file over the target
// (std::rename does not replace there): only a kill between those two calls
// can leave the file, as one between the link and the rename can on Linux.
// Where the mark cannot be set the file is an ordinary temporary one,
// removed when the object goes. (A handle opened to delete on close would
// spare the duplicates, but only FILE_DISPOSITION_INFO_EX can take that back
// at the commit, and wine 8 refuses it.)

namespace
{
    bool markForDeletion (HANDLE handle, bool deleted)
    {
        FILE_DISPOSITION_INFO disposition {};
        disposition.DeleteFile = deleted ? TRUE : FALSE;
        return SetFileInformationByHandle (handle, FileDispositionInfo, &disposition, sizeof (disposition)) != 0;
    }

    /** A CRT descriptor owning `handle` (closed when the descriptor is); -1 with errno set. */
    int descriptorOwning (HANDLE handle, int access = _O_WRONLY)
    {
        const int descriptor = ::_open_osfhandle (reinterpret_cast<intptr_t> (handle), access | _O_BINARY);
        if (descriptor < 0)
        {
            CloseHandle (handle);
            errno = EMFILE;
        }
        return descriptor;
    }
}

struct StagingFile::Impl
{
    std::unique_ptr<juce::TemporaryFile> named;
    HANDLE marked = INVALID_HANDLE_VALUE; // holds the file while it is marked for deletion

    void closeMarked()
    {
        if (marked != INVALID_HANDLE_VALUE)
            CloseHandle (marked);
        marked = INVALID_HANDLE_VALUE;
    }
};

StagingFile::StagingFile (const juce::File& besides, const juce::File& folder, bool hidden)
    : impl (std::make_unique<Impl>())
{
    const int options = hidden ? juce::TemporaryFile::useHiddenFile : 0;
    impl->named = folder == besides.getParentDirectory()
                    ? std::make_unique<juce::TemporaryFile> (besides, options)
                    : std::make_unique<juce::TemporaryFile> (besides.getFileExtension(), options);

    // Every share mode: the content's own writer is a duplicate of this
    // handle, and once kept the file opens by its name as any other does.
    const auto handle = CreateFileW (impl->named->getFile().getFullPathName().toWideCharPointer(),
                                     GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    // A folder that takes no file: the writer's open by name gives the reason.
    if (handle == INVALID_HANDLE_VALUE)
        return;
    impl->marked = handle;
    // Without the mark it is the ordinary temporary file, empty until written.
    if (! markForDeletion (handle, true))
        impl->closeMarked();
}

StagingFile::~StagingFile()
{
    // The system removes a marked file as the handle goes; the temporary
    // file's own removal then finds nothing.
    impl->closeMarked();
}

const juce::File& StagingFile::getFile() const noexcept
{
    return impl->named->getFile();
}

bool StagingFile::isUnnamed() const noexcept
{
    return false;
}

bool StagingFile::vanishesWithTheProcess() const noexcept
{
    return impl->marked != INVALID_HANDLE_VALUE;
}

namespace
{
    /** A duplicate of `marked` (the same file object), positioned at its start; INVALID_HANDLE_VALUE with errno set. */
    HANDLE duplicateAtStart (HANDLE marked)
    {
        HANDLE duplicate = INVALID_HANDLE_VALUE;
        const LARGE_INTEGER start {};
        if (DuplicateHandle (GetCurrentProcess(), marked, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS) == 0)
        {
            WindowsFiles::takeErrnoFromLastError();
            return INVALID_HANDLE_VALUE;
        }
        if (SetFilePointerEx (duplicate, start, nullptr, FILE_BEGIN) == 0)
        {
            WindowsFiles::takeErrnoFromLastError();
            CloseHandle (duplicate);
            return INVALID_HANDLE_VALUE;
        }
        return duplicate;
    }

    /** `file` opened as it is, with every share mode; -1 with errno set. */
    int openExisting (const juce::File& file, DWORD access, int descriptorAccess)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), access,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
        {
            WindowsFiles::takeErrnoFromLastError();
            return -1;
        }
        return descriptorOwning (handle, descriptorAccess);
    }
}

int StagingFile::openEmptied() const
{
    if (impl->marked == INVALID_HANDLE_VALUE)
        return StagingDescriptor::openEmptied (getFile());

    const auto writer = duplicateAtStart (impl->marked);
    if (writer == INVALID_HANDLE_VALUE)
        return -1;
    if (SetEndOfFile (writer) == 0)
    {
        WindowsFiles::takeErrnoFromLastError();
        CloseHandle (writer);
        return -1;
    }
    return descriptorOwning (writer);
}

int StagingFile::openInPlace() const
{
    if (impl->marked == INVALID_HANDLE_VALUE)
        return openExisting (getFile(), GENERIC_WRITE, _O_WRONLY);
    const auto writer = duplicateAtStart (impl->marked);
    return writer == INVALID_HANDLE_VALUE ? -1 : descriptorOwning (writer);
}

int StagingFile::openForReading() const
{
    if (impl->marked == INVALID_HANDLE_VALUE)
        return openExisting (getFile(), GENERIC_READ, _O_RDONLY);
    const auto reader = duplicateAtStart (impl->marked);
    return reader == INVALID_HANDLE_VALUE ? -1 : descriptorOwning (reader, _O_RDONLY);
}

juce::int64 StagingFile::size() const
{
    if (impl->marked == INVALID_HANDLE_VALUE)
        return getFile().getSize();
    LARGE_INTEGER bytes {};
    return GetFileSizeEx (impl->marked, &bytes) != 0 ? (juce::int64) bytes.QuadPart : -1;
}

bool StagingFile::keep (juce::String& reason)
{
    if (impl->marked == INVALID_HANDLE_VALUE)
        return true;
    if (! markForDeletion (impl->marked, false))
    {
        reason = WindowsFiles::lastError();
        return false;
    }
    impl->closeMarked();
    return true;
}

bool StagingFile::moveOnto (const juce::File& target, juce::String& reason)
{
    if (! keep (reason))
        return false;
    if (WindowsFiles::renameOver (impl->named->getFile(), target))
        return true;
    reason = WindowsFiles::lastError();
    return false;
}

//==============================================================================
bool copyIntoNode (const juce::File& source, const juce::File& target, juce::String& reason)
{
    if (WindowsFiles::writeInto (source, target))
        return true;
    reason = WindowsFiles::lastError();
    return false;
}

//==============================================================================
// The C runtime's descriptors set errno, so the reasons read as they do on
// Linux. A file is opened with every share mode, as a staging file's handle
// has it.
namespace StagingDescriptor
{
    int openEmptied (const juce::File& file)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
        {
            WindowsFiles::takeErrnoFromLastError();
            return -1;
        }
        return descriptorOwning (handle);
    }

    /** An OVERLAPPED naming `position`, for a positioned call on a synchronous handle. */
    OVERLAPPED at (juce::int64 position)
    {
        OVERLAPPED where {};
        where.Offset = (DWORD) ((juce::uint64) position & 0xffffffffu);
        where.OffsetHigh = (DWORD) ((juce::uint64) position >> 32);
        return where;
    }

    juce::int64 writeSome (int descriptor, juce::int64 position, const char* data, size_t bytes)
    {
        auto where = at (position);
        DWORD written = 0;
        const auto handle = reinterpret_cast<HANDLE> (::_get_osfhandle (descriptor));
        if (WriteFile (handle, data, (DWORD) juce::jmin (bytes, (size_t) (1u << 30)), &written, &where) == 0)
        {
            WindowsFiles::takeErrnoFromLastError();
            return -1;
        }
        return (juce::int64) written;
    }

    juce::int64 readSome (int descriptor, juce::int64 position, char* data, size_t bytes)
    {
        auto where = at (position);
        DWORD got = 0;
        const auto handle = reinterpret_cast<HANDLE> (::_get_osfhandle (descriptor));
        if (ReadFile (handle, data, (DWORD) juce::jmin (bytes, (size_t) (1u << 30)), &got, &where) == 0)
        {
            if (GetLastError() == ERROR_HANDLE_EOF)
                return 0;
            WindowsFiles::takeErrnoFromLastError();
            return -1;
        }
        return (juce::int64) got;
    }

    juce::int64 length (int descriptor)
    {
        return (juce::int64)::_filelengthi64 (descriptor);
    }

    bool sync (int descriptor)
    {
        return ::_commit (descriptor) == 0;
    }

    bool seek (int descriptor, juce::int64 position)
    {
        return ::_lseeki64 (descriptor, (__int64) position, SEEK_SET) == (__int64) position;
    }

    void close (int descriptor)
    {
        ::_close (descriptor);
    }
}
