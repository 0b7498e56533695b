#include "file_io/StagedFile.h"

namespace
{
    int optionsFor (StagedFile::Temporary temporary)
    {
        return temporary == StagedFile::Temporary::hidden ? juce::TemporaryFile::useHiddenFile : 0;
    }
}

StagedFile::StagedFile (const juce::File& target, Temporary kind)
    : temporary (target, optionsFor (kind))
{
}

bool StagedFile::stage (const juce::MemoryBlock& data)
{
    staged = false;

    {
        juce::FileOutputStream out (temporary.getFile());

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

    staged = temporary.getFile().getSize() == (juce::int64) data.getSize();
    return staged;
}

bool StagedFile::replaceTarget()
{
    return staged && temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    StagedFile writer (target);
    return writer.stage (data) && writer.replaceTarget();
}
