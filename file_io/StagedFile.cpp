/*
 * Carries content through a staging file to its target. The constructor picks the route, a rename
 * for a regular or new file and a copy for a device or pipe. Content arrives through stage or is
 * streamed by the caller, and adoptStagingFile accepts it only when the size matches.
 * rewriteInPlace may then change parts of it, and replaceTarget commits it. Failed steps leave
 * their reason in the shared problem text.
 */
#include "file_io/StagedFile.h"

#include "file_io/FileKind.h"
#include "file_io/StagingDescriptor.h"
#include "file_io/StagingOutputStream.h"

namespace
{
    /** Reads a staging file through a descriptor of its own (see
        StagingFile::openForReading), each read at its own offset. */
    class StagingInputStream : public juce::InputStream
    {
    public:
        // Takes over the descriptor, which the destructor closes. A negative one, from a failed
        // open, is accepted and shows in openedOk().
        explicit StagingInputStream (int openedDescriptor)
            : descriptor (openedDescriptor),
              total (descriptor >= 0 ? StagingDescriptor::length (descriptor) : -1)
        {
        }

        ~StagingInputStream() override
        {
            if (descriptor >= 0)
                StagingDescriptor::close (descriptor);
        }

        bool openedOk() const noexcept { return descriptor >= 0 && total >= 0; }

        juce::int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // With a total of 100, a request for 250 lands on 100 and one for -5 on 0. The inner
            // jmax keeps the upper limit from falling below the lower one when the length is -1.
            position = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, total), newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            int done = 0;
            // One call may give fewer bytes than asked, so it repeats until the request is filled
            // or a call gives 0 (the end) or -1 (an error). At position 90 of 100, a request for
            // 64 gets 10, then 0, and returns 10.
            while (done < maxBytes)
            {
                const auto n = StagingDescriptor::readSome (descriptor, position, static_cast<char*> (destination) + done,
                                                            (size_t) (maxBytes - done));
                if (n <= 0)
                    break;
                done += (int) n;
                position += n;
            }
            return done;
        }

    private:
        // Must stay declared before total, whose initialiser uses it.
        const int descriptor;
        const juce::int64 total;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (StagingInputStream)
    };

    std::unique_ptr<StagingFile> temporaryFor (const juce::File& target, bool inPlace, StagedFile::Temporary kind)
    {
        // A device's folder (/dev) is no place for a file of ours: the content
        // waits in the temporary folder instead.
        const auto folder = inPlace ? juce::File::getSpecialLocation (juce::File::tempDirectory) : target.getParentDirectory();
        return std::make_unique<StagingFile> (target, folder, kind == StagedFile::Temporary::hidden);
    }
}

// The initialisers rely on the order of the members in the class: temporaryFor needs inPlace
// already set.
StagedFile::StagedFile (const juce::File& t, Temporary kind)
    : target (t),
      inPlace (isWrittenInPlace (kindOf (t))),
      temporary (temporaryFor (t, inPlace, kind))
{
}

StagedFile::~StagedFile() = default;

bool StagedFile::stage (const juce::MemoryBlock& data)
{
    // Cleared first, so that a failed second staging cannot commit on the strength of an earlier
    // one.
    staged = false;

    {
        // Opened empty, so staging twice does not append.
        StagingOutputStream out (*this);
        if (! out.openedOk())
        {
            problem = out.getStatus().getErrorMessage();
            return false;
        }

        // flush() syncs to the disk; the size is checked again once the stream is closed.
        out.write (data.getData(), data.getSize());
        out.flush();

        if (out.getStatus().failed())
        {
            problem = out.getStatus().getErrorMessage();
            return false;
        }
    }

    return adoptStagingFile ((juce::int64) data.getSize());
}

bool StagedFile::adoptStagingFile (juce::int64 expectedBytes)
{
    // size() gives -1 when it cannot tell; the clamp lets the message speak of 0 bytes instead.
    const auto size = juce::jmax ((juce::int64) 0, temporary->size());
    staged = size == expectedBytes;
    // A reason already noted, such as the one a streaming caller passes to noteProblem, says more
    // than a byte count and is kept. With 600 bytes found of 1000 and nothing noted, the text
    // begins "only 600 of 1000".
    if (! staged && problem.isEmpty())
        problem = "only " + juce::String (size) + " of " + juce::String (expectedBytes)
                + " bytes reached the disk (is it full, or the file larger than the system allows?)";
    return staged;
}

// Nothing is touched unless the content was adopted. For a device or pipe, keep must succeed
// before the node is opened, because on Windows the staging file cannot be opened by name until
// then.
bool StagedFile::replaceTarget()
{
    if (! staged)
        return false;
    // The copy into a device reads the content by its name.
    return inPlace ? temporary->keep (problem) && copyIntoNode (getStagingFile(), target, problem)
                   : temporary->moveOnto (target, problem);
}

bool StagedFile::rewriteInPlace (const std::function<bool (juce::InputStream&, juce::OutputStream&)>& change)
{
    StagingInputStream in (temporary->openForReading());
    if (! in.openedOk())
    {
        problem = lastSystemError();
        return false;
    }
    // Opened without emptying, since `in` reads the same file. The reader names an offset in each
    // read, so the writer's seeks do not disturb it.
    StagingOutputStream out (*this, StagingOutputStream::Opening::asItIs);
    if (! out.openedOk())
    {
        problem = out.getStatus().getErrorMessage();
        return false;
    }
    // The stream is flushed and its status read even when `change` returns false, so a write error
    // behind that false still reaches getProblem().
    const bool changed = change (in, out);
    out.flush();
    if (out.getStatus().failed())
        problem = out.getStatus().getErrorMessage();
    return changed && out.getStatus().wasOk();
}

// `reason` is set only on failure; on success it keeps whatever the caller had in it.
bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data, juce::String& reason)
{
    StagedFile writer (target);
    if (writer.stage (data) && writer.replaceTarget())
        return true;
    reason = writer.getProblem();
    return false;
}

bool replaceFileSafely (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::String reason;
    return replaceFileSafely (target, data, reason);
}
