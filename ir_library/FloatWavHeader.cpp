/*
 * Both forms of complete send the input through readHeader, which compares the first 96 bytes with
 * the expected layout, walks the later chunks for the audio's size and builds the replacement for
 * bytes 12 to 95 in memory. Only when that returns Reading::rewrite is anything written, in one
 * block at offset 12, so the RIFF size and the audio stay as they were. A file already completed
 * has a JUNK size of 38 instead of 52, so a second run finds it foreign and returns false.
 */
#include "ir_library/FloatWavHeader.h"

#include <cstring>
#include <optional>

namespace
{
    // The writer's layout: RIFF size WAVE, JUNK (52 bytes), fmt (16 bytes).
    constexpr int junkAt = 12, junkSize = 52, formatAt = junkAt + 8 + junkSize, formatSize = 16;
    constexpr int headerBytes = formatAt + 8 + formatSize;
    // Ours: JUNK (38 bytes), fmt (18 bytes, cbSize 0), fact (4 bytes): the same 96 bytes.
    constexpr int newJunkSize = junkSize - 2 - 12, newFormatAt = junkAt + 8 + newJunkSize, newFormatSize = 18;
    // With these sizes the format chunk starts at 58 and fact at 84; its 8-byte head and 4-byte
    // count end at 96, where the following chunk begins.
    constexpr int factAt = newFormatAt + 8 + newFormatSize;
    static_assert (factAt + 12 == headerBytes);

    constexpr juce::uint16 ieeeFloat = 3;

    bool is (const juce::uint8* at, const char* name) { return std::memcmp (at, name, 4) == 0; }
    juce::uint32 readLE32 (const juce::uint8* at) { return juce::ByteOrder::littleEndianInt (at); }
    void writeLE32 (juce::uint8* at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (juce::uint8) (value >> (8 * i));
    }

    /** The data chunk's size, found by walking the chunks after the format chunk. */
    std::optional<juce::uint32> dataSize (juce::InputStream& in)
    {
        juce::int64 position = headerBytes;
        // The cap of 64 chunks bounds the walk on a damaged file, where chunks of size 0 would
        // advance only 8 bytes at a time.
        for (int chunks = 0; chunks < 64 && position + 8 <= in.getTotalLength(); ++chunks)
        {
            juce::uint8 head[8];
            if (! in.setPosition (position) || in.read (head, 8) != 8)
                return std::nullopt;
            const auto size = readLE32 (head + 4);
            if (is (head, "data"))
                return size;
            // RIFF pads odd chunks to an even length, so a size of 5 advances 8 + 5 + 1 = 14
            // bytes. The 64-bit sum keeps a huge size from wrapping backwards.
            position += 8 + (juce::int64) size + (size & 1);
        }
        return std::nullopt;
    }

    constexpr int rewrittenBytes = headerBytes - junkAt;

    enum class Reading
    {
        rewrite,   // the writer's float layout: `rewritten` goes at junkAt
        needsNone, // integer PCM
        foreign    // not the writer's layout
    };

    /** Reads the header from the start of `in` and makes the bytes that complete it. */
    Reading readHeader (juce::InputStream& in, juce::uint8 (&rewritten)[rewrittenBytes])
    {
        juce::uint8 header[headerBytes];
        if (! in.setPosition (0) || in.read (header, headerBytes) != headerBytes)
            return Reading::foreign;
        if (! is (header, "RIFF") || ! is (header + 8, "WAVE") || ! is (header + junkAt, "JUNK")
            || readLE32 (header + junkAt + 4) != junkSize || ! is (header + formatAt, "fmt ")
            || readLE32 (header + formatAt + 4) != formatSize)
            return Reading::foreign;
        if (juce::ByteOrder::littleEndianShort (header + formatAt + 8) != ieeeFloat)
            return Reading::needsNone;
        const auto bytesOfAudio = dataSize (in);

        const auto blockAlign = juce::ByteOrder::littleEndianShort (header + formatAt + 8 + 12);
        // A blockAlign of 0 has to be turned away here because it is the divisor of the frame
        // count below.
        if (! bytesOfAudio.has_value() || blockAlign == 0)
            return Reading::foreign;

        juce::uint8 format[formatSize];
        std::memcpy (format, header + formatAt + 8, formatSize);

        // These zeros remain as the JUNK payload and as the two cbSize bytes behind the 16 copied
        // format bytes.
        std::memset (rewritten, 0, sizeof (rewritten));
        const auto out = [&rewritten] (int fileOffset)
        { return rewritten + (fileOffset - junkAt); };
        std::memcpy (out (junkAt), "JUNK", 4);
        writeLE32 (out (junkAt + 4), newJunkSize);
        std::memcpy (out (newFormatAt), "fmt ", 4);
        writeLE32 (out (newFormatAt + 4), newFormatSize);
        std::memcpy (out (newFormatAt + 8), format, formatSize); // cbSize 0 follows
        std::memcpy (out (factAt), "fact", 4);
        writeLE32 (out (factAt + 4), 4);
        // The fact chunk counts frames, not bytes: 48000 bytes at a blockAlign of 8 give 6000.
        writeLE32 (out (factAt + 8), *bytesOfAudio / blockAlign);
        return Reading::rewrite;
    }
}

namespace FloatWavHeader
{
    bool complete (const juce::File& file)
    {
        juce::uint8 rewritten[rewrittenBytes];
        {
            // The inner scope closes this stream before the same file is opened for writing.
            juce::FileInputStream in (file);
            if (! in.openedOk())
                return false;
            if (const auto reading = readHeader (in, rewritten); reading != Reading::rewrite)
                return reading == Reading::needsNone;
        }

        // An existing file is opened without being truncated and positioned at its end, hence the
        // seek back to junkAt.
        juce::FileOutputStream stream (file);
        if (! stream.openedOk() || ! stream.setPosition (junkAt))
            return false;
        // The stream buffers, so a failed disk write may show only in the status after the flush.
        return stream.write (rewritten, sizeof (rewritten)) && (stream.flush(), stream.getStatus().wasOk());
    }

    bool complete (juce::InputStream& in, juce::OutputStream& out)
    {
        juce::uint8 rewritten[rewrittenBytes];
        if (const auto reading = readHeader (in, rewritten); reading != Reading::rewrite)
            return reading == Reading::needsNone;
        return out.setPosition (junkAt) && out.write (rewritten, sizeof (rewritten));
    }
}
