/*
 * Reads whole audio files into memory and writes sets of WAV files through staging files. A write
 * goes through FileSetWriter: add() encodes one file into its staging file, and commit() puts the
 * set in place once the caller has added what it wants. Errors come back as text, with an empty
 * string for success.
 */
#include "CabAudioFiles.h"

#include "file_io/StagingOutputStream.h"
#include "ir_library/FloatWavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace halvorn::cab
{
namespace
{
juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

/** Writes `file` into the staged file's staging file; true when all of it reached the disk. */
bool writeWav (const AudioFileToWrite& file, StagedFile& staged)
{
    // The raw pointer stays valid after the writer takes the stream over, until writer.reset()
    // destroys both, so position and status can be read in between.
    auto stream = std::make_unique<StagingOutputStream> (staged);
    auto* const out = stream.get();
    // The system's reason, if any, is the one a failure below reports.
    const auto failed = [&]
    {
        staged.noteProblem (out->getStatus().failed() ? out->getStatus().getErrorMessage() : juce::String ("the WAV writer refused the file"));
        return false;
    };
    if (! stream->openedOk())
        return failed();

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), file.sampleRate, (unsigned int) file.audio.getNumChannels(),
                                file.floatingPoint ? 32 : 24, file.metadata, 0));
    if (writer == nullptr)
        return failed();
    (void) stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (file.audio, 0, file.audio.getNumSamples()) || ! writer->flush())
        return failed();
    // A data chunk of odd size (24-bit mono of an odd length: a 22050 Hz sweep)
    // gets a pad byte when the header is rewritten; the header itself is even.
    const auto bytesWritten = out->getPosition();
    // An odd position is rounded up by one: 1001 bytes become 1002, while 1000 stay 1000.
    // adoptStagingFile() is given the size the closed file will have.
    const auto fileBytes = bytesWritten + (bytesWritten & 1);
    // The status has to be read before the reset below, after which `out` dangles.
    if (out->getStatus().failed())
        return failed();
    writer.reset(); // rewrites the header and closes the file
    // The order matters: the file must be closed before it is adopted, and the float header is
    // completed in the adopted file. A 24-bit file skips that last step.
    return staged.adoptStagingFile (fileBytes)
        && (! file.floatingPoint
            || staged.rewriteInPlace ([] (juce::InputStream& wav, juce::OutputStream& header)
    { return FloatWavHeader::complete (wav, header); }));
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
    // The limit also keeps the int casts below in range: 600 s at 384000 Hz are 230400000 samples.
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

juce::String FileSetWriter::problemWith (const juce::File& target) const
{
    return files.problemWith (target);
}

juce::String FileSetWriter::add (const AudioFileToWrite& file)
{
    juce::String problem;
    auto* const staged = files.add (file.target, problem);
    if (staged == nullptr)
        return problem;
    // writeWav() returns a bare false; the reason was noted on the staged file and is fetched from
    // there.
    if (! writeWav (file, *staged))
        return "cannot write " + quoted (file.target) + ": " + staged->getProblem();
    return {};
}

juce::String FileSetWriter::commit()
{
    return files.commit();
}

} // namespace halvorn::cab
