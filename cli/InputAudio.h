#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The renderer's input file, opened for reading: a WAV or an AIFF file.

    The framework's readers allocate what a chunk header claims, so each file's
    chunks are walked before a reader sees it (see RiffWaveLayout; AIFF alike).
    When the file cannot be read, `problem` says why in the user's terms: the
    encoding it holds that is not read, and the ones that are.
*/
struct InputAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 framesPresent = 0; // what the file really holds, whatever its header claims
    juce::int64 framesClaimed = 0; // what its header says it holds (0: unknown)
    juce::String problem;          // empty when `reader` is set

    /** The encodings the renderer reads, for messages and the help. */
    static constexpr const char* readable = "WAV or AIFF of 8-, 16-, 24- or 32-bit integer or 32-bit float samples";

    static InputAudio open (const juce::File& input);
};
