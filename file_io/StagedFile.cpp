#include "file_io/StagedFile.h"

#include "file_io/FileKind.h"

#if JUCE_WINDOWS
#include "file_io/WindowsFiles.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
    int optionsFor (StagedFile::Temporary temporary)
    {
        return temporary == StagedFile::Temporary::hidden ? juce::TemporaryFile::useHiddenFile : 0;
    }

    std::unique_ptr<juce::TemporaryFile> temporaryFor (const juce::File& target, bool inPlace, StagedFile::Temporary kind)
    {
        // A device's folder (/dev) is no place for a file of ours: the content
        // waits in the temporary folder instead.
        return inPlace ? std::make_unique<juce::TemporaryFile> (target.getFileExtension(), optionsFor (kind))
                       : std::make_unique<juce::TemporaryFile> (target, optionsFor (kind));
    }

    /** Writes the whole of `source` into the device or pipe `target`, which
        is opened as it is: not created, not truncated, not renamed. */
#if JUCE_WINDOWS
    bool copyInto (const juce::File& source, const juce::File& target)
    {
        return WindowsFiles::writeInto (source, target);
    }
#else
    bool copyInto (const juce::File& source, const juce::File& target)
    {
        juce::FileInputStream in (source);
        if (! in.openedOk())
            return false;

        // Opening a pipe waits for its reader, as any writer of a pipe does.
        const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;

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
                done += (int) juce::jmax ((ssize_t) 0, n);
            }
        }
        return ::close (fd) == 0 && ok;
    }
#endif
}

StagedFile::StagedFile (const juce::File& t, Temporary kind)
    : target (t),
      inPlace (isWrittenInPlace (kindOf (t))),
      temporary (temporaryFor (t, inPlace, kind))
{
}

StagedFile::~StagedFile() = default;

bool StagedFile::stage (const juce::MemoryBlock& data)
{
    staged = false;

    {
        juce::FileOutputStream out (getStagingFile());

        // A stream opened on an existing file appends; staging twice must not.
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return false;

        const auto written = out.write (data.getData(), data.getSize());
        // flush() syncs to the disk; a short final write sets no error status,
        // hence the size check once the stream is closed.
        out.flush();

        if (! written || out.getStatus().failed())
            return false;
    }

    return adoptStagingFile ((juce::int64) data.getSize());
}

bool StagedFile::adoptStagingFile (juce::int64 expectedBytes)
{
    staged = getStagingFile().getSize() == expectedBytes;
    return staged;
}

bool StagedFile::replaceTarget()
{
    if (! staged)
        return false;
    return inPlace ? copyInto (getStagingFile(), target) : temporary->overwriteTargetFileWithTemporary();
}

bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    StagedFile writer (target);
    return writer.stage (data) && writer.replaceTarget();
}
