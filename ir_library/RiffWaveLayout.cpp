#include "ir_library/RiffWaveLayout.h"

namespace
{
    constexpr juce::uint32 fourCC (const char (&id)[5]) noexcept
    {
        return (juce::uint32) (juce::uint8) id[0] | ((juce::uint32) (juce::uint8) id[1] << 8)
             | ((juce::uint32) (juce::uint8) id[2] << 16) | ((juce::uint32) (juce::uint8) id[3] << 24);
    }

    bool readUint32 (juce::InputStream& in, juce::uint32& value)
    {
        char bytes[4];
        if (in.read (bytes, 4) != 4)
            return false;
        value = juce::ByteOrder::littleEndianInt (bytes);
        return true;
    }
}

std::optional<RiffWaveLayout> RiffWaveLayout::inspect (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();
    juce::uint32 riff = 0, riffSize = 0, wave = 0;

    if (fileSize < 12 || ! in.setPosition (0)
        || ! readUint32 (in, riff) || ! readUint32 (in, riffSize) || ! readUint32 (in, wave))
        return std::nullopt;

    if (riff != fourCC ("RIFF") || wave != fourCC ("WAVE"))
        return std::nullopt;

    RiffWaveLayout layout;
    bool haveFormat = false, haveData = false;
    juce::int64 position = 12;

    // The framework's reader goes on past the data chunk and allocates what any
    // metadata chunk claims, so every chunk up to the end of the file is checked.
    while (position + 8 <= fileSize)
    {
        juce::uint32 id = 0, size = 0;
        if (! in.setPosition (position) || ! readUint32 (in, id) || ! readUint32 (in, size))
            return std::nullopt;

        const auto bodyStart = position + 8;
        const auto bytesLeft = fileSize - bodyStart;

        if (id == fourCC ("data"))
        {
            layout.dataOffset = bodyStart;
            layout.dataBytesClaimed = size;
            layout.dataBytesPresent = bytesLeft;
            haveData = true;

            // A data chunk cut short is the last one: what follows it is its own samples.
            if ((juce::int64) size > bytesLeft)
                break;
        }
        else if ((juce::int64) size > bytesLeft)
        {
            return std::nullopt;
        }

        if (id == fourCC ("fmt "))
        {
            // The framework reads every format chunk it meets; a second one is
            // never honest and only hides the first from this check.
            if (haveFormat || size < 16)
                return std::nullopt;

            char fmt[16];
            if (in.read (fmt, 16) != 16)
                return std::nullopt;

            layout.numChannels = juce::ByteOrder::littleEndianShort (fmt + 2);
            layout.sampleRate = (double) juce::ByteOrder::littleEndianInt (fmt + 4);
            layout.bytesPerFrame = juce::ByteOrder::littleEndianShort (fmt + 12);
            haveFormat = true;

            // The framework names channels beyond the defined speakers one by one
            // from a small enumeration; a count far past any real file overruns it.
            constexpr int maxChannelsAnyWavHolds = 32;
            if (layout.numChannels > maxChannelsAnyWavHolds)
                return std::nullopt;

            // The framework turns every bit of an extensible format's speaker mask
            // into a channel type; bits beyond the 18 defined speakers have none.
            constexpr juce::uint16 extensibleFormat = 0xfffe;
            constexpr juce::uint32 definedSpeakers = 0x3ffff;
            if ((juce::uint16) juce::ByteOrder::littleEndianShort (fmt) == extensibleFormat && size >= 24)
            {
                char extension[8];
                if (in.read (extension, 8) != 8)
                    return std::nullopt;
                if ((juce::ByteOrder::littleEndianInt (extension + 4) & ~definedSpeakers) != 0)
                    return std::nullopt;
            }
        }

        position = bodyStart + size + (size & 1); // chunks are padded to even sizes
    }

    if (! haveFormat || ! haveData)
        return std::nullopt;

    return layout;
}
