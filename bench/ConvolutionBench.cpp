// Cost of the block convolution at 48 kHz, stereo input with a two-channel IR
// sum (same side through IR 0, cross path through IR 1), against peers:
// the single-partition engine this one replaced, JUCE's dsp::Convolution
// (FFTW; uniform and with a non-uniform head of 4096) and zita-convolver.
// CPU is the whole process's (CLOCK_PROCESS_CPUTIME_ID), so helper threads
// count. Prints the real-time factors, the ratio to the best peer, the block
// time distribution of the partitioned engine and the cost of preparing.

#include "BlockConvolver.h"
#include "convolution/FftSizing.h"
#include "convolution/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <random>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;
    const int tapCounts[] = { 4096, 48000 };
    // Both the benchmark arguments and the rows of the final table come from these two arrays, so
    // a value added here appears in both.
    const int blockLengths[] = { 64, 128, 256, 512 };

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // Sums the CPU time of the process's threads, so it can advance faster than wall time. Only
    // differences between two readings mean anything.
    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // A positive decayTime is the number of samples in which the envelope falls by a factor of e.
    // Zero, the default, leaves the noise at constant level, as the input signals need.
    juce::AudioBuffer<float> randomBuffer (int channels, int length, unsigned int seed, float decayTime = 0.0f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, dist (rng) * (decayTime > 0.0f ? std::exp (-(float) i / decayTime) : 1.0f));
        return b;
    }

    // The fixed seed gives each engine the same IR for a given length. The decay constant is a
    // sixth of the length, 8000 samples for 48000 taps, so the envelope ends near e^-6, about
    // 0.0025.
    juce::AudioBuffer<float> cabinetIR (int taps)
    {
        return randomBuffer (2, taps, 7u, (float) taps / 6.0f);
    }

    /** The IR as the cabinet prepares it: zero-padded to the single-partition FFT size. */
    juce::AudioBuffer<float> preparedIR (int taps, int block)
    {
        auto ir = cabinetIR (taps);
        // The two flags keep the existing samples and clear the added ones. Without the second,
        // the padding would hold arbitrary values and be convolved as part of the IR.
        ir.setSize (2, FftSizing::sizeFor (block, taps), true, true);
        return ir;
    }

    // Identifies one result. The map needs a strict ordering over all three fields; leaving one
    // out would let different runs overwrite each other.
    struct Key
    {
        std::string engine;
        int taps, block;
        bool operator< (const Key& o) const { return std::tie (engine, taps, block) < std::tie (o.engine, o.taps, o.block); }
    };
    // Filled by measure() while the benchmarks run and read by printTable() afterwards. The
    // library may call a benchmark function several times while it looks for a suitable iteration
    // count; each call overwrites the entry, so the last run is the one that stays.
    std::map<Key, double> realTimeFactors;

    /** Runs process(block) over the benchmark loop and records CPU / audio time. */
    template <typename Process>
    void measure (benchmark::State& state, const std::string& engine, Process&& process, bool silentInput = false)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        auto input = randomBuffer (2, block, 99u);
        if (silentInput)
            input.clear();
        // Read after the input is made, and after the caller has built its engine, so neither
        // counts. The CPU clock is not paused inside the loop, so whatever process does there is
        // included, copies as well as convolution.
        const double cpuStart = processCpuSeconds();
        std::int64_t blocks = 0;
        for (auto _ : state)
        {
            process (input);
            ++blocks;
        }
        const double cpu = processCpuSeconds() - cpuStart;
        // Seconds of sound the processed blocks stand for: 1000 blocks of 64 samples are 64000 /
        // 48000 = 1.333 s. If they took 0.004 s of CPU, the factor is 0.003, and values below 1
        // are faster than real time.
        const double audio = (double) blocks * block / sampleRate;
        state.counters["rtf"] = cpu / audio;
        realTimeFactors[{ engine, taps, block }] = cpu / audio;
    }

    void partitioned (benchmark::State& state)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        PartitionedConvolver convolver;
        convolver.setImpulseResponse (preparedIR (taps, block), block);
        convolver.reserveChannels (2);
        juce::AudioBuffer<float> result (2, block);
        // The engine and its output buffer are set up before the loop and reused by each
        // iteration. DoNotOptimize makes the result count as used, so the compiler can't drop the
        // work that produces it.
        measure (state, "partitioned", [&] (auto& in)
        { convolver.process (in, 2, result); benchmark::DoNotOptimize (result.getReadPointer (0)); });
    }

    /** An idle track: exact zeros, as a host sends when nothing plays. */
    void partitionedSilent (benchmark::State& state)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        PartitionedConvolver convolver;
        convolver.setImpulseResponse (preparedIR (taps, block), block);
        convolver.reserveChannels (2);
        juce::AudioBuffer<float> result (2, block);
        measure (state, "partitioned-silent", [&] (auto& in)
        { convolver.process (in, 2, result); benchmark::DoNotOptimize (result.getReadPointer (0)); },
                 true);
    }

    /** Eight instances of one track's work taking turns, as a host runs eight
        plug-ins in one period: together they outgrow the cache that holds one,
        so each block starts with its spectra further away. Time per period
        (all eight blocks). */
    void partitionedEight (benchmark::State& state)
    {
        constexpr int instances = 8;
        const int taps = (int) state.range (0), block = (int) state.range (1);
        std::vector<std::unique_ptr<PartitionedConvolver>> convolvers;
        for (int i = 0; i < instances; ++i)
        {
            convolvers.push_back (std::make_unique<PartitionedConvolver>());
            convolvers.back()->setImpulseResponse (preparedIR (taps, block), block);
            convolvers.back()->reserveChannels (2);
        }
        juce::AudioBuffer<float> result (2, block);
        measure (state, "partitioned-eight", [&] (auto& in)
        {
            // One iteration makes eight process() calls but measure() counts it as one block, so
            // the recorded factor is that of all eight instances together. Divide by eight to
            // compare it with the "partitioned" entry. They share the input and overwrite the same
            // result buffer.
            for (auto& c : convolvers)
            {
                c->process (in, 2, result);
                benchmark::DoNotOptimize (result.getReadPointer (0));
            }
        });
    }

    void singlePartition (benchmark::State& state)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        BlockConvolver convolver;
        // Unlike the partitioned engine, this one isn't told the block length here; it enters the
        // setup only through the padded length that preparedIR() chose.
        convolver.setImpulseResponse (preparedIR (taps, block));
        juce::AudioBuffer<float> result (2, block);
        measure (state, "single", [&] (auto& in)
        { convolver.process (in, 2, result); benchmark::DoNotOptimize (result.getReadPointer (0)); });
    }

    /** JUCE's Convolution convolves channel k with IR channel k only; the 2x2
        routing (same side through IR 0, cross through IR 1) takes two of them. */
    struct JucePeer
    {
        std::unique_ptr<juce::dsp::Convolution> sameSide, crossPath;
        juce::AudioBuffer<float> swapped;

        JucePeer (const juce::AudioBuffer<float>& ir, int block, int headSize)
        {
            // A headSize of zero selects the default uniform engine; a positive one is passed on
            // as the head size of the non-uniform scheme.
            for (auto* c : { &sameSide, &crossPath })
                *c = headSize > 0 ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { headSize })
                                  : std::make_unique<juce::dsp::Convolution>();

            const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) block, 2 };
            sameSide->prepare (spec);
            crossPath->prepare (spec);
            load (*sameSide, ir, 0);
            load (*crossPath, ir, 1);
            swapped.setSize (2, block);

            // The IR is installed asynchronously; process until both have it.
            juce::AudioBuffer<float> scratch (2, block);
            for (int i = 0; i < 2000 && (sameSide->getCurrentIRSize() == 0 || crossPath->getCurrentIRSize() == 0); ++i)
            {
                process (scratch);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        static void load (juce::dsp::Convolution& c, const juce::AudioBuffer<float>& ir, int channel)
        {
            // The chosen IR channel is copied to both channels, because left and right each need
            // the same filter within one path. Loading the two-channel IR directly would filter
            // left with IR 0 and right with IR 1 instead.
            juce::AudioBuffer<float> both (2, ir.getNumSamples());
            both.copyFrom (0, 0, ir, channel, 0, ir.getNumSamples());
            both.copyFrom (1, 0, ir, channel, 0, ir.getNumSamples());
            // Trimming could shorten the IR and normalising would change its gain. With both off,
            // this peer convolves the same taps at the same level as the others.
            c.loadImpulseResponse (std::move (both), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        }

        void process (juce::AudioBuffer<float>& io)
        {
            const int n = io.getNumSamples();
            // The crossed copy has to be taken before sameSide overwrites io in place. Afterwards
            // io's left channel holds left through IR 0, swapped's left channel holds right
            // through IR 1, and the addition gives the left output; the right one mirrors it. A
            // block may not be longer than the one given to the constructor, which sized swapped.
            swapped.copyFrom (0, 0, io, 1, 0, n);
            swapped.copyFrom (1, 0, io, 0, 0, n);
            juce::dsp::AudioBlock<float> block (io), swappedBlock (swapped);
            crossPath->process (juce::dsp::ProcessContextReplacing<float> (swappedBlock));
            sameSide->process (juce::dsp::ProcessContextReplacing<float> (block));
            io.addFrom (0, 0, swapped, 0, 0, n);
            io.addFrom (1, 0, swapped, 1, 0, n);
        }
    };

    void juceConvolution (benchmark::State& state, int headSize, const std::string& name)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        // The peer gets the IR at its plain length, without the padding that preparedIR() adds for
        // the project's own engines.
        JucePeer peer (cabinetIR (taps), block, headSize);
        juce::AudioBuffer<float> io (2, block);
        // The peer works in place, while measure() passes the same input each time. Without the
        // copy, each output would become the next input. The flag reuses io's memory instead of
        // reallocating it, and the cost of copying is part of the result.
        measure (state, name, [&] (auto& in)
        { io.makeCopyOf (in, true); peer.process (io); benchmark::DoNotOptimize (io.getReadPointer (0)); });
    }

    void juceUniform (benchmark::State& state) { juceConvolution (state, 0, "juce"); }
    void juceNonUniform (benchmark::State& state) { juceConvolution (state, 4096, "juce-nu4096"); }

    /** zita-convolver with its own 2x2 matrix; its longer partitions run in its
        own threads. process (true) waits for them instead of letting a late
        partition drop out, so all of the work is done and counted. */
    void zita (benchmark::State& state)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        auto ir = cabinetIR (taps);

        Convproc convolver;
        // The smallest partition follows the block length but may not go below the library's own
        // minimum.
        const auto minPart = (uint32_t) std::max<int> (block, Convproc::MINPART);
        if (convolver.configure (2, 2, (uint32_t) taps, (uint32_t) block, minPart, Convproc::MAXPART, 1.0f) != 0)
        {
            // Returning before measure() leaves no entry in the map, so the table shows -1 for
            // this case and ignores it when it looks for the best peer.
            state.SkipWithError ("zita-convolver refused the configuration");
            return;
        }
        // Fills the four paths of the matrix: 0 to 0 and 1 to 1 take IR channel 0, 0 to 1 and 1 to
        // 0 take channel 1. This has to happen after configure() and before the threads start.
        for (int in = 0; in < 2; ++in)
            for (int out = 0; out < 2; ++out)
                convolver.impdata_create ((uint32_t) in, (uint32_t) out, 1, ir.getWritePointer (in == out ? 0 : 1), 0, taps);
        convolver.start_process (0, SCHED_OTHER);
        // Its threads must reach their waits before the first process() or
        // stop_process(); a stop right after the start crashes or hangs it.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        juce::AudioBuffer<float> result (2, block);
        measure (state, "zita", [&] (auto& in)
        {
            // The input and output pointers are fetched again for each block, because the library
            // moves through its buffers as it processes; a pointer kept from an earlier block
            // would address the wrong place.
            for (int ch = 0; ch < 2; ++ch)
                std::copy (in.getReadPointer (ch), in.getReadPointer (ch) + block, convolver.inpdata ((uint32_t) ch));
            convolver.process (true);
            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, 0, convolver.outdata ((uint32_t) ch), block);
            benchmark::DoNotOptimize (result.getReadPointer (0));
        });

        // This only asks the threads to stop. check_stop() turns true once they have ended, and
        // only then may cleanup() free the buffers they work on.
        convolver.stop_process();
        while (! convolver.check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        convolver.cleanup();
    }

    // Registers each tap count with each block length, eight cases per benchmark. The order
    // matters: the benchmarks read taps from range (0) and the block length from range (1).
    void arguments (benchmark::internal::Benchmark* b)
    {
        for (const int taps : tapCounts)
            for (const int block : blockLengths)
                b->Args ({ taps, block });
    }

    //==============================================================================
    /** Wall time (or, with threadCpu, this thread's CPU time, which leaves out
        preemption by other processes) of every block over `seconds` of audio,
        as fractions of the block period. */
    template <typename Engine>
    std::vector<double> blockTimes (Engine& engine, int block, double seconds, bool threadCpu)
    {
        const auto input = randomBuffer (2, 48000, 5u);
        juce::AudioBuffer<float> in (2, block), result (2, block);
        // For 20 s at 64 samples this gives 15000 blocks, each with a period of 64 / 48000 s,
        // about 1.33 ms.
        const int count = (int) (seconds * sampleRate / block);
        const double period = block / sampleRate;
        std::vector<double> times;
        times.reserve ((size_t) count);

        for (int b = 0; b < count; ++b)
        {
            // Walks through one second of noise and wraps early enough that start + block stays
            // inside it. With 64-sample blocks the modulus is 47936, so block 748 starts at 47872
            // and block 749 is back at 0.
            const int start = (b * block) % (48000 - block);
            for (int ch = 0; ch < 2; ++ch)
                in.copyFrom (ch, 0, input, ch, start, block);
            const auto t0 = std::chrono::steady_clock::now();
            // The CPU clock is read inside the two wall clock readings, so those don't add to the
            // CPU figure. In wall clock mode it isn't read at all, which keeps its cost out of the
            // measured time.
            const double c0 = threadCpu ? threadCpuSeconds() : 0.0;
            engine.process (in, 2, result);
            const double c1 = threadCpu ? threadCpuSeconds() : 0.0;
            const auto t1 = std::chrono::steady_clock::now();
            times.push_back ((threadCpu ? c1 - c0 : std::chrono::duration<double> (t1 - t0).count()) / period);
        }
        // The caller picks percentiles by index and takes the last element as the maximum, so the
        // order is part of the result.
        std::sort (times.begin(), times.end());
        return times;
    }

    void printBlockTimes()
    {
        const int taps = 48000, block = 64;
        PartitionedConvolver ours;
        ours.setImpulseResponse (preparedIR (taps, block), block);
        BlockConvolver single;
        single.setImpulseResponse (preparedIR (taps, block));

        std::printf ("\nBlock time / block period, %d taps, L = %d, 20 s of audio (steady_clock per block)\n", taps, block);
        std::printf ("%-12s %10s %10s %10s %10s\n", "engine", "median", "p99", "p99.9", "max");
        auto print = [] (const char* name, const std::vector<double>& t)
        {
            // Takes the element at q times the count, limited to the last index. Of 15000 sorted
            // times the median is element 7500 and p99 element 14850. The list must not be empty,
            // since size() - 1 would wrap around.
            auto at = [&] (double q)
            { return t[std::min (t.size() - 1, (size_t) (q * (double) t.size()))]; };
            std::printf ("%-12s %10.4f %10.4f %10.4f %10.4f\n", name, at (0.5), at (0.99), at (0.999), t.back());
        };
        print ("partitioned", blockTimes (ours, block, 20.0, false));
        print ("single", blockTimes (single, block, 20.0, false));
        std::printf ("the same, thread CPU time per block (without preemption by other processes)\n");
        // The second pass continues with the same engine objects, so they are already warmed up
        // and keep the signal history of the first.
        print ("partitioned", blockTimes (ours, block, 20.0, true));
        print ("single", blockTimes (single, block, 20.0, true));
    }

    template <typename Prepare>
    double medianSeconds (Prepare&& prepare)
    {
        std::vector<double> t;
        for (int i = 0; i < 9; ++i)
        {
            const auto t0 = std::chrono::steady_clock::now();
            prepare();
            t.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
        }
        std::sort (t.begin(), t.end());
        // With nine runs this is the fifth fastest, so a few runs slowed by a cold cache or by
        // other processes don't shift it.
        return t[t.size() / 2];
    }

    void printPreparing()
    {
        std::printf ("\nPreparing a fresh engine (construct + setImpulseResponse), median of 9, IR padded as the cabinet pads it\n");
        std::printf ("%8s %6s %14s %14s %8s\n", "taps", "block", "partitioned ms", "single ms", "ratio");
        for (const int taps : tapCounts)
            for (const int block : { 64, 512 })
            {
                const auto ir = preparedIR (taps, block);
                // The IR is built once outside the timing. The engine is local to the lambda, so
                // each run starts from a new one, and its destruction is timed along with its
                // construction.
                const double ours = medianSeconds ([&]
                { PartitionedConvolver c; c.setImpulseResponse (ir, block); c.reserveChannels (2); });
                const double theirs = medianSeconds ([&]
                { BlockConvolver c; c.setImpulseResponse (ir); c.reserveChannels (2); });
                std::printf ("%8d %6d %14.3f %14.3f %8.2f\n", taps, block, 1e3 * ours, 1e3 * theirs, ours / theirs);
            }
    }

    void printTable()
    {
        // These have to match the names the benchmarks pass to measure(), or the lookup finds
        // nothing. The single-partition engine is printed but doesn't compete for best peer.
        const char* peers[] = { "juce", "juce-nu4096", "zita" };
        std::printf ("\nReal-time factor (CPU time / audio time), 48 kHz, stereo in, 2-channel IR; CPU s per 10 s = 10 x rtf\n");
        std::printf ("%6s %5s %12s %12s %12s %12s %12s %12s %12s %12s\n", "taps", "block", "partitioned", "single", "juce",
                     "juce-nu4096", "zita", "best peer", "ours/best", "ours silent");
        auto get = [] (const char* engine, int taps, int block)
        {
            const auto it = realTimeFactors.find ({ engine, taps, block });
            // -1 marks a case that didn't run, for instance because a command line filter left it
            // out.
            return it == realTimeFactors.end() ? -1.0 : it->second;
        };
        for (const int taps : tapCounts)
            for (const int block : blockLengths)
            {
                double best = -1.0;
                // Missing peers are passed over because they are negative. With 0.020, -1 and
                // 0.010 the best is 0.010; if ours is 0.005, the ratio prints as 0.50, and below 1
                // means less CPU than the best peer.
                for (const auto* p : peers)
                    if (const double v = get (p, taps, block); v > 0.0 && (best < 0.0 || v < best))
                        best = v;
                const double ours = get ("partitioned", taps, block);
                std::printf ("%6d %5d %12.5f %12.5f %12.5f %12.5f %12.5f %12.5f %12.2f %12.5f\n", taps, block, ours,
                             get ("single", taps, block), get ("juce", taps, block), get ("juce-nu4096", taps, block),
                             get ("zita", taps, block), best, best > 0.0 ? ours / best : -1.0, get ("partitioned-silent", taps, block));
            }
    }
}

// The registrations run before main() starts. Unit only sets how the library prints its times; the
// factors in the map don't depend on it.
BENCHMARK (partitioned)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (partitionedSilent)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (partitionedEight)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (singlePartition)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceUniform)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceNonUniform)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (zita)->Apply (arguments)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // Takes the library's own options, such as a filter, out of argc and argv.
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Has to come after the benchmarks, which fill the map it reads. The two reports below do
    // their own measuring and run whatever the filter selected.
    printTable();
    printBlockTimes();
    printPreparing();
    return 0;
}
