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
    const auto catalogue = irLibraryCatalogue();

    for (const int rate : rates)
    {
        const auto folder = directory.getChildFile (irLibraryFolderName()).getChildFile (juce::String (rate));
        if (! folder.createDirectory())
            return { false, "cannot create " + folder.getFullPathName(), result.filesWritten, result.bytesWritten };

        for (const auto& choice : catalogue)
        {
            const auto file = folder.getChildFile (irFileName (choice));
            if (! writeIrFile (folder, choice, rate))
                return { false, "cannot write " + file.getFullPathName(), result.filesWritten, result.bytesWritten };

            ++result.filesWritten;
            result.bytesWritten += file.getSize();
        }
    }
    return result;
}

} // namespace halvorn::tools
