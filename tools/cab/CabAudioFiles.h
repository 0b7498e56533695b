#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace halvorn::cab
{

/** A whole audio file in memory. */
struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    juce::StringPairArray metadata;
};

/** Reads a WAV or AIFF file whole; `error` says why it could not. */
std::optional<AudioFileContents> readAudioFile (const juce::File& file, double maxSeconds, juce::String& error);

/** One audio file to be written: 24-bit integer, or 32-bit float. */
struct AudioFileToWrite
{
    juce::File target;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    bool floatingPoint = true;
    juce::StringPairArray metadata;
};

/** Writes a set of files so that either all of them appear or none changes.

    Every file is written first to a hidden temporary sibling; only when all
    are complete are they renamed over their targets (a rename replaces a file
    in one step, so a reader never sees half a file). A file already there is
    refused unless `replace`; then it is kept beside the new one as NAME.bak.
*/
class FileSetWriter
{
public:
    explicit FileSetWriter (bool replaceExisting) : replace (replaceExisting) {}
    ~FileSetWriter();

    FileSetWriter (const FileSetWriter&) = delete;
    FileSetWriter& operator= (const FileSetWriter&) = delete;

    /** Why `target` cannot be written, or empty; nothing is touched. */
    juce::String problemWith (const juce::File& target) const;

    /** Writes the temporary file; returns an error or empty. */
    juce::String add (const AudioFileToWrite& file);

    /** Renames every temporary file into place; returns an error or empty. */
    juce::String commit();

private:
    struct Pending
    {
        juce::File target, temporary;
    };

    bool replace;
    std::vector<Pending> pending;
};

/** The backup name a replaced file keeps. */
juce::File backupFileFor (const juce::File& target);

} // namespace halvorn::cab
