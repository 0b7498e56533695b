/*
 * Opens an audio file by its content: the first twelve bytes choose the WAV or the AIFF path, and
 * the chunks are walked on the bare stream before a format reader is created. The walks also yield
 * how much sound is present, so a caller can compare it with what the header claims. A failure
 * leaves the reader null and puts a message in the problem text. The helpers share one stream and
 * move its position, so it is set back to the start before a reader takes it over.
 */
#include "cli/InputAudio.h"

#include "file_io/FileKind.h"
#include "ir_library/RiffWaveLayout.h"

#include <cstring>
#include <optional>

namespace
{
    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    // Compares bytes 0 to 3 with `first` and, unless `third` is null, bytes 8 to 11 with `third`;
    // the size field between them is ignored. A file shorter than 12 bytes never matches.
    bool startsWith (juce::InputStream& in, const char* first, const char* third)
    {
        char head[12] {};
        const bool ok = in.setPosition (0) && in.read (head, 12) == 12 && std::memcmp (head, first, 4) == 0
                     && (third == nullptr || std::memcmp (head + 8, third, 4) == 0);
        // Rewinds on a mismatch too, so the next test or walk starts from byte 0.
        in.setPosition (0);
        return ok;
    }

    /** What a WAV file's format chunk says its samples are, when it is an
        encoding the framework's reader does not read; empty otherwise. */
    juce::String unreadWavEncoding (juce::InputStream& in)
    {
        const auto fileSize = in.getTotalLength();
        // Chunks begin after the 12-byte RIFF header.
        juce::int64 position = 12;
        while (position + 8 <= fileSize && in.setPosition (position))
        {
            char header[8];
            if (in.read (header, 8) != 8)
                break;
            // Widened from unsigned 32 bits, so a huge size cannot turn negative and the walk
            // moves forward by at least 8 bytes a turn.
            const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
            if (std::memcmp (header, "fmt ", 4) == 0)
            {
                char fmt[26] {};
                const auto got = in.read (fmt, (int) juce::jmin ((juce::int64) 26, size));
                // The sample width lies in bytes 14 and 15, so a shorter chunk cannot be judged; a
                // failed read ends here too.
                if (got < 16)
                    return "a damaged format chunk";

                auto tag = juce::ByteOrder::littleEndianShort (fmt);
                const auto bits = juce::ByteOrder::littleEndianShort (fmt + 14);
                if (tag == 0xfffe && got >= 26) // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the tag
                    tag = juce::ByteOrder::littleEndianShort (fmt + 24);

                switch (tag)
                {
                    // An empty string means the encoding is no obstacle: 24-bit integer passes,
                    // while 64-bit float yields "64-bit float samples".
                    case 1:    return bits > 32 ? juce::String (bits) + "-bit integer samples" : juce::String();
                    case 3:    return bits != 32 ? juce::String (bits) + "-bit float samples" : juce::String();
                    case 2:    return "Microsoft ADPCM samples";
                    case 0x11: return "IMA ADPCM samples";
                    case 6:    return "A-law samples";
                    case 7:    return "mu-law samples";
                    case 0x55: return "MP3 data";
                    default:   return "samples of encoding 0x" + juce::String::toHexString ((int) tag);
                }
            }
            // Chunk bodies are padded to an even length: one of 5 bytes at position 12 puts the
            // next header at 12 + 8 + 5 + 1 = 26.
            position += 8 + size + (size & 1);
        }
        return {};
    }

    /** The bytes of sound data an AIFF file really holds, when every chunk lies
        inside the file (the sound data excepted, which may be cut short) and
        the two it needs are there. */
    std::optional<juce::int64> aiffSoundBytes (juce::InputStream& in)
    {
        const auto fileSize = in.getTotalLength();
        bool haveCommon = false, haveSound = false;
        juce::int64 soundBytes = 0;
        juce::int64 position = 12;
        while (position + 8 <= fileSize)
        {
            char header[8];
            if (! in.setPosition (position) || in.read (header, 8) != 8)
                return std::nullopt;
            const auto size = (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);
            const auto bytesLeft = fileSize - position - 8;
            if (std::memcmp (header, "SSND", 4) == 0)
            {
                // Its body begins with an offset and a block size.
                haveSound = true;
                // The claimed size includes the 8 bytes of offset and block size. With 1008
                // claimed but 508 left in the file, 500 bytes of sound remain; a chunk below 8
                // bytes counts as 0.
                soundBytes = juce::jmax ((juce::int64) 0, juce::jmin (size, bytesLeft) - 8);
                if (size > bytesLeft)
                    break;
            }
            else if (size > bytesLeft)
            {
                return std::nullopt;
            }
            haveCommon = haveCommon || std::memcmp (header, "COMM", 4) == 0;
            position += 8 + size + (size & 1);
        }
        if (! haveCommon || ! haveSound || ! in.setPosition (0))
            return std::nullopt;
        return soundBytes;
    }
}

InputAudio InputAudio::open (const juce::File& input)
{
    InputAudio result;
    const auto cannot = "cannot read " + quoted (input) + ": ";

    if (! input.existsAsFile())
    {
        result.problem = "input file not found: " + quoted (input);
        return result;
    }

    // The input is read twice (a render whose blocks were muted is measured
    // again), and a reader seeks; a pipe allows neither.
    if (const auto kind = kindOf (input); kind != FileKind::regular)
    {
        result.problem = cannot + "it is a pipe or a device; the input must be a file (save what the pipe gives to a file first)";
        return result;
    }

    auto stream = input.createInputStream();
    if (stream == nullptr)
    {
        result.problem = cannot + lastSystemError();
        return result;
    }

    if (startsWith (*stream, "RIFF", "WAVE"))
    {
        const auto layout = RiffWaveLayout::inspect (*stream);
        if (const auto encoding = unreadWavEncoding (*stream); encoding.isNotEmpty())
        {
            result.problem = cannot + "it is a WAV file of " + encoding + ", which is not read (it reads " + readable + ")";
            return result;
        }
        if (layout.has_value() && stream->setPosition (0))
        {
            // The reader takes ownership of the stream, and `true` has the stream deleted if no
            // reader can be made. `stream` is null from here on, so all walks must come before.
            result.reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
            result.framesPresent = layout->framesPresent();
            // Writers that stream to a pipe cannot know the length and claim
            // all they could ever write (0x7ffff000 and up): no promise broken.
            constexpr juce::int64 unknownLength = 0x7ffff000;
            if (layout->bytesPerFrame > 0 && layout->dataBytesClaimed < unknownLength)
                result.framesClaimed = layout->dataBytesClaimed / layout->bytesPerFrame;
        }
    }
    else if (startsWith (*stream, "FORM", "AIFF") || startsWith (*stream, "FORM", "AIFC"))
    {
        if (const auto soundBytes = aiffSoundBytes (*stream))
        {
            result.reader.reset (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
            if (result.reader != nullptr && result.reader->bitsPerSample >= 8)
            {
                // For 16-bit stereo this is 4 bytes, so 500 bytes of sound make 125 frames
                // present, whatever larger count the header gives.
                const auto bytesPerFrame = (juce::int64) result.reader->numChannels * (result.reader->bitsPerSample / 8);
                result.framesClaimed = result.reader->lengthInSamples;
                result.framesPresent = juce::jmin (result.framesClaimed, *soundBytes / juce::jmax ((juce::int64) 1, bytesPerFrame));
            }
        }
        if (result.reader == nullptr)
        {
            result.problem = cannot + "not an AIFF file it reads: damaged, or compressed (it reads " + readable + ")";
            return result;
        }
    }

    // Also reached with a null reader by files that are neither RIFF nor FORM, and by a WAV whose
    // layout could not be established.
    if (result.reader == nullptr || result.reader->sampleRate <= 0.0 || result.reader->numChannels < 1)
    {
        result.reader.reset();
        result.problem = "not a readable WAV file: " + quoted (input) + " (the renderer reads " + readable + ")";
    }
    return result;
}
