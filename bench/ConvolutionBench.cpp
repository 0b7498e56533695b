// Real-time factor (CPU time / audio time) of the block convolution at 48 kHz,
// stereo input with a two-channel IR sum, against JUCE's dsp::Convolution
// (also on FFTW) as the peer. Prints a table with the ratio at the end.

#include "convolution/BlockConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <random>
#include <thread>

namespace
{
    constexpr double sampleRate = 48000.0;

    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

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

    struct Key { std::string engine; int taps, block; bool operator< (const Key& o) const { return std::tie (engine, taps, block) < std::tie (o.engine, o.taps, o.block); } };
    std::map<Key, double> realTimeFactors;

    /** Runs process(block) over the benchmark loop and records CPU / audio time. */
    template <typename Process>
    void measure (benchmark::State& state, const std::string& engine, int taps, int block, Process&& process)
    {
        auto input = randomBuffer (2, block, 99u);
        const double cpuStart = processCpuSeconds();
        std::int64_t blocks = 0;
        for (auto _ : state)
        {
            process (input);
            ++blocks;
        }
        const double cpu = processCpuSeconds() - cpuStart;
        const double audio = (double) blocks * block / sampleRate;
        state.counters["rtf"] = cpu / audio;
        realTimeFactors[{ engine, taps, block }] = cpu / audio;
    }

    void ours (benchmark::State& state)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        auto ir = randomBuffer (2, taps, 7u, (float) taps / 6.0f);
        // Prepared as the engine prepares it: zero-padded to the FFT size.
        int size = 1;
        while (size < block + taps - 1) size *= 2;
        ir.setSize (2, size, true, true);

        BlockConvolver convolver;
        convolver.setImpulseResponse (ir);
        juce::AudioBuffer<float> result (2, block);
        measure (state, "ours", taps, block, [&] (auto& in) { convolver.process (in, 2, result); benchmark::DoNotOptimize (result.getReadPointer (0)); });
    }

    /** JUCE's Convolution convolves channel k with IR channel k only; the 2x2
        routing (same side through IR 0, cross through IR 1) takes two of them. */
    struct JucePeer
    {
        juce::dsp::Convolution sameSide, crossPath;
        juce::AudioBuffer<float> swapped, cross;

        JucePeer (const juce::AudioBuffer<float>& ir, int block)
        {
            const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) block, 2 };
            sameSide.prepare (spec);
            crossPath.prepare (spec);
            load (sameSide, ir, 0);
            load (crossPath, ir, 1);
            swapped.setSize (2, block);
            cross.setSize (2, block);

            // The IR is installed asynchronously; process until both have it.
            juce::AudioBuffer<float> scratch (2, block);
            for (int i = 0; i < 2000 && (sameSide.getCurrentIRSize() == 0 || crossPath.getCurrentIRSize() == 0); ++i)
            {
                process (scratch);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        static void load (juce::dsp::Convolution& c, const juce::AudioBuffer<float>& ir, int channel)
        {
            juce::AudioBuffer<float> both (2, ir.getNumSamples());
            both.copyFrom (0, 0, ir, channel, 0, ir.getNumSamples());
            both.copyFrom (1, 0, ir, channel, 0, ir.getNumSamples());
            c.loadImpulseResponse (std::move (both), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                   juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        }

        void process (juce::AudioBuffer<float>& io)
        {
            const int n = io.getNumSamples();
            swapped.copyFrom (0, 0, io, 1, 0, n);
            swapped.copyFrom (1, 0, io, 0, 0, n);
            juce::dsp::AudioBlock<float> block (io), swappedBlock (swapped);
            crossPath.process (juce::dsp::ProcessContextReplacing<float> (swappedBlock));
            sameSide.process (juce::dsp::ProcessContextReplacing<float> (block));
            io.addFrom (0, 0, swapped, 0, 0, n);
            io.addFrom (1, 0, swapped, 1, 0, n);
        }
    };

    void juceConvolution (benchmark::State& state)
    {
        const int taps = (int) state.range (0), block = (int) state.range (1);
        JucePeer peer (randomBuffer (2, taps, 7u, (float) taps / 6.0f), block);
        juce::AudioBuffer<float> io (2, block);
        measure (state, "juce", taps, block, [&] (auto& in) { io.makeCopyOf (in, true); peer.process (io); benchmark::DoNotOptimize (io.getReadPointer (0)); });
    }

    void arguments (benchmark::internal::Benchmark* b)
    {
        for (const int taps : { 4096, 48000 })
            for (const int block : { 64, 128, 256, 512 })
                b->Args ({ taps, block });
    }
}

BENCHMARK (ours)->Apply (arguments)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceConvolution)->Apply (arguments)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\nReal-time factor (CPU time / audio time), 48 kHz, stereo in, 2-channel IR\n");
    std::printf ("%8s %6s %12s %12s %10s\n", "taps", "block", "ours", "juce", "ours/juce");
    for (const int taps : { 4096, 48000 })
        for (const int block : { 64, 128, 256, 512 })
        {
            const auto o = realTimeFactors.find ({ "ours", taps, block });
            const auto j = realTimeFactors.find ({ "juce", taps, block });
            if (o == realTimeFactors.end() || j == realTimeFactors.end())
                continue;
            std::printf ("%8d %6d %12.5f %12.5f %10.2f\n", taps, block, o->second, j->second, o->second / j->second);
        }
    return 0;
}
