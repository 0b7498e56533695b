#include "CabAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <unistd.h>

namespace halvorn::cab
{
namespace
{
juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

bool writeWav (const AudioFileToWrite& file, const juce::File& destination)
{
    auto stream = std::make_unique<juce::FileOutputStream> (destination);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), file.sampleRate, (unsigned int) file.audio.getNumChannels(),
                                file.floatingPoint ? 32 : 24, file.metadata, 0));
    if (writer == nullptr)
        return false;
    (void) stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (file.audio, 0, file.audio.getNumSamples()))
        return false;
    return writer->flush();
}
} // namespace

std::optional<AudioFileContents> readAudioFile (const juce::File& file, double maxSeconds, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read " + quoted (file) + ": no such file";
        return std::nullopt;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + quoted (file) + ": not an audio file this tool reads (WAV or AIFF)";
        return std::nullopt;
    }
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0 || reader->numChannels < 1 || reader->numChannels > 8)
    {
        error = "cannot read " + quoted (file) + ": unusable sample rate or channel count";
        return std::nullopt;
    }
    if (reader->lengthInSamples < 1 || (double) reader->lengthInSamples > maxSeconds * reader->sampleRate)
    {
        error = "cannot read " + quoted (file) + ": empty, or longer than " + juce::String (maxSeconds) + " s";
        return std::nullopt;
    }

    AudioFileContents contents;
    contents.sampleRate = reader->sampleRate;
    contents.metadata = reader->metadataValues;
    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true))
    {
        error = "cannot read " + quoted (file) + ": the audio data is damaged";
        return std::nullopt;
    }
    return contents;
}

juce::File backupFileFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".bak");
}

FileSetWriter::~FileSetWriter()
{
    // Anything not committed is abandoned: the targets stay as they were.
    for (const auto& p : pending)
        p.temporary.deleteFile();
}

juce::String FileSetWriter::problemWith (const juce::File& target) const
{
    if (target.isDirectory())
        return "cannot write " + quoted (target) + ": it is a folder";
    if (target.existsAsFile() && ! replace)
        return quoted (target) + " already exists (--replace replaces it and keeps the old file as "
             + backupFileFor (target).getFileName() + ")";
    for (const auto& p : pending)
        if (p.target == target)
            return "cannot write " + quoted (target) + " twice";
    return {};
}

juce::String FileSetWriter::add (const AudioFileToWrite& file)
{
    if (auto problem = problemWith (file.target); problem.isNotEmpty())
        return problem;

    const auto folder = file.target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return "cannot create the folder " + quoted (folder);

    const auto temporary = folder.getChildFile ("." + file.target.getFileName() + ".tmp-"
                                                + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    pending.push_back ({ file.target, temporary });

    if (! writeWav (file, temporary))
        return "cannot write " + quoted (file.target) + " (disk full or no permission?)";
    return {};
}

juce::String FileSetWriter::commit()
{
    // Checked again: another program may have created a target meanwhile.
    for (const auto& p : pending)
        if (p.target.existsAsFile() && ! replace)
            return quoted (p.target) + " appeared while writing; nothing was replaced";

    for (const auto& p : pending)
    {
        if (p.target.existsAsFile())
        {
            // A hard link keeps the old file's data under the backup name while the
            // target itself is never missing; a copy serves where links are not allowed.
            const auto backup = backupFileFor (p.target);
            const auto backupTemporary = backup.getSiblingFile ("." + backup.getFileName() + ".tmp");
            backupTemporary.deleteFile();
            const bool linked = ::link (p.target.getFullPathName().toRawUTF8(), backupTemporary.getFullPathName().toRawUTF8()) == 0;
            if ((! linked && ! p.target.copyFileTo (backupTemporary))
                || std::rename (backupTemporary.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()) != 0)
            {
                backupTemporary.deleteFile();
                return "cannot keep a backup of " + quoted (p.target);
            }
        }
        if (std::rename (p.temporary.getFullPathName().toRawUTF8(), p.target.getFullPathName().toRawUTF8()) != 0)
            return "cannot rename the finished file onto " + quoted (p.target);
    }
    pending.clear();
    return {};
}

} // namespace halvorn::cab
