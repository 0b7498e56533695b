// halvorn-cab capture end to end, as a user runs it: the built program on a JACK
// server (dummy backend) playing its sweep into a "cabinet" client that convolves
// it with a known IR, and recording the cabinet back.

#include "tools/CabReference.h"
#include "tools/CabTestLibrary.h"
#include "tools/ScopedTempFolder.h"

#include "IrSynthesiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr double rate = 48000.0;
// JACK names a client's socket in /dev/shm after the client alone, whatever its server: two
// clients of one name opening at the same moment on two servers take each other's socket and one
// of them fails. So the cabinet's name is this process's own.
const juce::String cabinetName = "cabinet-" + juce::String ((int) getpid());

/** The program of that name on PATH, or none. */
juce::File findProgram (const juce::String& name)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File::isAbsolutePath (folder))
            if (const auto f = juce::File (folder).getChildFile (name); f.existsAsFile())
                return f;
    return {};
}

/** A program started by the test with its own environment additions and its
    output in files; asked to end (then killed) when this goes. */
class Process
{
public:
    /** `onTestEnd` is the signal the program gets when the test process ends, a kill included. */
    Process (const juce::StringArray& arguments, const juce::StringPairArray& extraEnvironment,
             const juce::File& outputFile, const juce::File& errorFile, int onTestEnd = SIGKILL)
    {
        std::vector<std::string> words, environment;
        for (const auto& a : arguments)
            words.push_back (a.toStdString());
        for (char** e = environ; *e != nullptr; ++e)
            if (! extraEnvironment.containsKey (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)))
                environment.emplace_back (*e);
        for (const auto& key : extraEnvironment.getAllKeys())
            environment.push_back ((key + "=" + extraEnvironment[key]).toStdString());

        std::vector<char*> argv, envp;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        // The files are opened (truncated) before this returns: the caller may read them at once.
        const int in = open ("/dev/null", O_RDONLY | O_CLOEXEC),
                  out = open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                  err = open (errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t parent = getpid();
        pid = in < 0 || out < 0 || err < 0 ? -1 : fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls until exec. Nothing the test started outlives it: a
            // JACK server is asked to end (ended cleanly it gives back its registry slot), a
            // client is killed (one interrupted as its server goes away may never end).
            if (prctl (PR_SET_PDEATHSIG, onTestEnd) != 0 || getppid() != parent || dup2 (in, 0) < 0 || dup2 (out, 1) < 0
                || dup2 (err, 2) < 0)
                _exit (127);
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }
        for (const int fd : { in, out, err })
            if (fd >= 0)
                close (fd);
    }

    ~Process() { stop(); }

    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }

    bool running()
    {
        waitFor (0.0);
        return pid > 0;
    }

    /** The exit status once it has ended within `seconds`; none if it has not
        (or was ended by a signal). */
    std::optional<int> waitFor (double seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
        while (pid > 0)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                if (WIFEXITED (status))
                    exitStatus = WEXITSTATUS (status);
                break;
            }
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return std::nullopt;
            juce::Thread::sleep (20);
        }
        return exitStatus;
    }

    void send (int signalNumber)
    {
        if (pid > 0)
            kill (pid, signalNumber);
    }

    void stop()
    {
        send (SIGTERM);
        // A loaded machine can take seconds to end a JACK server cleanly; a kill leaves its registry slot.
        if (pid > 0 && ! waitFor (15.0))
        {
            send (SIGKILL);
            waitFor (3.0);
        }
    }

private:
    pid_t pid = -1;
    std::optional<int> exitStatus;
};

/** Polls `condition` for up to `seconds`. */
template <typename Condition>
bool waitUntil (double seconds, Condition&& condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

/** The cabinet's IR: the start of a close-microphone IR from the synthetic
    library, faded out, scaled so that its loudest frequency passes at 0 dB
    (a -12 dBFS sweep then comes back near -12 dBFS). */
std::vector<double> cabinetIr()
{
    halvorn::tools::IrChoice choice;
    choice.model = halvorn::tools::MicModel::SM57;
    choice.position = 1;
    choice.presence = 3;
    const auto full = halvorn::tools::renderImpulseResponse (choice, rate);
    constexpr int length = 1024, fade = 256;
    std::vector<double> ir ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double fadeGain = i < length - fade ? 1.0
                                                  : 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - (length - fade)) / fade);
        ir[(size_t) i] = fadeGain * (i < full.getNumSamples() ? full.getSample (0, i) : 0.0f);
    }
    double loudest = 0.0;
    for (const auto& bin : CabReference::spectrum (ir, 8192))
        loudest = std::max (loudest, std::abs (bin));
    for (auto& v : ir)
        v /= loudest;
    return ir;
}

const juce::String serverPrefix = "halvorn-cab-test-";
const juce::File sharedMemory ("/dev/shm");

/** What a JACK server of that name and its clients keep in the shared-memory folder:
    semaphores named after the server and the client, the server's socket. */
juce::Array<juce::File> serverFiles (const juce::String& name)
{
    juce::Array<juce::File> files;
    // Sockets too: the framework takes a socket for a folder.
    for (const auto* pattern : { "jack_sem.*_", "jack_" })
        files.addArray (sharedMemory.findChildFiles (juce::File::findFilesAndDirectories, false, pattern + name + "_*"));
    return files;
}

void removeServerFiles (const juce::String& name)
{
    for (const auto& f : serverFiles (name))
        ::unlink (f.getFullPathName().toRawUTF8());
}

/** The servers in JACK's registry of this user, by name, with the process id each entry holds
    (an entry is the id followed by "jack-UID:NAME:"). */
std::vector<std::pair<juce::String, pid_t>> registeredServers()
{
    std::vector<std::pair<juce::String, pid_t>> servers;
    juce::MemoryBlock registry;
    if (! sharedMemory.getChildFile ("jack-shm-registry").loadFileAsData (registry))
        return servers;
    const std::string bytes ((const char*) registry.getData(), registry.getSize());
    const auto key = ("jack-" + juce::String ((int) getuid()) + ":").toStdString();
    for (auto at = bytes.find (key); at != std::string::npos; at = bytes.find (key, at + 1))
    {
        if (at < sizeof (pid_t))
            continue;
        pid_t owner = 0;
        std::memcpy (&owner, bytes.data() + at - sizeof (pid_t), sizeof (pid_t));
        const juce::String name (bytes.substr (at + key.size(), 256).c_str());
        servers.emplace_back (name.upToFirstOccurrenceOf (":", false, false), owner);
    }
    return servers;
}

/** A JACK server of the test's own with the cabinet client on it; both end
    with this object, clients first.

    ctest runs any number of these side by side, with other JACK users on the
    machine besides, so every server's name is this process's own (its id and
    a count). JACK keeps its servers in a registry of eight slots and frees a
    slot only when its server ends cleanly, or when a server of the same name
    starts: the servers are asked to end, given time for it, and are told to
    end when the test does. A test killed outright (a ctest timeout kills the
    whole tree) still leaves its server's slot and files; the next test starts
    and cleanly ends a server under each such name, which gives both back. A
    full registry refuses a server; one of the other tests' slots frees soon,
    so the start is tried again under a new name for a while. */
class JackCabinet
{
public:
    JackCabinet (const juce::File& folder, const std::vector<double>& ir, double gain)
    {
        const auto irFile = folder.getChildFile ("cabinet.f32");
        std::vector<float> samples (ir.begin(), ir.end());
        irFile.replaceWithData (samples.data(), samples.size() * sizeof (float));
        environment.set ("JACK_NO_AUDIO_RESERVATION", "1");
        log = folder.getChildFile ("jackd.err");
        reclaimKilledServers (folder);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (! isReady && juce::Time::getMillisecondCounterHiRes() < deadline)
            if (! (isReady = startOn (uniqueServerName(), folder, irFile, gain)))
                juce::Thread::sleep (500);
    }

    /** A name no other process uses, nor this one before. */
    static juce::String uniqueServerName()
    {
        static int started = 0;
        return serverPrefix + juce::String ((int) getpid()) + "-" + juce::String (started++);
    }

    ~JackCabinet()
    {
        cabinet.reset();
        server.reset();
        // A client whose server went away (a test stops one on purpose) leaves its semaphore
        // under the server's name, which no later server reuses.
        for (const auto& name : serverNames)
            removeServerFiles (name);
    }

    bool ready() const { return isReady; }
    void stopServer() { server.reset(); }
    juce::String serverLog() const { return log.loadFileAsString(); }
    const juce::StringPairArray& clientEnvironment() const { return environment; }

private:
    /** The servers of test processes that are gone, found in the registry and by the files
        they left. */
    void reclaimKilledServers (const juce::File& folder) const
    {
        juce::StringArray found;
        for (const auto& entry : registeredServers())
            if (entry.first.startsWith (serverPrefix))
                found.add (entry.first.fromFirstOccurrenceOf (serverPrefix, false, false));
        for (const auto& f : sharedMemory.findChildFiles (juce::File::findFilesAndDirectories, false, "jack*_" + serverPrefix + "*"))
            found.add (f.getFileName().fromFirstOccurrenceOf (serverPrefix, false, false).upToFirstOccurrenceOf ("_", false, false));

        const auto gone = [] (pid_t process)
        { return process > 0 && ::kill (process, 0) != 0 && errno == ESRCH; };
        juce::StringArray names;
        for (const auto& rest : found)
        {
            // Only names of this form (a test process's id, a count), of a process that is gone,
            // and of no live server.
            const auto owner = rest.upToFirstOccurrenceOf ("-", false, false), count = rest.fromFirstOccurrenceOf ("-", false, false);
            if (! owner.containsOnly ("0123456789") || ! count.containsOnly ("0123456789") || count.isEmpty()
                || ! gone ((pid_t) owner.getIntValue()))
                continue;
            const auto registry = registeredServers();
            if (std::none_of (registry.begin(), registry.end(), [&] (const auto& entry)
            { return entry.first == serverPrefix + rest && ! gone (entry.second); }))
                names.addIfNotAlreadyThere (serverPrefix + rest);
        }
        for (const auto& name : names)
        {
            removeServerFiles (name);
            auto withName = environment;
            withName.set ("JACK_DEFAULT_SERVER", name);
            Process reclaimer (juce::StringArray { findProgram ("jackd").getFullPathName(), "--no-realtime", "-n", name, "-d", "dummy" },
                               withName, folder.getChildFile ("reclaim.out"), folder.getChildFile ("reclaim.err"), SIGTERM);
            // Done once the slot is the new server's (or it ended at once: another test got to the name first).
            waitUntil (10.0, [&]
            {
                if (! reclaimer.running())
                    return true;
                for (const auto& entry : registeredServers())
                    if (entry.first == name && entry.second == reclaimer.id())
                        return true;
                return false;
            });
            reclaimer.stop();
            removeServerFiles (name);
        }
    }

    /** False when the server did not come up (the registry is full) or the
        cabinet could not join it. */
    bool startOn (const juce::String& serverName, const juce::File& folder, const juce::File& irFile, double gain)
    {
        cabinet.reset();
        server.reset();
        environment.set ("JACK_DEFAULT_SERVER", serverName);
        serverNames.add (serverName);

        // The other tests share the two cores: a long period leaves room for them, and the synchronous
        // mode (-S) waits for a late client instead of passing on a cycle it has not finished.
        server = std::make_unique<Process> (juce::StringArray { findProgram ("jackd").getFullPathName(), "--no-realtime", "-S",
                                                                "-n", serverName, "-d", "dummy", "-r", juce::String ((int) rate), "-p", "1024" },
                                            environment, folder.getChildFile ("jackd.out"), log, SIGTERM);

        // The server takes a moment to come up: the cabinet is started until it finds it, unless the server
        // has given up (the registry is full).
        const auto ready = folder.getChildFile ("cabinet.ready");
        ready.deleteFile();
        waitUntil (15.0, [&]
        {
            if (! server->running())
                return true;
            cabinet = std::make_unique<Process> (juce::StringArray { HALVORN_JACK_CABINET_PATH, cabinetName, irFile.getFullPathName(),
                                                                     juce::String (gain), ready.getFullPathName() },
                                                 environment, folder.getChildFile ("cabinet.out"), folder.getChildFile ("cabinet.err"));
            const bool up = waitUntil (3.0, [&]
            { return ready.existsAsFile() || ! cabinet->running(); })
                         && ready.existsAsFile();
            if (! up)
                cabinet.reset();
            return up;
        });
        return cabinet != nullptr && server->running();
    }

    juce::StringPairArray environment;
    std::unique_ptr<Process> server, cabinet;
    juce::StringArray serverNames;
    bool isReady = false;
    juce::File log;
};

struct Outcome
{
    std::optional<int> status; // none: it did not end in time
    juce::String output, errors;
};

/** Held while halvorn-cab opens its JACK clients. Their names are the framework's, the same in
    every process, so the tests running side by side (on servers of their own) open them one at a
    time. The lock is on the folder that holds the sockets: nothing is made for it, and it goes
    with the process however the process ends. */
class JackClientOpening
{
public:
    JackClientOpening() : folder (open ("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (folder >= 0)
            while (flock (folder, LOCK_EX) != 0 && errno == EINTR)
                continue;
    }
    ~JackClientOpening()
    {
        if (folder >= 0)
            close (folder);
    }
    JackClientOpening (const JackClientOpening&) = delete;
    JackClientOpening& operator= (const JackClientOpening&) = delete;

private:
    int folder;
};

/** The halvorn-cab capture command against the test's server; `whileRunning` may act on it meanwhile. */
Outcome capture (const juce::File& folder, const juce::StringArray& options, const juce::StringPairArray& environment,
                 const std::function<void (Process&, const juce::File& errors)>& whileRunning = {})
{
    juce::StringArray arguments { HALVORN_CAB_PATH, "capture", "--device-type", "jack" };
    for (const auto* device : { "--input", "--output" })
        if (! options.contains (device))
            arguments.addArray ({ device, cabinetName });
    arguments.addArray (options);
    const auto out = folder.getChildFile ("capture.out"), err = folder.getChildFile ("capture.err");
    auto opening = std::make_optional<JackClientOpening>();
    Process program (arguments, environment, out, err);
    // It writes its first line once its device is open, or ends.
    waitUntil (20.0, [&]
    { return err.getSize() > 0 || ! program.running(); });
    opening.reset();
    if (whileRunning)
        whileRunning (program, err);
    Outcome outcome;
    outcome.status = program.waitFor (40.0);
    outcome.output = out.loadFileAsString();
    outcome.errors = err.loadFileAsString();
    return outcome;
}

const juce::StringArray slot57 { "--mic", "1", "--model", "SM57", "--position", "cap", "--presence", "3" };
const juce::String slot57File = "57_grill_cap_pres_3.wav";

class CabCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! findProgram ("jackd").existsAsFile())
            GTEST_SKIP() << "jackd is not installed (the project's install step brings jackd2)";
        library = CabTestLibrary::make (temp.get());
    }

    void startCabinet (double gain)
    {
        cabinet = std::make_unique<JackCabinet> (temp.get(), ir, gain);
        ASSERT_TRUE (cabinet->ready()) << "the JACK server or the cabinet did not start:\n"
                                       << cabinet->serverLog();
    }

    juce::StringArray slotOptions (const juce::StringArray& choices = slot57) const
    {
        juce::StringArray options (choices);
        options.addArray ({ "--library", library.getFullPathName() });
        return options;
    }

    ScopedTempFolder temp;
    juce::File library;
    const std::vector<double> ir = cabinetIr();
    std::unique_ptr<JackCabinet> cabinet;
};
} // namespace

// The slot holds the cabinet's own IR, whatever the round trip through the server added.
TEST_F (CabCapture, WritesTheCabinetsIrIntoTheSlot)
{
    startCabinet (1.0);
    const auto kept = temp.get().getChildFile ("take.wav");
    auto options = slotOptions();
    options.addArray ({ "--seconds", "2", "--keep-recording", kept.getFullPathName() });
    const auto outcome = capture (temp.get(), options, cabinet->clientEnvironment());
    ASSERT_EQ (outcome.status, std::optional (0)) << outcome.errors;
    EXPECT_TRUE (outcome.output.contains ("captured " + slot57File)) << outcome.output;
    EXPECT_TRUE (outcome.errors.contains ("100%")) << outcome.errors;

    for (int r : CabTestLibrary::rates)
        EXPECT_TRUE (library.getChildFile (juce::String (r)).getChildFile (slot57File).existsAsFile()) << r;

    double fileRate = 0.0;
    const auto written = TestSupport::readWav (library.getChildFile ("48000").getChildFile (slot57File), fileRate);
    ASSERT_EQ (fileRate, rate);
    ASSERT_EQ (written.getNumChannels(), 1);
    const std::vector<double> recovered (written.getReadPointer (0), written.getReadPointer (0) + written.getNumSamples());

    // Within the sweep's band, after the best lag and gain: the same tolerance as a deconvolution from files.
    int lag = 0;
    EXPECT_LT (CabReference::bandErrorDb (ir, recovered, rate, 20.0, 20000.0, lag), -30.0);
    // The IR starts just before the response: the server's latency is not in it.
    int onset = 0;
    while (std::abs (ir[(size_t) onset]) < 0.1 * *std::max_element (ir.begin(), ir.end(), [] (double a, double b)
    { return std::abs (a) < std::abs (b); }))
        ++onset;
    EXPECT_LE (lag + onset, (int) (0.0015 * rate));

    double keptRate = 0.0;
    const auto take = TestSupport::readWav (kept, keptRate);
    EXPECT_EQ (keptRate, rate);
    EXPECT_EQ (take.getNumChannels(), 1);
    EXPECT_GT (take.getMagnitude (0, 0, take.getNumSamples()), 0.05f) << "the kept recording is the cabinet's";
}

// A take that cannot give a trustworthy IR is refused after the sweep, and nothing is written.
TEST_F (CabCapture, RefusesATakeTooQuietOrClipped)
{
    struct Case
    {
        double gain;
        const char* says;
    };
    const Case cases[] {
        { 0.0, "the recording is silent" },
        { 10.0, "the input clipped" }, // 20 dB too hot: the float path passes it above full scale
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        ASSERT_NO_FATAL_FAILURE (startCabinet (c.gain));
        const auto before = CabTestLibrary::snapshot (library);
        const auto take = temp.get().getChildFile ("take.wav");
        auto options = slotOptions();
        options.addArray ({ "--seconds", "1", "--keep-recording", take.getFullPathName() });
        const auto outcome = capture (temp.get(), options, cabinet->clientEnvironment());
        EXPECT_EQ (outcome.status, std::optional (1));
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        EXPECT_TRUE (outcome.errors.contains ("100%")) << "the whole sweep was played first";
        EXPECT_TRUE (CabTestLibrary::snapshot (library) == before);
        EXPECT_FALSE (take.exists());
        cabinet.reset();
    }
}

// What can be known before the sweep is refused before it: the user does not sit through one to learn it.
TEST_F (CabCapture, RefusesBeforePlayingWhatItCanKnowBefore)
{
    startCabinet (1.0);
    const auto existing = library.getChildFile ("96000").getChildFile ("C414_grill_edge_pres_1.wav");
    ASSERT_TRUE (existing.replaceWithText ("the user's own file"));
    const auto existingTake = temp.get().getChildFile ("old-take.wav");
    ASSERT_TRUE (existingTake.replaceWithText ("an earlier take"));
    auto noServer = cabinet->clientEnvironment();
    noServer.set ("JACK_DEFAULT_SERVER", JackCabinet::uniqueServerName()); // never started

    struct Case
    {
        juce::StringArray options;
        int status;
        const char* says;
        bool withoutServer = false;
    };
    const Case cases[] {
        { { "--mic", "1", "--model", "SM57", "--distance", "1_foot", "--presence", "2" }, 2, "up to 2 inch" },
        { { "--mic", "2", "--model", "C414", "--position", "edge", "--presence", "1" }, 1, "already exists" },
        { { "--keep-recording", existingTake.getFullPathName() }, 1, "already exists" },
        { { "--rate", "44100" }, 1, "runs at 48000 Hz, not 44100 Hz" },
        { { "--input", "nowhere" }, 1, "no input device 'nowhere'" },
        { { "--output-channel", "2" }, 1, "has 1 channel" },
        { { "--input-channel", "0" }, 2, "--input-channel" },
        { { "--device-type", "oss" }, 2, "--device-type" },
        { { "--seconds", "x" }, 2, "--seconds" },
        { {}, 1, "no JACK server is running", true },
    };
    const auto before = CabTestLibrary::snapshot (library);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" ").toStdString());
        auto options = c.options.contains ("--mic") ? slotOptions (c.options) : slotOptions();
        if (! c.options.contains ("--mic"))
            options.addArray (c.options);
        const auto outcome = capture (temp.get(), options, c.withoutServer ? noServer : cabinet->clientEnvironment());
        EXPECT_EQ (outcome.status, std::optional (c.status));
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        EXPECT_FALSE (outcome.errors.contains ("%")) << "nothing was played";
        EXPECT_TRUE (CabTestLibrary::snapshot (library) == before);
        EXPECT_EQ (existingTake.loadFileAsString(), "an earlier take");
    }
}

// JUCE names a JACK device after the client: its output ports are an input device's channels and the other way round.
TEST_F (CabCapture, ListsTheServersClientsAsDevicesWithTheirChannels)
{
    startCabinet (1.0);
    const auto outcome = capture (temp.get(), { "--list-devices" }, cabinet->clientEnvironment());
    ASSERT_EQ (outcome.status, std::optional (0)) << outcome.errors;
    const auto jack = outcome.output.upToFirstOccurrenceOf ("ALSA", false, false);
    const auto inputs = jack.fromFirstOccurrenceOf ("--input devices:", false, false).upToFirstOccurrenceOf ("--output devices:", false, false);
    const auto outputs = jack.fromFirstOccurrenceOf ("--output devices:", false, false);
    EXPECT_TRUE (inputs.contains (cabinetName + ": 1 out")) << outcome.output;
    EXPECT_TRUE (outputs.contains (cabinetName + ": 1 in")) << outcome.output;
}

// A capture cut short, by the user or by the device, writes nothing and ends by itself.
TEST_F (CabCapture, StopsWithNothingWrittenWhenCutShort)
{
    struct Case
    {
        const char* what;
        bool stopServer;
        const char* says;
    };
    const Case cases[] {
        { "Ctrl-C", false, "the capture was interrupted; nothing was written" },
        { "the JACK server goes away", true, "the device stopped delivering audio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (startCabinet (1.0));
        const auto before = CabTestLibrary::snapshot (library);
        const auto take = temp.get().getChildFile ("take.wav");
        auto options = slotOptions();
        options.addArray ({ "--seconds", "20", "--keep-recording", take.getFullPathName() });
        bool sawProgress = false;
        const auto outcome = capture (temp.get(), options, cabinet->clientEnvironment(), [&] (Process& program, const juce::File& errors)
        {
            sawProgress = waitUntil (15.0, [&]
            { return errors.loadFileAsString().contains ("input peak"); });
            if (c.stopServer)
                cabinet->stopServer();
            else
                program.send (SIGINT);
        });
        EXPECT_TRUE (sawProgress);
        EXPECT_EQ (outcome.status, std::optional (1)) << "it ended in time, by itself";
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        EXPECT_TRUE (CabTestLibrary::snapshot (library) == before);
        EXPECT_FALSE (take.exists());
        cabinet.reset();
    }
}
