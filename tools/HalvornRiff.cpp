// halvorn-riff: writes a short synthesised distorted-guitar riff, the dry
// input of the demo.

#include "RiffSynthesiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: halvorn-riff OUT.wav [--rate R] [--seconds S]\n"
                          "Writes a mono 24-bit distorted-guitar riff without cabinet (48000 Hz, 7 s by default).\n");
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    std::string outPath;
    double rate = 48000.0;
    double seconds = 7.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // atof gives 0 for text that is not a number, and the range check after the loop then
        // rejects it. An option without its value reaches the final usage().
        if (argument == "--rate" && i + 1 < argc)
            rate = std::atof (argv[++i]);
        else if (argument == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (argument == "-h" || argument == "--help")
            return usage(), 0;
        else if (outPath.empty() && ! argument.empty() && argument[0] != '-')
            outPath = argument;
        else
            return usage();
    }

    // The ranges are written as negated conditions so that NaN, which atof can return, fails them
    // too: each comparison with NaN is false.
    if (outPath.empty() || ! (rate >= 8000.0 && rate <= 384000.0) || ! (seconds > 0.0 && seconds <= 600.0))
        return usage();

    const auto buffer = halvorn::tools::synthesiseRiff (rate, seconds);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (outPath));
    // The result is not checked here, because a missing folder shows up below when the stream
    // fails to open.
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so without this the new WAV data would land
    // behind the old contents.
    if (file.exists())
        file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat format;
    // The unique_ptr keeps the stream until a writer exists, so it is freed on failure. Once the
    // writer is made it deletes the stream itself, hence the release() below, which prevents a
    // double delete.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream->openedOk() ? format.createWriterFor (stream.get(), rate, 1, 24, {}, 0) : nullptr);
    if (writer == nullptr)
    {
        std::fprintf (stderr, "halvorn-riff: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    (void) stream.release();  // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        std::fprintf (stderr, "halvorn-riff: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("halvorn-riff: wrote %.2f s at %g Hz to %s\n", seconds, rate, file.getFullPathName().toRawUTF8());
    return 0;
}
