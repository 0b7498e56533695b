#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a RIFF/WAVE file's chunk list says, checked against the file's real size.

    The framework's WAV reader trusts chunk sizes and may allocate whatever a
    header claims; walking the chunks first lets a damaged or hostile file be
    refused before the reader sees it.
*/
struct RiffWaveLayout
{
    int numChannels = 0;
    double sampleRate = 0.0;
    int bytesPerFrame = 0;
    juce::int64 dataOffset = 0;
    juce::int64 dataBytesClaimed = 0;
    juce::int64 dataBytesPresent = 0; // what the file really holds after dataOffset

    juce::int64 framesPresent() const noexcept
    {
        return bytesPerFrame > 0 ? juce::jmin (dataBytesClaimed, dataBytesPresent) / bytesPerFrame : 0;
    }

    /** Parses the chunk list. Gives nothing when the file is not RIFF/WAVE, lacks
        a format or data chunk, or a chunk other than the data chunk claims more
        bytes than the file holds. A data chunk cut short is accepted: the frames
        that are there can still be read. */
    static std::optional<RiffWaveLayout> inspect (juce::InputStream& stream);
};
