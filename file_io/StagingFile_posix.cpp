#include "file_io/StagingFile.h"

#include "file_io/FileKind.h"
#include "file_io/StagingDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** An unnamed file in `folder`, or -1 where the system or the filesystem has none. */
    int openUnnamed (const juce::File& folder)
    {
#ifdef O_TMPFILE
        // The mode is the one a newly created file gets (the umask applies).
        return ::open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
        juce::ignoreUnused (folder);
        return -1;
#endif
    }

    /** A name beside `target` that nothing holds yet, for the moment between the link and the rename. */
    juce::File freeSiblingOf (const juce::File& target)
    {
        for (;;)
        {
            const auto name = "." + target.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".part";
            const auto sibling = target.getSiblingFile (name);
            if (! sibling.exists())
                return sibling;
        }
    }
}

struct StagingFile::Impl
{
    int descriptor = -1;
    juce::File path;
    std::unique_ptr<juce::TemporaryFile> named; // where no unnamed file could be made
};

StagingFile::StagingFile (const juce::File& besides, const juce::File& folder, bool hidden)
    : impl (std::make_unique<Impl>())
{
    impl->descriptor = openUnnamed (folder);
    if (impl->descriptor >= 0)
    {
        impl->path = juce::File ("/proc/self/fd/" + juce::String (impl->descriptor));

        // Without /proc the content could be written but never named.
        if (impl->path.exists())
            return;
        ::close (impl->descriptor);
        impl->descriptor = -1;
    }

    const int options = hidden ? juce::TemporaryFile::useHiddenFile : 0;
    impl->named = folder == besides.getParentDirectory()
                    ? std::make_unique<juce::TemporaryFile> (besides, options)
                    : std::make_unique<juce::TemporaryFile> (besides.getFileExtension(), options);
    impl->path = impl->named->getFile();
}

StagingFile::~StagingFile()
{
    if (impl->descriptor >= 0)
        ::close (impl->descriptor);
}

const juce::File& StagingFile::getFile() const noexcept
{
    return impl->path;
}

bool StagingFile::isUnnamed() const noexcept
{
    return impl->descriptor >= 0;
}

bool StagingFile::vanishesWithTheProcess() const noexcept
{
    return isUnnamed();
}

int StagingFile::openEmptied() const
{
    return StagingDescriptor::openEmptied (impl->path);
}

int StagingFile::openInPlace() const
{
    return ::open (impl->path.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
}

int StagingFile::openForReading() const
{
    return ::open (impl->path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
}

juce::int64 StagingFile::size() const
{
    return impl->path.getSize();
}

bool StagingFile::keep (juce::String&)
{
    // An unnamed file lives as long as its descriptor, which this object holds
    // until it goes; a named one is a file like any other.
    return true;
}

bool StagingFile::moveOnto (const juce::File& target, juce::String& reason)
{
    const auto targetPath = target.getFullPathName().toStdString();

    if (impl->named != nullptr)
    {
        if (std::rename (impl->path.getFullPathName().toRawUTF8(), targetPath.c_str()) == 0)
            return true;
        reason = lastSystemError();
        return false;
    }

    // A link cannot replace a file: the content gets a free name beside the
    // target first (held only for the moment until the rename), then the
    // rename puts it in the target's place, which is never missing meanwhile.
    const auto sibling = freeSiblingOf (target);
    if (::linkat (AT_FDCWD, impl->path.getFullPathName().toRawUTF8(), AT_FDCWD, sibling.getFullPathName().toRawUTF8(), AT_SYMLINK_FOLLOW) != 0)
    {
        reason = lastSystemError();
        return false;
    }
    if (std::rename (sibling.getFullPathName().toRawUTF8(), targetPath.c_str()) != 0)
    {
        reason = lastSystemError();
        ::unlink (sibling.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

//==============================================================================
bool copyIntoNode (const juce::File& source, const juce::File& target, juce::String& reason)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
    {
        reason = in.getStatus().getErrorMessage();
        return false;
    }

    // Opening a pipe waits for its reader, as any writer of a pipe does.
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        reason = lastSystemError();
        return false;
    }

    bool ok = true;
    juce::HeapBlock<char> buffer (65536);
    while (ok && ! in.isExhausted())
    {
        const auto got = in.read (buffer.get(), 65536);
        if (got <= 0)
            break;
        for (int done = 0; ok && done < got;)
        {
            const auto n = ::write (fd, buffer.get() + done, (size_t) (got - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (! ok)
                reason = lastSystemError();
            done += (int) juce::jmax ((ssize_t) 0, n);
        }
    }
    if (::close (fd) != 0 && ok)
    {
        reason = lastSystemError();
        ok = false;
    }
    return ok;
}

//==============================================================================
namespace StagingDescriptor
{
    int openEmptied (const juce::File& file)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }

    juce::int64 writeSome (int descriptor, juce::int64, const char* data, size_t bytes)
    {
        // The descriptor is the stream's alone: its own position is the one named.
        for (;;)
        {
            const auto n = ::write (descriptor, data, bytes);
            if (n < 0 && errno == EINTR)
                continue;
            return (juce::int64) n;
        }
    }

    juce::int64 readSome (int descriptor, juce::int64 position, char* data, size_t bytes)
    {
        for (;;)
        {
            const auto n = ::pread (descriptor, data, bytes, (off_t) position);
            if (n < 0 && errno == EINTR)
                continue;
            return (juce::int64) n;
        }
    }

    juce::int64 length (int descriptor)
    {
        struct stat info {};
        return ::fstat (descriptor, &info) == 0 ? (juce::int64) info.st_size : -1;
    }

    bool sync (int descriptor)
    {
        return ::fsync (descriptor) == 0;
    }

    bool seek (int descriptor, juce::int64 position)
    {
        return ::lseek (descriptor, (off_t) position, SEEK_SET) == (off_t) position;
    }

    void close (int descriptor)
    {
        ::close (descriptor);
    }
}
