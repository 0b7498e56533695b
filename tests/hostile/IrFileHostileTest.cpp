// IR files whose chunks lie about their size, wherever the lie sits. The
// framework's WAV reader allocates what a metadata chunk claims, also for
// chunks after the audio data, so every chunk must be checked before it runs.

#include "TestSupport.h"
#include "ir_library/IrFileReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/resource.h>

namespace
{
    using Bytes = std::string;

    void put32 (Bytes& b, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back ((char) ((v >> (8 * i)) & 0xff));
    }

    void put16 (Bytes& b, int v)
    {
        b.push_back ((char) (v & 0xff));
        b.push_back ((char) ((v >> 8) & 0xff));
    }

    Bytes chunk (const char* id, const Bytes& body, juce::int64 claimedSize = -1)
    {
        Bytes b (id, 4);
        put32 (b, (juce::uint32) (claimedSize < 0 ? (juce::int64) body.size() : claimedSize));
        b += body;
        if (body.size() % 2 != 0)
            b.push_back ('\0');
        return b;
    }

    /** A mono 16-bit 48 kHz WAV of the given samples, with chunks placed after the data. */
    Bytes monoWav (const std::vector<int>& samples, const Bytes& afterData)
    {
        Bytes fmt;
        put16 (fmt, 1);      // PCM
        put16 (fmt, 1);      // channels
        put32 (fmt, 48000);
        put32 (fmt, 96000);
        put16 (fmt, 2);      // block align
        put16 (fmt, 16);
        Bytes data;
        for (auto s : samples)
            put16 (data, s);

        Bytes body ("WAVE");
        body += chunk ("fmt ", fmt) + chunk ("data", data) + afterData;
        Bytes file ("RIFF");
        put32 (file, (juce::uint32) body.size());
        return file + body;
    }

    /** Caps the process's address space while it lives, so that an allocation
        of gigabytes fails here instead of being granted lazily by the kernel. */
    class AddressSpaceCap
    {
    public:
        explicit AddressSpaceCap (rlim_t headroomBytes)
        {
            getrlimit (RLIMIT_AS, &previous);
            std::ifstream status ("/proc/self/status");
            std::string key;
            rlim_t kilobytes = 0;
            while (status >> key)
                if (key == "VmSize:" && (status >> kilobytes))
                    break;
            rlimit capped = previous;
            capped.rlim_cur = kilobytes * 1024 + headroomBytes;
            active = kilobytes > 0 && setrlimit (RLIMIT_AS, &capped) == 0;
        }

        ~AddressSpaceCap() { setrlimit (RLIMIT_AS, &previous); }

        bool isActive() const noexcept { return active; }

    private:
        rlimit previous {};
        bool active = false;
    };

    class IrFileHostile : public ::testing::Test
    {
    protected:
        ~IrFileHostile() override { folder.deleteRecursively(); }

        juce::AudioBuffer<float> read (const Bytes& bytes, std::string& printed)
        {
            file.replaceWithData (bytes.data(), bytes.size());
            TestSupport::CoutCapture capture;
            auto ir = readIRFile (file.getFullPathName());
            printed = capture.text();
            return ir;
        }

        const juce::File folder { TestSupport::createUniqueTempFolder ("halvorn-hostile-ir") };
        const juce::File file { folder.getChildFile ("ir.wav") };
    };

    struct LyingChunk
    {
        const char* id;
        juce::uint32 claimedSize;
    };

    class LyingChunkAfterData : public IrFileHostile, public ::testing::WithParamInterface<LyingChunk>
    {};
}

TEST_P (LyingChunkAfterData, IsRefusedBeforeTheReaderAllocatesForIt)
{
    const auto& c = GetParam();
    const auto bytes = monoWav ({ 1000, -500, 250 }, chunk (c.id, Bytes (12, '\0'), c.claimedSize));

    juce::AudioBuffer<float> ir;
    std::string printed;
    {
        AddressSpaceCap cap (512u << 20);
        ASSERT_TRUE (cap.isActive());
        ir = read (bytes, printed);
    }

    EXPECT_NE (printed.find ("IR could not be loaded: " + file.getFullPathName().toStdString()), std::string::npos) << printed;
    EXPECT_EQ (ir.getNumChannels(), 1);
    EXPECT_EQ (ir.getNumSamples(), 2);
    EXPECT_EQ (ir.getMagnitude (0, 2), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Chunks, LyingChunkAfterData, ::testing::Values (
    LyingChunk { "smpl", 0xfffffff0u }, LyingChunk { "bext", 0x80000000u }, LyingChunk { "cue ", 0x7ffffff0u },
    LyingChunk { "inst", 0xffffffffu }, LyingChunk { "axml", 0x40000000u }, LyingChunk { "iXML", 0x40000000u },
    LyingChunk { "LIST", 0xfffffff0u }, LyingChunk { "junk", 0xfffffff0u }),
    [] (const auto& testCase) { return (juce::String (testCase.param.id).trim() + juce::String (testCase.index)).toStdString(); });

TEST_F (IrFileHostile, HonestChunksAfterTheDataDoNotStopTheRead)
{
    Bytes smpl (36, '\0');
    const auto bytes = monoWav ({ 1000, -500, 250 }, chunk ("smpl", smpl) + chunk ("LIST", Bytes ("INFOINAM\4\0\0\0cab", 15)));

    std::string printed;
    const auto ir = read (bytes, printed);

    EXPECT_EQ (printed, "");
    ASSERT_EQ (ir.getNumSamples(), 3);
    // Normalised to a unit absolute sum of the first channel.
    EXPECT_NEAR (ir.getSample (0, 0), 1000.0f / 1750.0f, 1e-6f);
    EXPECT_NEAR (ir.getSample (0, 1), -500.0f / 1750.0f, 1e-6f);
}

TEST_F (IrFileHostile, ADataChunkCutShortIsStillTheLastChunkRead)
{
    // The data claims more than is there: whatever follows is sample data, not a chunk.
    auto bytes = monoWav ({ 1000, -500, 250, 0x6d73, 0x6c70 }, {});
    const auto dataSizeAt = bytes.find ("data") + 4;
    bytes[dataSizeAt + 1] = 0x10; // claim 4106 bytes instead of 10

    std::string printed;
    const auto ir = read (bytes, printed);

    EXPECT_EQ (printed, "");
    EXPECT_EQ (ir.getNumSamples(), 5);
}

TEST (IrFileFuzzFindings, AnExtensibleFormatClaimingThousandsOfChannelsIsRefused)
{
    // Found by the IR file fuzzer: the framework's reader names each channel of
    // such a file from an enumeration far too small for it (undefined behaviour).
    const juce::File fixture (HALVORN_HOSTILE_FIXTURES "/extensible-with-17668-channels.wav");
    ASSERT_TRUE (fixture.existsAsFile());
    TestSupport::CoutCapture out;
    const auto ir = readIRFile (fixture.getFullPathName());
    EXPECT_EQ (ir.getNumChannels(), 1);
    EXPECT_EQ (ir.getNumSamples(), 2);
    EXPECT_NE (out.text().find ("IR could not be loaded"), std::string::npos);
}
