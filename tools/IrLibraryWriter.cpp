/*
 * Renders impulse responses and stores them as 24-bit WAV files, singly or as the whole catalogue
 * at several rates. Both public functions end in the same helper, which removes an old file, opens
 * a stream and hands it to a JUCE writer. The library run creates its folders first, then renders
 * choice by choice, and returns at the first failure with the counts reached so far.
 */
#include "IrLibraryWriter.h"

#include "IrSynthesiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace halvorn::tools
{
namespace
{
constexpr int bitsPerSample = 24;

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // FileOutputStream appends to an existing file.
    if (file.exists() && ! file.deleteFile())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat format;
    // A failed call leaves the stream with its caller, so ownership passes only after the null
    // check: releasing earlier would leak it, and not releasing would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()),
                                bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    (void) stream.release();  // the writer owns it now

    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

bool writeIrFile (const juce::File& folder, const IrChoice& choice, int rate)
{
    return writeWav (folder.getChildFile (irFileName (choice)), renderImpulseResponse (choice, rate), rate);
}

IrLibraryWriteResult writeIrLibrary (const juce::File& directory, const std::vector<int>& rates)
{
    IrLibraryWriteResult result;
    std::vector<juce::File> folders;
    for (const int rate : rates)
    {
        // Entry r here belongs to rates[r] and later to buffers[r], so the three must keep the
        // same order.
        folders.push_back (directory.getChildFile (irLibraryFolderName()).getChildFile (juce::String (rate)));
        if (! folders.back().createDirectory())
            return { false, "cannot create " + folders.back().getFullPathName(), 0, 0 };
    }

    // Each choice is modelled once and converted to every rate.
    for (const auto& choice : irLibraryCatalogue())
    {
        const auto buffers = renderImpulseResponses (choice, rates);
        for (std::size_t r = 0; r < rates.size(); ++r)
        {
            const auto file = folders[r].getChildFile (irFileName (choice));
            if (! writeWav (file, buffers[r], rates[r]))
                return { false, "cannot write " + file.getFullPathName(), result.filesWritten, result.bytesWritten };

            ++result.filesWritten;
            // writeWav has destroyed its writer by now, which completes the header and closes the
            // file, so the size is final.
            result.bytesWritten += file.getSize();
        }
    }
    return result;
}

} // namespace halvorn::tools
