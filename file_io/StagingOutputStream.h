#pragma once

#include <juce_core/juce_core.h>

class StagedFile;

/** Writes a staging file, keeping the system's reason when a write fails.

    The framework's FileOutputStream takes a short write (a full disk, a file
    size limit) as the end of the matter and keeps no reason; this one writes
    on until the system refuses, so its status names what went wrong ("No
    space left on device", "File too large"). The file is opened for writing
    and emptied; flush() writes what is buffered and syncs it to the disk.

    The stream itself is the same on every system; the calls it makes on the
    open file are in StagingFile_posix.cpp and StagingFile_windows.cpp
    (StagingDescriptor.h).

    Threading: one thread.
*/
class StagingOutputStream : public juce::OutputStream
{
public:
    /** Writes `file`, which it creates or empties. */
    explicit StagingOutputStream (const juce::File& file);

    enum class Opening
    {
        emptied, // a new content
        asItIs   // a change in place: nothing is lost until written over
    };

    /** Writes the staging file of `staged`, from its start. This is the way
        to write one: on Windows its file cannot be opened by its path while
        it is staged (see StagingFile). */
    explicit StagingOutputStream (const StagedFile& staged, Opening opening = Opening::emptied);

    ~StagingOutputStream() override;

    bool openedOk() const noexcept { return descriptor >= 0; }

    /** Failed, with the system's reason, once any open, write, seek or sync failed. */
    const juce::Result& getStatus() const noexcept { return status; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position + (juce::int64) buffered; }
    bool write (const void* data, size_t numBytes) override;

    /** An opened descriptor (or -1) and the reason it is not one. */
    struct Opened
    {
        int descriptor;
        juce::Result status;
    };

private:
    explicit StagingOutputStream (const Opened& file);

    bool writeBuffer();

    int descriptor = -1;
    juce::int64 position = 0; // of the descriptor, where the buffer goes
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::Result status = juce::Result::ok();

    static constexpr size_t bufferSize = 65536;

    JUCE_DECLARE_NON_COPYABLE (StagingOutputStream)
};
