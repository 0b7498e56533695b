#include "file_io/StagedFile.h"

#include "file_io/FileKind.h"
#include "file_io/StagingOutputStream.h"

namespace
{
    std::unique_ptr<StagingFile> temporaryFor (const juce::File& target, bool inPlace, StagedFile::Temporary kind)
    {
        // A device's folder (/dev) is no place for a file of ours: the content
        // waits in the temporary folder instead.
        const auto folder = inPlace ? juce::File::getSpecialLocation (juce::File::tempDirectory) : target.getParentDirectory();
        return std::make_unique<StagingFile> (target, folder, kind == StagedFile::Temporary::hidden);
    }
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
    const auto size = juce::jmax ((juce::int64) 0, temporary->size());
    staged = size == expectedBytes;
    if (! staged && problem.isEmpty())
        problem = "only " + juce::String (size) + " of " + juce::String (expectedBytes)
                + " bytes reached the disk (is it full, or the file larger than the system allows?)";
    if (staged)
        staged = temporary->keep (problem);
    return staged;
}

bool StagedFile::replaceTarget()
{
    if (! staged)
        return false;
    return inPlace ? copyIntoNode (getStagingFile(), target, problem) : temporary->moveOnto (target, problem);
}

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
