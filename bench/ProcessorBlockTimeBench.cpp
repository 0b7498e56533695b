// Block times of the processor as a host's audio thread sees them: 48 kHz,
// 64-sample blocks paced in real time, a one-second stereo room IR, and the
// close microphone switched every 50 ms from another thread, as a user
// clicking through models would. Prints percentiles of the time spent in
// processBlock as fractions of the block period.

#include "BenchSupport.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
    using BenchSupport::decayingNoise;
    using BenchSupport::threadCpuSeconds;

    constexpr double rate = 48000.0;
    constexpr int block = 64;

    void writeWav (const juce::File& f, const juce::AudioBuffer<float>& audio)
    {
        BenchSupport::writeWav (f, audio, rate);
    }
}

int main()
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("halvorn-bench", {});
    const auto folder = root.getChildFile ("IRs_Halvorn/48000");
    const char* models[] = { "57_", "C414_", "MD421_", "SM7B_", "U87_" };
    for (int m = 0; m < 5; ++m)
        writeWav (folder.getChildFile (juce::String (models[m]) + "grill_edge_pres_2.wav"), decayingNoise (1, 2400, 10u + (unsigned) m, 300.0f));
    writeWav (folder.getChildFile ("U87_grill_cone_near_pres_3.wav"), decayingNoise (1, 2400, 20u, 300.0f));
    writeWav (folder.getChildFile ("NT5_stereo_live_room_pres_1.wav"), decayingNoise (2, 48000, 21u, 12000.0f));

    Dovedez_HalvornAudioProcessor processor;
    processor.setIRLibraryRoot (root);
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.setNonRealtime (false);

    // The processor's diagnostic lines would disturb the timing on a terminal.
    std::ostringstream quiet;
    auto* previous = std::cout.rdbuf (quiet.rdbuf());
    processor.prepareToPlay (rate, block);

    std::atomic<bool> running { true };
    std::thread user ([&]
    {
        using P = ParameterTable::Index;
        const P flags[] = { P::mic1_is_selected_SM57, P::mic1_is_selected_C414, P::mic1_is_selected_MD421,
                            P::mic1_is_selected_SM7B, P::mic1_is_selected_U87 };
        for (int i = 0; running.load(); ++i)
        {
            for (int m = 0; m < 5; ++m)
                processor.setParameterFromEditor (flags[m], m == i % 5 ? 1.0f : 0.0f);
            processor.setParameterFromEditor (P::mic1_load_new_IR, 1.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    });

    const double seconds = 20.0;
    const auto period = std::chrono::duration<double> (block / rate);
    const int numBlocks = (int) (seconds * rate / block);
    std::vector<double> fractions, cpuFractions;
    fractions.reserve ((size_t) numBlocks);
    cpuFractions.reserve ((size_t) numBlocks);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::mt19937 rng (1u);
    std::uniform_real_distribution<float> dist (-0.1f, 0.1f);
    auto next = std::chrono::steady_clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, dist (rng));

        const auto cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        fractions.push_back (std::chrono::duration<double> (end - start) / period);
        cpuFractions.push_back ((threadCpuSeconds() - cpuStart) / period.count());

        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (next);
    }

    running = false;
    user.join();
    processor.releaseResources();
    std::cout.rdbuf (previous);
    root.deleteRecursively();

    // Wall-clock time includes being preempted by other processes; the
    // thread's own CPU time shows the work processBlock itself does.
    auto report = [] (const char* what, std::vector<double>& v)
    {
        std::sort (v.begin(), v.end());
        auto at = [&] (double q)
        { return v[(size_t) std::min<double> ((double) v.size() - 1, q * (double) v.size())]; };
        std::printf ("%-16s median %.4f  p99 %.4f  p99.9 %.4f  max %.4f\n", what, at (0.5), at (0.99), at (0.999), v.back());
    };
    std::printf ("processBlock at 48 kHz, 64-sample blocks, 1 s stereo room IR, microphone switched every 50 ms, %d blocks\n", numBlocks);
    std::printf ("as fractions of the block period:\n");
    report ("wall clock", fractions);
    report ("thread CPU time", cpuFractions);
    return 0;
}
