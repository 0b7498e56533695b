#include "cli/RendererFixture.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace RendererTesting;

namespace
{
    mode_t typeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
    }

    /** Everything written into a pipe while it is held open here, so that
        a writer never blocks and a renderer that never opens it cannot hang
        the test. */
    class PipeReader
    {
    public:
        explicit PipeReader (const juce::File& fifo)
            : fd (::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC)),
              thread ([this]
        { readUntilStopped(); })
        {
        }

        ~PipeReader()
        {
            stop();
            if (fd >= 0)
                ::close (fd);
        }

        bool isOpen() const { return fd >= 0; }

        /** What arrived, once the writer has finished. */
        std::string stop()
        {
            stopping = true;
            if (thread.joinable())
                thread.join();
            return received;
        }

    private:
        void readUntilStopped()
        {
            char buffer[65536];
            for (;;)
            {
                const bool last = stopping.load();
                pollfd p { fd, POLLIN, 0 };
                ::poll (&p, 1, 20);
                ssize_t n;
                while ((n = ::read (fd, buffer, sizeof (buffer))) > 0)
                    received.append (buffer, (size_t) n);
                if (last)
                    return;
            }
        }

        const int fd;
        std::atomic<bool> stopping { false };
        std::string received;
        std::thread thread;
    };

    juce::StringArray leftoversIn (const juce::File& folder, const juce::StringArray& expected)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (! expected.contains (f.getFileName()))
                names.add (f.getFileName());
        return names;
    }

    struct OutputCase
    {
        const char* label;
        const char* option; // empty: the render's OUTPUT itself
        const char* name;
    };

    const OutputCase outputCases[] { { "output", "", "out.wav" },
                                     { "state", "--write-state", "out.state" },
                                     { "exportedIr", "--export-ir", "ir.wav" },
                                     { "response", "--response", "response.png" } };

    std::vector<juce::String> argumentsFor (const OutputCase& c, const juce::File& target, const juce::File& input,
                                            const juce::File& regularOutput, const juce::File& irRoot)
    {
        std::vector<juce::String> args { "--ir-root", irRoot.getFullPathName() };
        if (juce::String (c.option).isEmpty())
            return { args[0], args[1], input.getFullPathName(), target.getFullPathName() };
        args.insert (args.end(), { c.option, target.getFullPathName(), input.getFullPathName(), regularOutput.getFullPathName() });
        return args;
    }
}

// A pipe given as any output receives exactly what a regular file would hold,
// stays a pipe, and no temporary file is left beside it.
TEST_F (RendererFixture, APipeTargetIsWrittenIntoAndStaysAPipe)
{
    const auto input = writeInput ("in.wav", 1, 3000, 5, 0.1f);

    for (const auto& c : outputCases)
    {
        SCOPED_TRACE (c.label);
        const auto regular = work.getChildFile (juce::String ("regular-") + c.name);
        const auto other = work.getChildFile ("other.wav");
        ASSERT_EQ (run (argumentsFor (c, regular, input, other, library.getRoot())).exitCode, 0);
        const auto expected = readBytes (regular);
        ASSERT_FALSE (expected.empty());

        const auto fifo = work.getChildFile (juce::String ("fifo-") + c.name);
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        PipeReader reader (fifo);
        ASSERT_TRUE (reader.isOpen());

        const auto r = run (argumentsFor (c, fifo, input, other, library.getRoot()));
        const auto received = reader.stop();
        EXPECT_EQ (r.exitCode, 0) << r.err;
        EXPECT_TRUE (received == expected) << received.size() << " bytes received, " << expected.size() << " expected";
        EXPECT_EQ (typeOf (fifo), (mode_t) S_IFIFO);
        EXPECT_EQ (leftoversIn (work, { "in.wav", "IRs", regular.getFileName(), other.getFileName(), fifo.getFileName() }),
                   juce::StringArray())
            << "no temporary file beside the pipe";
        fifo.deleteFile();
        regular.deleteFile();
        other.deleteFile();
    }
}

// A device node made here with the null device's numbers (never the machine's
// own /dev/null, which a failing test would destroy) stays a device; two
// outputs may share it, as when timing a render.
TEST_F (RendererFixture, ACharacterDeviceTargetIsWrittenIntoAndNeverReplaced)
{
    const auto makeNullDevice = [this] (const juce::String& name)
    {
        const auto node = work.getChildFile (name);
        return ::mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    };
    if (! makeNullDevice ("null"))
        GTEST_SKIP() << "cannot make a device node here (errno " << errno << ")";

    const auto input = writeInput ("in.wav", 2, 3000, 6, 0.1f);
    const auto null = work.getChildFile ("null");
    for (const auto& c : outputCases)
    {
        SCOPED_TRACE (c.label);
        // Each output's own node (the options check the names' extensions); the audio goes to "null".
        const auto device = work.getChildFile (c.name);
        ASSERT_TRUE (makeNullDevice (c.name));
        const auto r = run (argumentsFor (c, device, input, null, library.getRoot()));
        EXPECT_EQ (r.exitCode, 0) << r.err;
        EXPECT_NE (r.out.find ("rendered"), std::string::npos) << r.out;
        EXPECT_EQ (typeOf (device), (mode_t) S_IFCHR);
        EXPECT_EQ (typeOf (null), (mode_t) S_IFCHR);
        EXPECT_EQ (leftoversIn (work, { "in.wav", "null", c.name }), juce::StringArray());
        device.deleteFile();
    }

    // Two outputs into one null device, as when only the time of a render matters.
    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), "--write-state", null.getFullPathName(),
                          input.getFullPathName(), null.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    EXPECT_EQ (typeOf (null), (mode_t) S_IFCHR);
}

// Where writing into makes no sense, the target is refused before any work and left as it is.
TEST_F (RendererFixture, ASocketTargetIsRefusedAndLeftAlone)
{
    const auto input = writeInput ("in.wav", 1, 500, 7, 0.1f);
    const auto socketFile = work.getChildFile ("s.wav");
    const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (s, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    ASSERT_LT (path.size(), sizeof (address.sun_path));
    std::copy (path.begin(), path.end(), address.sun_path);
    ASSERT_EQ (::bind (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    // The framework takes a socket for a folder (its mode shares the directory bit) and cannot
    // delete it with the work folder.
    const juce::ScopeGuard removeSocket { [&]
    { ::unlink (path.c_str()); } };

    const auto r = run ({ "--ir-root", library.getRoot().getFullPathName(), input.getFullPathName(), socketFile.getFullPathName() });
    ::close (s);

    EXPECT_EQ (r.exitCode, 1);
    EXPECT_NE (r.err.find ("cannot write output file '" + path + "': it is a socket"), std::string::npos) << r.err;
    EXPECT_EQ (typeOf (socketFile), (mode_t) S_IFSOCK);
    EXPECT_EQ (leftoversIn (work, { "in.wav", "IRs", "s.wav" }), juce::StringArray());
}
