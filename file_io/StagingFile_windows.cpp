#include "file_io/StagingFile.h"

#include "file_io/FileKind.h"
#include "file_io/StagingOutputStream.h"
#include "file_io/WindowsFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// Windows has no unnamed file that can be given a name later: the content
// waits in a named temporary file beside the target (or in the temporary
// folder for a device or a pipe), which the object removes when it goes, and
// the commit moves it over the target with MoveFileExW (std::rename does not
// replace there).

struct StagingFile::Impl
{
    std::unique_ptr<juce::TemporaryFile> named;
};

StagingFile::StagingFile (const juce::File& besides, const juce::File& folder, bool hidden)
    : impl (std::make_unique<Impl>())
{
    const int options = hidden ? juce::TemporaryFile::useHiddenFile : 0;
    impl->named = folder == besides.getParentDirectory()
                    ? std::make_unique<juce::TemporaryFile> (besides, options)
                    : std::make_unique<juce::TemporaryFile> (besides.getFileExtension(), options);
}

StagingFile::~StagingFile() = default;

const juce::File& StagingFile::getFile() const noexcept
{
    return impl->named->getFile();
}

bool StagingFile::isUnnamed() const noexcept
{
    return false;
}

bool StagingFile::moveOnto (const juce::File& target, juce::String& reason)
{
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
// The C runtime's descriptors take wide paths and set errno, so the reasons
// read as they do on Linux.
StagingOutputStream::StagingOutputStream (const juce::File& file)
    : buffer (bufferSize)
{
    descriptor = ::_wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        status = juce::Result::fail (lastSystemError());
}

StagingOutputStream::~StagingOutputStream()
{
    if (descriptor < 0)
        return;
    writeBuffer();
    ::_close (descriptor);
}

bool StagingOutputStream::writeBuffer()
{
    for (size_t done = 0; done < buffered;)
    {
        const auto chunk = (unsigned int) juce::jmin (buffered - done, (size_t) (1u << 30));
        const auto n = ::_write (descriptor, buffer.get() + done, chunk);
        // A short write is retried: the next one gives the system's reason.
        if (n <= 0)
        {
            status = juce::Result::fail (n < 0 ? lastSystemError() : juce::String ("the system took no more bytes"));
            buffered = 0;
            return false;
        }
        done += (size_t) n;
        position += n;
    }
    buffered = 0;
    return true;
}

void StagingOutputStream::flush()
{
    if (descriptor >= 0 && writeBuffer() && ::_commit (descriptor) != 0)
        status = juce::Result::fail (lastSystemError());
}

bool StagingOutputStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || ! writeBuffer())
        return false;
    if (::_lseeki64 (descriptor, (__int64) newPosition, SEEK_SET) != (__int64) newPosition)
    {
        status = juce::Result::fail (lastSystemError());
        return false;
    }
    position = newPosition;
    return true;
}

bool StagingOutputStream::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || status.failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        if (buffered == bufferSize && ! writeBuffer())
            return false;
        const auto taken = juce::jmin (numBytes, bufferSize - buffered);
        std::memcpy (buffer.get() + buffered, bytes, taken);
        buffered += taken;
        bytes += taken;
        numBytes -= taken;
    }
    return true;
}
