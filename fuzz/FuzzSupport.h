#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** What the harnesses share: a scratch folder for the process, and quiet.

    The processor and the IR reader print diagnostic lines on standard output;
    at tens of thousands of runs a second that is only noise, so standard
    output is muted unless HALVORN_FUZZ_VERBOSE is set (useful when replaying
    one input). libFuzzer's own report goes to standard error and stays.
*/
namespace FuzzSupport
{
    /** A folder made once per process and deleted at exit. */
    const juce::File& scratchFolder();

    /** A folder holding "IRs_Halvorn/<rate>/" with a tiny IR under every name the
        editor can reach, made once per process (short files keep runs fast). */
    const juce::File& tinyIrLibraryRoot();

    /** Writes a WAV of `frames` frames of a decaying test signal. */
    void writeTestWav (const juce::File& file, int channels, double sampleRate, int frames, int bitsPerSample);

    /** Cuts the input into words at zero bytes and newlines, at most maxWords.
        Nothing when a word is not valid UTF-8: the renderer refuses such an
        argument before it becomes a string. */
    juce::StringArray splitWords (const std::uint8_t* data, std::size_t size, int maxWords);
}
