#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "file_io/StagedFileSet.h"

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

/** Writes a set of audio files so that either all of them appear or none
    changes (see StagedFileSet: a file already there is refused unless
    `replace`; its old content is then kept as NAME.bak, and the first content
    ever replaced as NAME.orig, unless the set keeps no backups). */
class FileSetWriter
{
public:
    explicit FileSetWriter (bool replaceExisting, StagedFileSet::Backups keep = StagedFileSet::Backups::besideTarget)
        : files (replaceExisting, keep) {}

    FileSetWriter (const FileSetWriter&) = delete;
    FileSetWriter& operator= (const FileSetWriter&) = delete;

    /** Why `target` cannot be written, or empty; nothing is touched. */
    juce::String problemWith (const juce::File& target) const;

    /** Writes the file's staged content; returns an error or empty. */
    juce::String add (const AudioFileToWrite& file);

    /** Puts every file in place; returns an error or empty. */
    juce::String commit();

private:
    StagedFileSet files;
};

} // namespace halvorn::cab
