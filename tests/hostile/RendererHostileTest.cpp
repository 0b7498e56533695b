// The renderer against hostile input and failing writes. A write that fails
// part-way, as on a full disk, must leave the old output as it was and no
// temporary file beside it. The write is made to fail with a file-size limit on
// the renderer's process (root ignores permissions, a size limit it cannot),
// and by naming a folder as the target.

#include "cli/RenderSession.h"
#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ProcessorTestSupport;

namespace
{
    std::string shellQuoted (const std::string& s)
    {
        std::string q = "'";
        for (auto c : s)
            q += c == '\'' ? std::string ("'\\''") : std::string (1, c);
        return q + "'";
    }

    std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }

    struct Outcome
    {
        int exitCode;
        std::string err;
    };

    class RenderWriteFailure : public ::testing::Test
    {
    protected:
        RenderWriteFailure()
            : work (TestSupport::createUniqueTempFolder ("halvorn-write-failure"))
        {
            outDir.createDirectory();
            library.write (mic1DefaultFile, decayingIR (1, 64, 1));
            library.write (mic2DefaultFile, decayingIR (1, 64, 2));
            library.write (roomDefaultFile, decayingIR (2, 64, 3));
            // Two seconds of stereo: 768 kB of float output, far over the limits used below.
            TestSupport::writeWav (input, TestSupport::noiseBuffer (2, 96000, 5, 0.1f), 48000.0, 16);
        }

        ~RenderWriteFailure() override { work.deleteRecursively(); }

        /** Runs the renderer with at most `maxFileKilobytes` per written file (0: no limit).
            Arguments are passed as raw bytes, so they need not be valid UTF-8. */
        Outcome render (const std::vector<std::string>& args, int maxFileKilobytes) const
        {
            // At most 1 GB of address space: an allocation a hostile header asks for
            // fails at once. AddressSanitizer reserves terabytes of shadow address
            // space, so under it the limit is left out (its allocator fails big requests itself).
#if defined(__SANITIZE_ADDRESS__)
            std::string command;
#else
            std::string command = "ulimit -v 1048576; ";
#endif
            if (maxFileKilobytes > 0)
                command += "trap '' XFSZ; ulimit -f " + std::to_string (maxFileKilobytes) + "; ";
            command += "exec " + shellQuoted (HALVORN_RENDER_EXE) + " --ir-root " + shellQuoted (path (library.getRoot()));
            for (const auto& a : args)
                command += " " + shellQuoted (a);
            const auto errFile = work.getChildFile ("stderr.txt");
            command += " >/dev/null 2>" + shellQuoted (path (errFile));

            const auto status = std::system (("bash -c " + shellQuoted (command)).c_str());
            Outcome o { WIFEXITED (status) ? WEXITSTATUS (status) : -1, errFile.loadFileAsString().toStdString() };
            errFile.deleteFile();
            return o;
        }

        juce::StringArray filesInOutDir() const
        {
            juce::StringArray names;
            for (const auto& f : outDir.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }

        juce::File work;
        juce::File outDir { work.getChildFile ("out") };
        juce::File input { work.getChildFile ("in.wav") };
        TestIrLibrary library;
    };
}

TEST_F (RenderWriteFailure, RendersUnderTheLimitUsedBelowWhenItIsGenerous)
{
    const auto output = outDir.getChildFile ("take.wav");
    const auto o = render ({ path (input), path (output) }, 4096);
    EXPECT_EQ (o.exitCode, 0) << o.err;
    EXPECT_GT (output.getSize(), 700000);
}

TEST_F (RenderWriteFailure, AudioWriteFailingPartWayLeavesTheOldOutputAndNoTemporaryFile)
{
    const auto output = outDir.getChildFile ("take.wav");
    output.replaceWithText ("an earlier render");

    const auto o = render ({ path (input), path (output) }, 64);

    EXPECT_NE (o.exitCode, 0);
    // The system's reason for the failed write (EFBIG), not a guess.
    EXPECT_NE (o.err.find ("cannot write output file '" + path (output) + "': File too large"), std::string::npos) << o.err;
    EXPECT_EQ (output.loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInOutDir(), juce::StringArray ("take.wav"));
}

TEST_F (RenderWriteFailure, StateWriteFailingPartWayLeavesTheOldStateAndNoTemporaryFile)
{
    const auto state = outDir.getChildFile ("saved.state");
    state.replaceWithText ("an earlier state");

    // One kilobyte: less than a saved state.
    const auto o = render ({ "--write-state", path (state) }, 1);

    EXPECT_NE (o.exitCode, 0);
    EXPECT_NE (o.err.find ("cannot write state file '" + path (state) + "': File too large"), std::string::npos) << o.err;
    EXPECT_EQ (state.loadFileAsString(), "an earlier state");
    EXPECT_EQ (filesInOutDir(), juce::StringArray ("saved.state"));
}

TEST_F (RenderWriteFailure, AFolderAsTargetIsAnErrorAndLeavesTheFolderAlone)
{
    const auto folder = outDir.getChildFile ("folder");
    folder.createDirectory();
    folder.getChildFile ("inside.txt").replaceWithText ("kept");

    for (const auto& args : { std::vector<std::string> { path (input), path (folder) },
                              std::vector<std::string> { "--write-state", path (folder) } })
    {
        const auto o = render (args, 0);
        EXPECT_NE (o.exitCode, 0) << args.front();
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getChildFile ("inside.txt").loadFileAsString(), "kept");
        EXPECT_EQ (filesInOutDir(), juce::StringArray ("folder")) << "no temporary file is left";
    }
}

TEST_F (RenderWriteFailure, AFullDiskAtAnyPointNearTheEndLeavesACompleteFileOrTheOldOne)
{
    // The last samples and the header are written when the file is closed; a
    // limit just under the final size makes exactly that last write fail.
    const auto output = outDir.getChildFile ("take.wav");
    const auto reference = outDir.getChildFile ("reference.wav");
    ASSERT_EQ (render ({ path (input), path (reference) }, 0).exitCode, 0);
    const auto fullSize = reference.getSize();
    juce::MemoryBlock expected;
    reference.loadFileAsData (expected);
    reference.deleteFile();

    for (auto kilobytes = (int) (fullSize / 1024) - 20; kilobytes <= (int) (fullSize / 1024) + 1; ++kilobytes)
    {
        output.replaceWithText ("an earlier render");
        const auto o = render ({ path (input), path (output) }, kilobytes);
        juce::MemoryBlock now;
        output.loadFileAsData (now);

        if (o.exitCode == 0)
            EXPECT_EQ (now, expected) << "limit " << kilobytes << " kB: a success must be the whole file";
        else
            EXPECT_EQ (output.loadFileAsString(), "an earlier render") << "limit " << kilobytes << " kB";
        EXPECT_EQ (filesInOutDir(), juce::StringArray ("take.wav")) << "limit " << kilobytes << " kB";
    }
}

TEST_F (RenderWriteFailure, AFailingStateWriteLeavesTheRenderedOutputUntouchedToo)
{
    // Two targets: the state cannot be written, so neither target may change.
    const auto output = outDir.getChildFile ("take.wav");
    output.replaceWithText ("an earlier render");
    const auto folder = outDir.getChildFile ("folder");
    folder.getChildFile ("inside.txt").create();

    const auto o = render ({ "--write-state", path (folder), path (input), path (output) }, 0);

    EXPECT_NE (o.exitCode, 0);
    EXPECT_EQ (output.loadFileAsString(), "an earlier render");
    EXPECT_EQ (filesInOutDir(), juce::StringArray ({ "folder", "take.wav" }));
}

TEST_F (RenderWriteFailure, AnArgumentThatIsNotUtf8IsRefusedWithOneLine)
{
    // Bytes that the framework's strings would walk past the end of the text:
    // lead bytes without their continuation bytes, and bytes that lead nothing.
    for (const std::string bad : { "--set\xff", "ba\xff\xff\xff\xff=1", "x\xf0\x9f", "in\xe2\x82", "\x80\x80" })
    {
        const auto o = render ({ "--set", bad, path (input), path (outDir.getChildFile ("x.wav")) }, 0);
        EXPECT_EQ (o.exitCode, 2);
        EXPECT_NE (o.err.find ("is not valid UTF-8"), std::string::npos) << o.err;
        EXPECT_EQ (std::count (o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

TEST_F (RenderWriteFailure, AnInputWavWithALyingChunkIsRefusedBeforeItIsRead)
{
    // A valid WAV followed by a metadata chunk that claims four gigabytes.
    juce::MemoryBlock bytes;
    input.loadFileAsData (bytes);
    const char smpl[] = { 's', 'm', 'p', 'l', '\xf0', '\xff', '\xff', '\xff', 0, 0, 0, 0 };
    bytes.append (smpl, sizeof smpl);
    const auto hostile = work.getChildFile ("hostile.wav");
    hostile.replaceWithData (bytes.getData(), bytes.getSize());
    const auto output = outDir.getChildFile ("x.wav");

    // Under a 1 GB address-space cap an allocation of 4 GB cannot be granted lazily.
    const auto o = render ({ path (hostile), path (output) }, 0);
    EXPECT_EQ (o.exitCode, 1);
    EXPECT_NE (o.err.find ("not a readable WAV file"), std::string::npos) << o.err;
    EXPECT_FALSE (output.exists());
}

TEST_F (RenderWriteFailure, AnInputAiffWithALyingChunkIsRefusedBeforeItIsRead)
{
    // A valid AIFF followed by an instrument chunk that claims two gigabytes,
    // which the framework's reader would allocate whole.
    const auto aiff = work.getChildFile ("hostile.aiff");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (
            aiff.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (TestSupport::noiseBuffer (1, 100, 5, 0.1f), 0, 100);
    }
    juce::MemoryBlock bytes;
    aiff.loadFileAsData (bytes);
    const char inst[] = { 'I', 'N', 'S', 'T', '\x7f', '\xff', '\xff', '\xf0', 0, 0, 0, 0 };
    bytes.append (inst, sizeof inst);
    aiff.replaceWithData (bytes.getData(), bytes.getSize());
    const auto output = outDir.getChildFile ("x.wav");

    const auto o = render ({ path (aiff), path (output) }, 0);
    EXPECT_EQ (o.exitCode, 1);
    EXPECT_NE (o.err.find ("not an AIFF file it reads: damaged, or compressed"), std::string::npos) << o.err;
    EXPECT_FALSE (output.exists());
}

TEST_F (RenderWriteFailure, AFolderWithoutWritePermissionIsNamedWithTheSystemsReason)
{
    // Root ignores permissions: the renderer then runs as nobody.
    const std::string prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (geteuid() == 0 && std::system ("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        GTEST_SKIP() << "cannot run as another user here";
    for (const auto& f : { work, outDir, library.getRoot() })
        chmod (path (f).c_str(), 0755);
    chmod (path (input).c_str(), 0644);
    const auto locked = outDir.getChildFile ("locked");
    locked.createDirectory();
    chmod (path (locked).c_str(), 0555);

    const auto output = locked.getChildFile ("take.wav");
    const auto command = prefix + shellQuoted (HALVORN_RENDER_EXE) + " --ir-root " + shellQuoted (path (library.getRoot())) + " "
                       + shellQuoted (path (input)) + " " + shellQuoted (path (output)) + " 2>&1 >/dev/null";
    std::string err;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets (buffer, sizeof buffer, pipe) != nullptr)
            err += buffer;
        EXPECT_EQ (WEXITSTATUS (pclose (pipe)), 1) << err;
    }
    EXPECT_NE (err.find ("cannot write output file '" + path (output) + "': Permission denied"), std::string::npos) << err;
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RenderWriteFailure, AnInputCutShortIsRenderedAsFarAsItGoesNotAsFarAsItClaims)
{
    // The data chunk claims about 1.5 GB; 0.1 s of audio is there.
    TestSupport::writeWav (input, TestSupport::noiseBuffer (2, 4800, 9, 0.1f), 48000.0, 16);
    juce::MemoryBlock bytes;
    input.loadFileAsData (bytes);
    auto* raw = static_cast<char*> (bytes.getData());
    const auto dataAt = std::search (raw, raw + bytes.getSize(), "data", "data" + 4) - raw;
    ASSERT_LT (dataAt, (long) bytes.getSize());
    std::memset (raw + dataAt + 4, 0x5b, 4);
    input.replaceWithData (bytes.getData(), bytes.getSize());
    const auto output = outDir.getChildFile ("x.wav");

    const auto o = render ({ path (input), path (output) }, 0);

    ASSERT_EQ (o.exitCode, 0) << o.err;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4800);
}

// A copy that stopped part-way: the header promises 7 s, 1000 bytes of audio
// are there. What is there is rendered, and the user is told how much that is.
TEST_F (RenderWriteFailure, AnInputShorterThanItsHeaderSaysIsRenderedWithAWarning)
{
    TestSupport::writeWav (input, TestSupport::noiseBuffer (1, 7 * 48000, 3, 0.1f), 48000.0, 16);
    juce::MemoryBlock bytes;
    input.loadFileAsData (bytes);
    const auto* raw = static_cast<const char*> (bytes.getData());
    const auto dataAt = std::search (raw, raw + bytes.getSize(), "data", "data" + 4) - raw;
    ASSERT_LT (dataAt, (long) bytes.getSize());
    input.replaceWithData (raw, (size_t) dataAt + 8 + 1000);
    const auto output = outDir.getChildFile ("x.wav");

    const auto o = render ({ path (input), path (output) }, 0);

    ASSERT_EQ (o.exitCode, 0) << o.err;
    EXPECT_NE (o.err.find ("is shorter than its header says: it holds 500 of 336000 frames (0.010 s of 7.000 s)"),
               std::string::npos)
        << o.err;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 500);
}

TEST_F (RenderWriteFailure, AStateFileWhoseTextIsNotUtf8IsRefusedBeforeTheParserSeesIt)
{
    // Found by the command-line fuzzer: the framework's XML parser walks past
    // the end of such text, so the renderer checks a state file the way the
    // processor's restore does.
    std::string bytes = "VC2!";
    const juce::uint32 length = 600;
    bytes.append (reinterpret_cast<const char*> (&length), 4);
    bytes += "<Root>--s";
    bytes.append (600, '\xff');
    const auto state = outDir.getChildFile ("bad.state");
    ASSERT_TRUE (state.replaceWithData (bytes.data(), bytes.size()));
    const auto written = outDir.getChildFile ("out.state");

    const auto o = render ({ "--state", path (state), "--write-state", path (written) }, 0);

    EXPECT_NE (o.exitCode, 0);
    EXPECT_NE (o.err.find ("not a valid state file"), std::string::npos) << o.err;
    EXPECT_FALSE (written.exists());
}

TEST_F (RenderWriteFailure, AnInputAtAnAbsurdSampleRateIsRefused)
{
    // Found by the command-line fuzzer: the output is written at the input's
    // rate, and the WAV writer overflows describing a rate of billions.
    TestSupport::writeWav (input, TestSupport::noiseBuffer (1, 100, 3, 0.1f), 48000.0, 16);
    juce::MemoryBlock bytes;
    input.loadFileAsData (bytes);
    auto* raw = static_cast<char*> (bytes.getData());
    const auto fmtAt = std::search (raw, raw + bytes.getSize(), "fmt ", "fmt " + 4) - raw;
    ASSERT_LT (fmtAt, (long) bytes.getSize());
    const juce::uint32 rate = 600000000u;
    std::memcpy (raw + fmtAt + 12, &rate, 4);
    input.replaceWithData (bytes.getData(), bytes.getSize());
    const auto output = outDir.getChildFile ("x.wav");

    const auto o = render ({ path (input), path (output) }, 0);

    EXPECT_NE (o.exitCode, 0);
    EXPECT_NE (o.err.find ("unsupported sample rate"), std::string::npos) << o.err;
    EXPECT_FALSE (output.exists());
}

TEST_F (RenderWriteFailure, AFailedSessionLeavesNoTemporaryEvenBeforeItIsDestroyed)
{
    // Found by the command-line fuzzer: the output's temporary file lived as
    // long as the session object after a later stage had failed.
    TestSupport::writeWav (input, TestSupport::noiseBuffer (1, 100, 5, 0.1f), 48000.0, 16);
    RenderOptions options;
    options.inputFile = input;
    options.outputFile = outDir.getChildFile ("x.wav");
    options.writeStateFile = outDir; // a folder: refused after the output's temporary exists
    options.irRoot = library.getRoot();

    RenderSession session (options);
    std::ostringstream quiet;
    EXPECT_TRUE (session.run (quiet, quiet, false).failed());

    for (const auto& f : outDir.findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFullPathName();
}
