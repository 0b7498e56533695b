/*
 * Gives the fuzz harnesses small test files and cuts raw input into words. The scratch folder and
 * the tiny library are function statics, built on first use and reused by later calls. The library
 * sits inside the scratch folder and is deleted with it at exit. The initialiser at the end is
 * called by libFuzzer before the first input.
 */
#include "fuzz/FuzzSupport.h"

#include "tests/tools/ReachableIrNames.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace FuzzSupport
{
    namespace
    {
        struct ScratchFolder
        {
            ScratchFolder()
            {
                folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("halvorn-fuzz", "", false);
                folder.createDirectory();
            }

            ~ScratchFolder() { folder.deleteRecursively(); }

            juce::File folder;
        };
    }

    const juce::File& scratchFolder()
    {
        static const ScratchFolder scratch;
        return scratch.folder;
    }

    void writeTestWav (const juce::File& file, int channels, double sampleRate, int frames, int bitsPerSample)
    {
        juce::AudioBuffer<float> signal (channels, frames);
        // The samples start at 0.5 in channel 0 and never exceed that size, so nothing clips.
        // Adding the channel number to the phase makes the channels differ.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                signal.setSample (ch, i, 0.5f * std::exp (-0.05f * (float) i) * std::cos (0.3f * (float) (i + ch)));

        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return;

        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));
        // On failure the stream still belongs to the unique_ptr, which deletes it; only a writer
        // that was created takes it over, hence the release below.
        if (writer == nullptr)
            return;

        (void) stream.release();
        writer->writeFromAudioSampleBuffer (signal, 0, frames);
    }

    const juce::File& tinyIrLibraryRoot()
    {
        static const juce::File root = []
        {
            const auto folder = scratchFolder().getChildFile ("ir-root");
            // Counts on across the rates. File 0 is mono with 32 frames, file 1 stereo with 48,
            // file 4 mono with 96 and file 5 stereo with 32; the pattern repeats after ten files.
            int n = 0;
            for (const auto* rate : { "44100", "48000", "96000" })
            {
                const auto rateFolder = folder.getChildFile ("IRs_Halvorn").getChildFile (rate);
                rateFolder.createDirectory();
                for (const auto& name : ReachableIrNames::all())
                {
                    // Mono and stereo, a few lengths: the mixer sees unequal IRs.
                    writeTestWav (rateFolder.getChildFile (name), 1 + (n % 2), std::atof (rate), 32 + 16 * (n % 5), 16);
                    ++n;
                }
            }
            return folder;
        }();
        return root;
    }

    juce::StringArray splitWords (const std::uint8_t* data, std::size_t size, int maxWords)
    {
        juce::StringArray words;
        std::size_t start = 0;

        // Runs one step past the data so that the last word is closed without a delimiter; size is
        // tested first, so data[size] is never read. "a", two newlines and "b" give "a", an empty
        // word and "b". Bytes after the last allowed word are ignored, even if they are not valid
        // UTF-8.
        for (std::size_t i = 0; i <= size && words.size() < maxWords; ++i)
        {
            if (i == size || data[i] == 0 || data[i] == '\n')
            {
                const auto* word = reinterpret_cast<const char*> (data + start);
                const auto length = (int) (i - start);

                // Held to the rule of the renderer's main(): only valid UTF-8 becomes a string.
                if (! juce::CharPointer_UTF8::isValidString (word, length))
                    return {};

                words.add (juce::String::fromUTF8 (word, length));
                start = i + 1;
            }
        }

        return words;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // With badbit set, every insertion into std::cout fails and prints nothing. Only the
    // variable's presence counts, so even an empty value keeps the output.
    if (std::getenv ("HALVORN_FUZZ_VERBOSE") == nullptr)
        std::cout.setstate (std::ios::badbit);

    return 0;
}
