// The IR worker as a user meets it, at 48 kHz with 64-sample blocks paced in
// real time and one-second IRs:
//  - idle: how often the worker thread wakes, and the CPU it spends, while
//    the host plays and nobody changes anything;
//  - a microphone change made in the editor (another thread) and one made by
//    host automation on the audio thread: the time from the parameter write
//    to the end of the first block convolved with the new IR sum.

#include "BenchSupport.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace
{
    using Clock = std::chrono::steady_clock;
    using P = ParameterTable::Index;
    constexpr double rate = 48000.0;
    constexpr int block = 64;

    struct ThreadUse
    {
        long wakeUps = 0;          // voluntary context switches
        double cpuSeconds = 0.0;
    };

    /** The worker thread's own counters, found by the name it gives itself. */
    ThreadUse workerThreadUse()
    {
        ThreadUse use;
        int found = 0;
        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (dir))
            {
                const std::string task = std::string ("/proc/self/task/") + entry->d_name;
                std::string name;
                std::getline (std::ifstream (task + "/comm"), name);
                if (name != BackgroundPreparer::threadName)
                    continue;

                ++found;
                std::ifstream status (task + "/status");
                for (std::string line; std::getline (status, line);)
                    if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                        use.wakeUps += std::stol (line.substr (line.find (':') + 1));

                std::ifstream stat (task + "/stat");
                std::string all ((std::istreambuf_iterator<char> (stat)), {});
                std::istringstream fields (all.substr (all.rfind (')') + 2));
                std::string field;
                long ticks = 0;
                for (int i = 3; i <= 15 && fields >> field; ++i)
                    if (i == 14 || i == 15)
                        ticks += std::stol (field);
                use.cpuSeconds += (double) ticks / (double) sysconf (_SC_CLK_TCK);
            }
            closedir (dir);
        }
        if (found != 1)
        {
            std::fprintf (stderr, "found %d worker threads named \"%s\"\n", found, BackgroundPreparer::threadName);
            std::exit (1);
        }
        return use;
    }

    double percentile (std::vector<double> v, double q)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[(size_t) std::min<double> ((double) v.size() - 1, q * (double) v.size())];
    }

    /** Plays paced blocks; a change is "heard" when the audio side's engine
        support changes, which the two close-microphone IRs make distinct. */
    class PacedHost
    {
    public:
        explicit PacedHost (Dovedez_HalvornAudioProcessor& p) : processor (p), buffer (2, block) {}

        /** Plays for the given time; onBlock runs before each block on the audio thread. */
        template <typename BeforeBlock>
        void play (double seconds, BeforeBlock&& onBlock)
        {
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (block / rate));
            auto next = Clock::now();
            for (int b = 0; b < (int) (seconds * rate / block); ++b)
            {
                onBlock();
                buffer.clear();
                buffer.setSample (0, 0, 0.1f);
                processor.processBlock (buffer, midi);
                const int support = processor.getConvolver().getConvolutionTailSamples();
                if (support != heardSupport)
                {
                    heardSupport = support;
                    heardAt.store (Clock::now().time_since_epoch().count());
                }
                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        std::atomic<Clock::rep> heardAt { 0 };

    private:
        Dovedez_HalvornAudioProcessor& processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        int heardSupport = -1;
    };

    double millisecondsBetween (Clock::rep from, Clock::rep to)
    {
        return std::chrono::duration<double, std::milli> (Clock::duration (to - from)).count();
    }
}

int main()
{
    BenchSupport::TemporaryLibrary library;
    library.write ("57_grill_edge_pres_2.wav", BenchSupport::decayingNoise (1, 48000, 1u, 6000.0f), rate);
    library.write ("C414_grill_edge_pres_2.wav", BenchSupport::decayingNoise (1, 52800, 2u, 6000.0f), rate);
    library.write ("U87_grill_cone_near_pres_3.wav", BenchSupport::decayingNoise (1, 48000, 3u, 6000.0f), rate);
    library.write ("NT5_stereo_live_room_pres_1.wav", BenchSupport::decayingNoise (2, 48000, 4u, 12000.0f), rate);

    Dovedez_HalvornAudioProcessor processor;
    processor.setIRLibraryRoot (library.root);
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.setNonRealtime (false);

    std::ostringstream quiet; // the processor's diagnostic lines
    auto* previous = std::cout.rdbuf (quiet.rdbuf());
    processor.prepareToPlay (rate, block);

    PacedHost host (processor);
    host.play (2.0, [] {}); // the first IR sum

    const double idleSeconds = 10.0;
    const auto before = workerThreadUse();
    host.play (idleSeconds, [] {});
    const auto after = workerThreadUse();

    // Editor changes: written on this second thread, heard on the audio thread.
    std::vector<double> editorLatencies;
    std::atomic<bool> playing { true };
    std::thread audio ([&]
    { while (playing.load()) host.play (0.1, [] {}); });
    for (int i = 0; i < 40; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        const bool c414 = i % 2 == 0;
        const auto heardBefore = host.heardAt.load();
        const auto written = Clock::now().time_since_epoch().count();
        processor.setParameterFromEditor (P::mic1_is_selected_SM57, c414 ? 0.0f : 1.0f);
        processor.setParameterFromEditor (P::mic1_is_selected_C414, c414 ? 1.0f : 0.0f);
        processor.setParameterFromEditor (P::mic1_load_new_IR, 1.0f);
        for (int wait = 0; wait < 1000 && host.heardAt.load() == heardBefore; ++wait)
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        if (host.heardAt.load() != heardBefore)
            editorLatencies.push_back (millisecondsBetween (written, host.heardAt.load()));
    }
    playing = false;
    audio.join();

    // Host automation delivered on the audio thread, as plug-in wrappers do.
    std::vector<double> audioThreadLatencies;
    auto* sm57 = processor.getParameters()[P::mic1_is_selected_SM57];
    auto* c414 = processor.getParameters()[P::mic1_is_selected_C414];
    for (int i = 0; i < 40; ++i)
    {
        const auto heardBefore = host.heardAt.load();
        Clock::rep written = 0;
        int blocks = 0;
        host.play (0.15, [&]
        {
            if (blocks++ != 0)
                return;
            written = Clock::now().time_since_epoch().count();
            (i % 2 == 0 ? c414 : sm57)->setValue (1.0f);
        });
        if (host.heardAt.load() != heardBefore)
            audioThreadLatencies.push_back (millisecondsBetween (written, host.heardAt.load()));
    }

    processor.releaseResources();
    std::cout.rdbuf (previous);

    std::printf ("IR worker at 48 kHz, 64-sample blocks paced in real time, 1 s IRs\n");
    std::printf ("idle %.0f s: %.1f wake-ups/s, %.5f CPU s/s\n", idleSeconds,
                 (double) (after.wakeUps - before.wakeUps) / idleSeconds,
                 (after.cpuSeconds - before.cpuSeconds) / idleSeconds);
    std::printf ("mic change from the editor: %zu/40 heard, median %.2f ms, max %.2f ms\n",
                 editorLatencies.size(), percentile (editorLatencies, 0.5), percentile (editorLatencies, 1.0));
    std::printf ("mic change on the audio thread: %zu/40 heard, median %.2f ms, max %.2f ms\n",
                 audioThreadLatencies.size(), percentile (audioThreadLatencies, 0.5), percentile (audioThreadLatencies, 1.0));
    return 0;
}
