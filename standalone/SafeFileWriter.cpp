#include "standalone/SafeFileWriter.h"

bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    // Removes its file when it goes out of scope, whatever happened.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        const auto written = out.write (data.getData(), data.getSize());
        // flush() syncs to the disk; a short final write sets no error status,
        // hence the size check once the stream is closed.
        out.flush();

        if (! written || out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) data.getSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
