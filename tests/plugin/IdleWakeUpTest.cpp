#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

// A loaded plug-in that nothing talks to must let the machine sleep: every
// thread it brings (the framework's message thread included) waits for work
// instead of polling. The test's main thread is the host's and is left out.
// The VST3 binary is the one measured: JUCE's LV2 host starts a worker thread
// of its own that polls every millisecond, and both formats share the
// framework's message thread.
namespace
{
    using namespace PluginHost;

    struct ThreadWakeUps
    {
        std::string name;
        long long switches = 0;
    };

    /** Voluntary plus involuntary context switches of every thread of this
        process but the main one, by thread id. */
    std::map<long, ThreadWakeUps> contextSwitchesOfOtherThreads()
    {
        std::map<long, ThreadWakeUps> result;
        const auto mainThread = (long) ::getpid();

        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        {
            const auto tid = std::stol (entry.path().filename().string());
            if (tid == mainThread)
                continue;

            // A thread may end between the listing and the read: its file is then empty.
            std::ifstream status (entry.path() / "status");
            ThreadWakeUps thread;
            for (std::string line; std::getline (status, line);)
            {
                std::istringstream fields (line);
                std::string key;
                fields >> key;
                if (key == "Name:")
                    fields >> thread.name;
                else if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:")
                {
                    long long count = 0;
                    fields >> count;
                    thread.switches += count;
                }
            }
            result[tid] = thread;
        }
        return result;
    }

    // The framework's run loop sleeps up to 2 s between idle checks; the old
    // message thread woke about 900 times a second.
    constexpr double mostWakeUpsPerSecond = 20.0;
}

TEST (IdleProcess, ThePlugInsThreadsWakeAtMostTwentyTimesASecond)
{
    using namespace std::chrono;

    // Offline, the first blocks serve the requests a new instance raises, so
    // what follows is idle from the start.
    auto plugin = load (builtVst3Bundle(), 48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        block.clear();
        processBlockAsHost (*plugin, block, midi);
    }

    // What the framework does once after loading happens here.
    std::this_thread::sleep_for (1s);

    const auto before = contextSwitchesOfOtherThreads();
    const auto start = steady_clock::now();
    std::this_thread::sleep_for (2s);
    const auto after = contextSwitchesOfOtherThreads();
    const auto seconds = duration<double> (steady_clock::now() - start).count();

    // At least the framework's message thread runs while an instance lives.
    ASSERT_FALSE (after.empty()) << "no thread of the plug-in was found in /proc/self/task";

    long long total = 0;
    std::ostringstream perThread;
    for (const auto& [tid, thread] : after)
    {
        const auto found = before.find (tid);
        const auto woken = thread.switches - (found != before.end() ? found->second.switches : 0);
        total += woken;
        perThread << "\n  thread " << tid << " (" << thread.name << "): " << woken;
    }

    EXPECT_LE ((double) total / seconds, mostWakeUpsPerSecond)
        << total << " wake-ups in " << seconds << " s:" << perThread.str();
}
