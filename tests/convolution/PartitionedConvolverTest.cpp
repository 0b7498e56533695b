/*
 * Checks PartitionedConvolver against convolutions computed directly in double precision and,
 * where impulse responses change mid-stream, against BlockConvolver. In the streaming cases seeded
 * noise and a padded random IR go into a fresh engine, runInBlocks feeds it blocks of drawn
 * lengths and gathers the output, and relativeError compares that with the sum of the routed paths
 * from reference. An engine needs its IR before it gives sound. Rebuilds go through swapIn, which
 * hands the old engine to the new one so that its tail can ring on. Further cases look at routing,
 * partition layout, idling, memory and non-finite input.
 */
#include "BlockConvolver.h"
#include "convolution/PartitionedConvolver.h"
#include "processor/AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace
{
    // Float FFT rounding, summed over the partitions, stays near 2e-7 of the
    // peak (measured); 1e-6 of the reference's peak is far below any real fault.
    constexpr double relativeTolerance = 1.0e-6;

    /** Host block lengths drawn at random between shortest and longest. */
    struct BlockLengths
    {
        // Both ends are inclusive, so { 512, 512 } means a steady block. The longest must be at
        // least 1, or draw() would never reach its total.
        int shortest, longest;
        unsigned int seed = 1u;

        // The lengths add up to exactly total because the last one is cut: { 512, 512 } over 20000
        // samples gives 39 blocks of 512 (19968 samples) and one of 32. A total of 0 gives an
        // empty list, which runInBlocks can't index as soon as it has samples to feed.
        std::vector<int> draw (int total) const
        {
            // Seeded afresh on each call, so the same BlockLengths and total give the same blocks
            // again and a failure can be repeated.
            std::mt19937 rng (seed);
            std::uniform_int_distribution<int> dist (shortest, longest);
            std::vector<int> lengths;
            for (int sum = 0; sum < total; sum += lengths.back())
                lengths.push_back (std::min (dist (rng), total - sum));
            return lengths;
        }
    };

    enum class Signal
    {
        noise,
        clicks,   // for long IRs: keeps the direct reference affordable while every partition still sees signal
        bursts    // an idle track: noise, then exact silence, some gaps shorter and some longer than the IR
    };

    // Starts from noise for every kind and then silences parts of it, so the samples that remain
    // keep their noise values. Bursts need a length of at least 3, since the longest span is
    // length / 3.
    juce::AudioBuffer<float> testSignal (int channels, int length, Signal kind, unsigned int seed)
    {
        auto signal = TestSupport::noiseBuffer (channels, length, seed);
        if (kind == Signal::noise)
            return signal;

        std::mt19937 rng (seed);
        if (kind == Signal::bursts)
        {
            // Cut by the same lengths on every channel except the last, which
            // falls silent a little later: frames silent on one input only.
            std::uniform_int_distribution<int> span (1, length / 3);
            // The signal opens with sound, and sound and silence then take turns, each with a
            // newly drawn span.
            bool sound = true;
            for (int n = 0; n < length;)
            {
                // One span is drawn for all channels together. With 40000 samples it lies between
                // 1 and 13333, so against an IR of 3000 taps some silences can let the tail end
                // and others can't.
                const int end = std::min (length, n + span (rng));
                if (! sound)
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        // Only the start of the silence moves, by 37 samples on the last of
                        // several channels; all channels wake together at end. A gap of 37 samples
                        // or less leaves that channel sounding throughout, as from is limited to
                        // end and nothing is cleared. A mono signal has no such shift.
                        const int from = std::min (end, n + (ch > 0 && ch == channels - 1 ? 37 : 0));
                        signal.clear (ch, from, end - from);
                    }
                sound = ! sound;
                n = end;
            }
            return signal;
        }

        // The generator runs on from channel to channel, so after the first click, which all
        // channels share at sample 1000, each channel has its own click times.
        std::uniform_int_distribution<int> gap (100, 600);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* s = signal.getWritePointer (ch);
            // The first 1000 samples stay full noise on every channel; thinning starts only here.
            // After that about one sample in 350 survives, the mean of gaps from 100 to 600.
            int nextClick = 1000;
            for (int n = 1000; n < length; ++n)
                if (n == nextClick)
                    nextClick += gap (rng);
                else
                    s[n] = 0.0f;
        }
        return signal;
    }

    /** Expected output channel c of the routing, in double precision. */
    std::vector<double> reference (const juce::AudioBuffer<float>& input, int numInputs,
                                   const juce::AudioBuffer<float>& ir, int outputChannel, int start = 0)
    {
        // As long as the input, so whatever rings on past the last input sample is left out, just
        // as the engine has no blocks in which to give it.
        std::vector<double> out ((size_t) input.getNumSamples(), 0.0);
        // Tries every pair of IR channel and input and adds up those routed to this output. Two
        // inputs into a stereo IR give each output two paths; a pair without a path matches no
        // output.
        for (int i = 0; i < ir.getNumChannels(); ++i)
            for (int j = 0; j < numInputs; ++j)
                if (RouteSet::outputFor (i, j, numInputs) == outputChannel)
                {
                    // Input before start is left out altogether, so y[0] belongs to sample start
                    // of the output. A start above 0 therefore stands for an engine that came into
                    // play at that sample.
                    const auto y = TestSupport::convolve (input.getReadPointer (j, start), input.getNumSamples() - start,
                                                          ir.getReadPointer (i), ir.getNumSamples());
                    // Bounded on both sides: y may run past the end of the output, and it may also
                    // be shorter than what is left of it.
                    for (size_t n = 0; n + (size_t) start < out.size() && n < y.size(); ++n)
                        out[n + (size_t) start] += y[n];
                }
        return out;
    }

    /** Largest |expected - actual| as a fraction of the expected peak. */
    double relativeError (const std::vector<double>& expected, const float* actual, int begin, int end)
    {
        // The floor keeps an all-zero expectation from dividing by zero and makes it strict. Mono
        // into an IR whose channel 1 is zero leaves output 1 silent, and at a tolerance of 1e-6
        // the actual samples may then stray by no more than 1e-15.
        double peak = 1.0e-9, worst = 0.0;
        for (int n = begin; n < end; ++n)
        {
            // The peak is taken over the same range [begin, end) as the error, so a quiet stretch
            // checked alone is measured against its own level.
            peak = std::max (peak, std::abs (expected[(size_t) n]));
            worst = std::max (worst, std::abs (expected[(size_t) n] - (double) actual[n]));
        }
        return worst / peak;
    }

    /** Feeds input [start, end) through the engine in blocks of the given lengths into output. */
    template <typename Engine>
    void runInBlocks (Engine& engine, const juce::AudioBuffer<float>& input, int numInputs, int start, int end,
                      const std::vector<int>& lengths, juce::AudioBuffer<float>& output)
    {
        // Both buffers are reused from block to block, and result is the engine's to size; only
        // output holds the whole signal.
        juce::AudioBuffer<float> block, result;
        size_t b = 0;
        for (int position = start; position < end; ++b)
        {
            // Starts at the first length on every call and wraps round when the list runs out. The
            // last block is cut at end, so a call never feeds input that belongs to the next
            // engine after a switch.
            const int length = std::min (lengths[b % lengths.size()], end - position);
            block.setSize (input.getNumChannels(), length);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, input, ch, position, length);
            engine.process (block, numInputs, result);
            // Each block must come back at its own length, which is why the output can be copied
            // to the position the input came from. A failed ASSERT leaves this helper only; the
            // calling test goes on.
            ASSERT_EQ (result.getNumSamples(), length);
            // The engine decides the number of output channels, for example two for mono into a
            // stereo IR, so output grows on demand. What is already there is kept and new space is
            // cleared. An output that is wide enough must already have room for the whole input.
            if (output.getNumChannels() < result.getNumChannels())
                output.setSize (result.getNumChannels(), input.getNumSamples(), true, true);
            for (int ch = 0; ch < result.getNumChannels(); ++ch)
                output.copyFrom (ch, position, result, ch, 0, length);
            position += length;
        }
    }

    /** IR of `support` random decaying samples, zero-padded to `size`. */
    juce::AudioBuffer<float> paddedIR (int channels, int support, int size, unsigned int seed)
    {
        auto ir = TestSupport::noiseBuffer (channels, support, seed, 0.2f);
        // The ramp ends at 0.1 and not at zero, so the last taps still carry level. The streams
        // rely on this when they expect getIRSupport() to equal support.
        for (int ch = 0; ch < channels; ++ch)
            ir.applyGainRamp (ch, 0, support, 1.0f, 0.1f);
        // Keeps the taps and clears the added space; the padding has to be exact zeros, or the
        // engine would count it as part of the response.
        ir.setSize (channels, size, true, true);
        return ir;
    }

    // GoogleTest allows only letters, digits and underscores in these names, so the spaced text in
    // `what` can't serve. The index does, and PrintTo gives the readable text.
    template <typename Case>
    std::string caseName (const ::testing::TestParamInfo<Case>& param)
    {
        return "case" + std::to_string (param.index);
    }

    /** Stretches of exact zeros in the IR, whose products the engine skips. */
    enum class IrZeros
    {
        none,
        crossPath,  // channel 1 all zeros: a close microphone's mono IR heard by a stereo input
        gaps        // zeros over several partitions of head and tail, the last taps kept
    };

    // Both kinds leave the last nonzero tap of the longest channel in place, so the support stays
    // what the case states. The IR needs a second channel for crossPath and at least 670 samples
    // for gaps.
    void zeroOut (juce::AudioBuffer<float>& ir, IrZeros zeros, int support)
    {
        // Channel 1 carries input 0 to output 1 and, with two inputs, input 1 to output 0. Without
        // it two inputs stay apart, each heard on its own side, and a mono input leaves output 1
        // silent.
        if (zeros == IrZeros::crossPath)
            ir.clear (1, 0, ir.getNumSamples());
        if (zeros == IrZeros::gaps)
            for (int ch = 0; ch < ir.getNumChannels(); ++ch)
            {
                ir.clear (ch, 70, 600);
                // With a support of 48000 this clears taps 12000 to 35999. The last quarter stays,
                // so the engine must still place the late taps correctly after a long run of
                // zeros.
                ir.clear (ch, support / 4, support / 2);
            }
    }

    //==============================================================================
    struct StreamCase
    {
        const char* what;
        // irSupport counts the taps that carry sound, irSize the padded length handed to the
        // engine. preparedBlock is only what the engine is told to expect; the blocks really fed
        // may be far longer or shorter.
        int numInputs, irChannels, irSupport, irSize, preparedBlock;
        BlockLengths blocks;
        int signalLength;
        Signal signal;
        // This field and the next have defaults and stand last, so that the cases without zeros or
        // a phase can leave them out.
        IrZeros zeros = IrZeros::none;
        double schedulePhase = 0.0;   // as a live instance's worker gives it
    };

    // GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
    // StreamCase. Without it a failure would show the raw bytes of the case.
    void PrintTo (const StreamCase& c, std::ostream* os) { *os << c.what; }

    class PartitionedStream : public ::testing::TestWithParam<StreamCase>
    {};

    TEST_P (PartitionedStream, EqualsTheLinearConvolutionOfTheWholeSignal)
    {
        const auto& c = GetParam();
        auto ir = paddedIR (c.irChannels, c.irSupport, c.irSize, 5u);
        zeroOut (ir, c.zeros, c.irSupport);
        const auto input = testSignal (c.numInputs, c.signalLength, c.signal, 17u);

        PartitionedConvolver engine;
        // Set for the thread and not for the engine, so it has to be in place before
        // setImpulseResponse() and is put back to 0 straight after. Otherwise engines built later
        // on this thread would inherit it.
        PartitionedConvolver::setSchedulePhaseOfThisThread (c.schedulePhase);
        engine.setImpulseResponse (ir, c.preparedBlock);
        PartitionedConvolver::setSchedulePhaseOfThisThread (0.0);
        // The padding must not count: a support of 5 in an IR of 8192 samples has to be reported
        // as 5.
        EXPECT_EQ (engine.getIRSupport(), c.irSupport);

        juce::AudioBuffer<float> output;
        runInBlocks (engine, input, c.numInputs, 0, c.signalLength, c.blocks.draw (c.signalLength), output);

        // The wider side decides: two inputs into a mono IR give two outputs, mono into a stereo
        // IR gives two, and three inputs into a stereo IR give three.
        ASSERT_EQ (output.getNumChannels(), std::max (c.irChannels, c.numInputs));
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            EXPECT_LE (relativeError (reference (input, c.numInputs, ir, ch), output.getReadPointer (ch), 0, c.signalLength),
                       relativeTolerance)
                << "output channel " << ch;
    }

    // Signals are longer than their IRs, so the last taps are heard too: 110000 samples against
    // 48000 taps leave 62000 in which the whole response is in play.
    INSTANTIATE_TEST_SUITE_P (Streams, PartitionedStream, ::testing::Values (
        StreamCase { "mono in, stereo IR, steady blocks",          1, 2, 1500, 2048, 512, { 512, 512 }, 20000, Signal::noise },
        StreamCase { "stereo in (cross paths), random blocks",     2, 2, 3000, 4096, 256, { 1, 1100 }, 20000, Signal::noise },
        StreamCase { "stereo in, mono IR",                         2, 1, 700, 1024, 256, { 200, 300 }, 12000, Signal::noise },
        StreamCase { "three inputs: dual mono beyond the pair",    3, 2, 700, 1024, 128, { 1, 300 }, 12000, Signal::noise },
        StreamCase { "one-sample IR",                              1, 2, 1, 32, 64, { 1, 200 }, 5000, Signal::noise },
        StreamCase { "support far shorter than the padding",       2, 2, 5, 8192, 64, { 1, 700 }, 8000, Signal::noise },
        StreamCase { "4096 taps at 64",                            2, 2, 4096, 8192, 64, { 64, 64 }, 20000, Signal::noise },
        StreamCase { "single samples into the largest base",       1, 2, 2000, 4096, 512, { 1, 1 }, 6000, Signal::noise },
        StreamCase { "48000 taps, blocks 1..8192 around 64",       2, 2, 48000, 65536, 64, { 1, 8192 }, 110000, Signal::clicks },
        StreamCase { "48000 taps at 512, mono",                    1, 2, 48000, 65536, 512, { 512, 512 }, 110000, Signal::clicks },
        StreamCase { "blocks much longer than prepared",           2, 2, 20000, 32768, 32, { 1000, 8192 }, 60000, Signal::clicks },
        StreamCase { "silences between bursts, stereo at 64",      2, 2, 3000, 4096, 64, { 1, 700 }, 40000, Signal::bursts },
        StreamCase { "silences between bursts, 8000 taps, mono",   1, 2, 8000, 8192, 128, { 64, 1500 }, 60000, Signal::bursts },
        StreamCase { "stereo in, cross path all zeros",            2, 2, 48000, 65536, 64, { 1, 700 }, 110000, Signal::clicks, IrZeros::crossPath },
        StreamCase { "mono in, cross path all zeros",              1, 2, 3000, 4096, 128, { 1, 300 }, 12000, Signal::noise, IrZeros::crossPath },
        StreamCase { "zeros across partitions of head and tail",   2, 2, 48000, 65536, 64, { 1, 700 }, 110000, Signal::clicks, IrZeros::gaps },
        // Windows that start off the block grid's multiples of S: the first
        // starts within the first S samples, while the history before it is silence.
        StreamCase { "48000 taps at 64, phase 0.618",              2, 2, 48000, 65536, 64, { 64, 64 }, 110000, Signal::clicks, IrZeros::none, 0.618 },
        StreamCase { "48000 taps, random blocks, phase 0.99",      2, 2, 48000, 65536, 64, { 1, 8192 }, 110000, Signal::clicks, IrZeros::crossPath, 0.99 },
        StreamCase { "bursts at 128, phase 0.236",                 1, 2, 8000, 8192, 128, { 64, 1500 }, 60000, Signal::bursts, IrZeros::none, 0.236 },
        StreamCase { "4096 taps at 64, phase 0.5",                 2, 2, 4096, 8192, 64, { 1, 300 }, 20000, Signal::noise, IrZeros::none, 0.5 },
        // The last segment at 256 samples transforms 32768 points in stages.
        StreamCase { "48000 taps at 256, random blocks",           2, 2, 48000, 65536, 256, { 1, 1000 }, 110000, Signal::clicks }),
        caseName<StreamCase>);

    //==============================================================================
    TEST (PartitionedConvolution, FallsIdleInLongSilenceAndWakesWithTheFirstSample)
    {
        // Sound, a silence far longer than the IR, then sound again from one
        // single sample on: the engine must sleep through the silence and
        // give the exact convolution when the sound comes back.
        const int support = 3000, length = 60000, resume = 40001;
        const auto ir = paddedIR (2, support, 4096, 5u);
        auto input = TestSupport::noiseBuffer (2, length, 9u);
        // Silent from 5000 to 40000 on both inputs, 35001 samples against an IR of 3000. The
        // blocks of 64 and 23 put sample 40001 inside a block, at its fifth sample, so the engine
        // can't count on waking at a block's start.
        for (int ch = 0; ch < 2; ++ch)
            input.clear (ch, 5000, resume - 5000);
        input.clear (0, resume, length - resume); // only the right input comes back

        PartitionedConvolver engine;
        engine.setImpulseResponse (ir, 64);
        juce::AudioBuffer<float> output (2, length), block, result;
        int idleFrom = -1;
        bool awakeAfter = true;
        for (int position = 0, b = 0; position < length; ++b)
        {
            // Takes turns between the prepared length and a shorter one, so block ends drift
            // against any grid of 64 samples.
            const int count = std::min (b % 2 == 0 ? 64 : 23, length - position);
            block.setSize (2, count);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, position, count);
            engine.process (block, 2, result);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, position, result, ch, 0, count);
            position += count;
            // Notes the end of the first block after which the engine reports idle. It stays -1 if
            // that never happens, which the lower bound below turns into a failure.
            if (idleFrom < 0 && engine.isIdle())
                idleFrom = position;
            // A position past resume means that the returning sample has been fed, so from this
            // block on the engine must report itself awake every time.
            if (position > resume)
                awakeAfter = awakeAfter && ! engine.isIdle();
        }

        // It sleeps once the frames that held sound have all passed, well
        // before the sound returns, and not while there is sound.
        EXPECT_GT (idleFrom, 5000 + support);
        // The last sound is sample 4999 and its response ends at 7998, hence the lower bound of
        // 8000. This upper bound of 30001 asks for sleep at least 10000 samples before the sound
        // returns.
        EXPECT_LT (idleFrom, resume - 10000);
        EXPECT_TRUE (awakeAfter);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_LE (relativeError (reference (input, 2, ir, ch), output.getReadPointer (ch), 0, length), relativeTolerance)
                << "output channel " << ch;
            // Without an idle position there is no valid start for the range below.
            if (idleFrom > 0)
            {
                // Up to the piece that holds the returning sound, whose
                // transform spreads its rounding over the whole piece.
                EXPECT_EQ (output.getMagnitude (ch, idleFrom, resume - 64 - idleFrom), 0.0f) << "output channel " << ch;
            }
        }
    }

    TEST (PartitionedConvolution, RoutesEveryInputThroughTheTableOfPaths)
    {
        // Each input is one click at its own time, each IR channel one tap at
        // its own delay and gain, so every (IR channel, input) path lands on
        // its own sample of the output it is routed to.
        const std::tuple<int, int, int, int> routes[] = {
            // irChannel, inputChannel, numInputs, output (-1: no path)
            { 0, 0, 1, 0 },
            { 1, 0, 1, 1 },
            { 0, 0, 2, 0 },
            { 1, 0, 2, 1 },
            { 0, 1, 2, 1 },
            { 1, 1, 2, 0 },
            { 0, 0, 3, 0 },
            { 1, 0, 3, 1 },
            { 0, 1, 3, 1 },
            { 1, 1, 3, 0 },
            { 0, 2, 3, 2 },
            { 1, 2, 3, -1 }
        };
        // Delays stay below the 100 samples between clicks, so no two paths share a sample: input
        // 0 lands on 13 and 50, input 1 on 113 and 150, input 2 on 213 and 250.
        const int delay[] = { 3, 40 };
        // These gains and the click gains are powers of two, so the expected products are exact in
        // float.
        const float tapGain[] = { 0.5f, 0.25f };
        const float clickGain[] = { 1.0f, 2.0f, 4.0f };
        auto clickTime = [] (int input)
        { return 10 + 100 * input; };

        juce::AudioBuffer<float> ir (2, 64);
        ir.clear();
        for (int i = 0; i < 2; ++i)
            ir.setSample (i, delay[i], tapGain[i]);

        for (const int numInputs : { 1, 2, 3 })
        {
            juce::AudioBuffer<float> input (numInputs, 512);
            input.clear();
            for (int j = 0; j < numInputs; ++j)
                input.setSample (j, clickTime (j), clickGain[j]);

            juce::AudioBuffer<float> expected (std::max (2, numInputs), 512);
            expected.clear();
            // For two inputs this gives output 0 the value 0.5 at samples 13 and 150, and output 1
            // the value 0.25 at 50 and 1.0 at 113. A pair marked -1 adds nothing, so the third
            // input through IR channel 1 must stay silent at 250 on every output.
            for (const auto& [i, j, n, out] : routes)
                if (n == numInputs && out >= 0)
                    expected.addSample (out, clickTime (j) + delay[i], clickGain[j] * tapGain[i]);

            // A new engine for each number of inputs, so no tail from the previous round can reach
            // this one.
            PartitionedConvolver engine;
            engine.setImpulseResponse (ir, 64);
            juce::AudioBuffer<float> output;
            engine.process (input, numInputs, output);

            ASSERT_EQ (output.getNumChannels(), expected.getNumChannels());
            for (int c = 0; c < output.getNumChannels(); ++c)
                for (int n = 0; n < 512; ++n)
                    EXPECT_NEAR (output.getSample (c, n), expected.getSample (c, n), 1.0e-6f)
                        << numInputs << " inputs, output " << c << ", sample " << n;
        }
    }

    TEST (PartitionPlan, SegmentsTileTheSupportWithPowersOfTwo)
    {
        for (const int block : { 1, 64, 100, 512, 4096 })
            for (const int support : { 0, 1, 1023, 1024, 1025, 48000, 300000 })
            {
                const auto plan = PartitionPlan::make (support, block);
                EXPECT_GE (plan.baseSize, PartitionPlan::smallestBase);
                EXPECT_LE (plan.baseSize, PartitionPlan::largestBase);
                // The base follows the block upwards only as far as largestBase; longer blocks
                // must be served with the largest base.
                EXPECT_GE (plan.baseSize, std::min (block, PartitionPlan::largestBase));

                // Counts the taps laid out so far. As each segment must start exactly there, the
                // segments have neither gap nor overlap, and no tap is skipped or heard twice.
                int covered = 0;
                for (const auto& s : plan.segments)
                {
                    EXPECT_EQ (s.offset, covered);
                    // A power of two has a single bit set, so clearing its lowest bit leaves 0: 64
                    // & 63 is 0, while 96 & 95 is 64.
                    EXPECT_EQ (s.partitionSize & (s.partitionSize - 1), 0);
                    // Time to arrive and time to compute: a later segment starts two partitions in.
                    if (s.offset > 0)
                    {
                        EXPECT_EQ (s.offset, 2 * s.partitionSize);
                    }
                    covered += s.numPartitions * s.partitionSize;
                }
                EXPECT_GE (covered, support) << block << " " << support;
                // Without its last partition the plan would fall short, so none is superfluous. If
                // the last partitions held 64 taps, a support of 1025 could be covered up to 1088
                // but not up to 1152. A support of 0 counts as 1 here, which allows a single
                // partition.
                EXPECT_LT (covered - plan.segments.back().partitionSize, std::max (support, 1));
            }
    }

    TEST (PartitionedConvolution, BeforeAnyIRTheResultIsSilentWithInputChannels)
    {
        PartitionedConvolver engine;
        const auto input = TestSupport::noiseBuffer (2, 256, 3u);
        juce::AudioBuffer<float> result;
        // Without an IR the engine still has to size the empty result like the input, so a caller
        // can use it without a special case.
        engine.process (input, 2, result);
        EXPECT_EQ (result.getNumChannels(), 2);
        EXPECT_EQ (result.getNumSamples(), 256);
        EXPECT_EQ (result.getMagnitude (0, 256), 0.0f);
        EXPECT_FALSE (engine.hasPlan());
    }

    //==============================================================================
    /** Replaces the engine: the old sound rings on unless the new prepared
        length is smaller, and is dropped otherwise (the cabinet fades it out
        instead, see CabinetConvolverTest). Returns what is to be freed. */
    std::unique_ptr<PartitionedConvolver> swapIn (std::unique_ptr<PartitionedConvolver>& current,
                                                  std::unique_ptr<PartitionedConvolver> fresh)
    {
        // From here on the names are crossed: current is the new engine and fresh holds the old
        // one.
        std::swap (current, fresh);
        // The prepared length is that of the padded IR and not of its support, so a response with
        // fewer taps at the same padding still keeps the old tail.
        if (current->getPreparedLength() >= fresh->getPreparedLength())
            return current->continueTailOf (std::move (fresh));
        return fresh;
    }

    // The same rule for the reference engine, judged by its FFT size. The tail has to be taken
    // over before the assignment, which destroys the old engine.
    void swapIn (std::unique_ptr<BlockConvolver>& current, std::unique_ptr<BlockConvolver> fresh)
    {
        if (fresh->getFftSize() >= current->getFftSize())
            fresh->continueTailOf (*current);
        current = std::move (fresh);
    }

    TEST (PartitionedConvolution, SameOutputAsTheSinglePartitionDesignAcrossRebuildsAndBlockChanges)
    {
        struct Stage
        {
            int support, size, preparedBlock, samples;
            BlockLengths blocks;
        };
        // Only the fourth stage has a smaller size than the one before it, 1024 after 16384, so it
        // alone drops the tail; the others carry it on.
        const Stage stages[] = {
            { 3000, 4096, 256, 15000, { 1, 2000, 3u } },
            { 9000, 16384, 64, 20000, { 64, 64 } },
            { 9500, 16384, 512, 3000, { 1, 600, 4u } },     // same size, switched within the old tail
            { 500, 1024, 128, 12000, { 100, 140, 5u } },    // shrinks: the old tail is dropped
            { 20000, 32768, 64, 40000, { 1, 8192, 6u } }
        };

        int total = 0;
        for (const auto& s : stages)
            total += s.samples;
        // One unbroken input runs through all stages, so sound fed in one stage can ring into the
        // next.
        const auto input = TestSupport::noiseBuffer (2, total, 41u);

        auto ours = std::make_unique<PartitionedConvolver>();
        auto theirs = std::make_unique<BlockConvolver>();
        juce::AudioBuffer<float> ourOutput (2, total), theirOutput (2, total);

        int start = 0;
        unsigned int seed = 50u;
        for (const auto& s : stages)
        {
            const auto ir = paddedIR (2, s.support, s.size, seed++);
            auto fresh = std::make_unique<PartitionedConvolver>();
            fresh->setImpulseResponse (ir, s.preparedBlock);
            swapIn (ours, std::move (fresh));
            auto freshReference = std::make_unique<BlockConvolver>();
            freshReference->setImpulseResponse (ir);
            swapIn (theirs, std::move (freshReference));

            // Drawn once and given to both engines, so they get the same blocks and differ only in
            // how they compute.
            const auto lengths = s.blocks.draw (s.samples);
            runInBlocks (*ours, input, 2, start, start + s.samples, lengths, ourOutput);
            runInBlocks (*theirs, input, 2, start, start + s.samples, lengths, theirOutput);
            start += s.samples;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<double> expected ((size_t) total);
            for (int n = 0; n < total; ++n)
                expected[(size_t) n] = theirOutput.getSample (ch, n);
            // Both sides are float results with their own rounding, hence twice the tolerance used
            // against the double-precision reference.
            EXPECT_LE (relativeError (expected, ourOutput.getReadPointer (ch), 0, total), 2.0e-6) << "channel " << ch;
        }
    }

    //==============================================================================
    struct SwitchCase
    {
        const char* what;
        // The first engine has supportOld and every later one supportNew. The gap plays no part
        // with a single switch.
        int switches, gap;   // how many rebuilds, samples between them
        int supportOld, supportNew;
    };

    void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.what; }

    class RingingTail : public ::testing::TestWithParam<SwitchCase>
    {};

    TEST_P (RingingTail, EveryKeptPredecessorRingsOutExactly)
    {
        const auto& c = GetParam();
        const int blockLength = 96, first = 5000;
        // Leaves room after the last switch for the longest response and 2000 samples more, so
        // that every tail has ended when the count of ringing predecessors is checked at the end.
        const int total = first + c.switches * c.gap + std::max (c.supportOld, c.supportNew) + 2000;
        const auto input = TestSupport::noiseBuffer (2, total, 61u);
        const auto lengths = BlockLengths { 1, 300, 62u }.draw (total);

        std::vector<juce::AudioBuffer<float>> irs;
        std::vector<int> switchAt;
        auto engine = std::make_unique<PartitionedConvolver>();
        juce::AudioBuffer<float> output;
        int dropped = 0;

        for (int k = 0; k <= c.switches; ++k)
        {
            const int support = k == 0 ? c.supportOld : c.supportNew;
            // All IRs are padded to the same size, so swapIn never drops a tail for its length,
            // even from 20000 taps to 2000. What comes back is then what continueTailOf() itself
            // gave up.
            irs.push_back (paddedIR (2, support, 65536, 70u + (unsigned int) k));
            auto fresh = std::make_unique<PartitionedConvolver>();
            fresh->setImpulseResponse (irs.back(), blockLength);
            fresh->reserveChannels (2);

            // Engine 0 starts with the signal and engine k at switch k: with a gap of 3000 the
            // switches fall at 5000, 8000 and 11000.
            const int start = k == 0 ? 0 : first + (k - 1) * c.gap;
            switchAt.push_back (start);
            if (k == 0)
                engine = std::move (fresh);
            else if (auto freed = swapIn (engine, std::move (fresh)))
                ++dropped;

            // The same formula as the start of the next engine, so the ranges meet without a gap
            // and every sample goes to exactly one engine.
            const int end = k == c.switches ? total : first + k * c.gap;
            runInBlocks (*engine, input, 2, start, end, lengths, output);
        }

        // Kept: the last maxRingingPredecessors IRs before the newest, each
        // answering the input from its own start to the next switch.
        const int oldestKept = std::max (0, c.switches - PartitionedConvolver::maxRingingPredecessors);
        // Something may be given back only when there were more switches than predecessors that
        // may ring, and then it must be.
        EXPECT_EQ (dropped > 0, oldestKept > 0);

        for (int ch = 0; ch < 2; ++ch)
        {
            std::vector<double> expected ((size_t) total, 0.0);
            for (int k = oldestKept; k <= c.switches; ++k)
            {
                const int end = k == c.switches ? total : switchAt[(size_t) k + 1];
                // Engine k heard only the input between its own switch and the next one, so the
                // rest is silenced. Its response still rings past that end, and adding up these
                // parts gives what should sound.
                auto segment = input;
                for (int s = 0; s < 2; ++s)
                {
                    segment.clear (s, 0, switchAt[(size_t) k]);
                    segment.clear (s, end, total - end);
                }
                const auto part = reference (segment, 2, irs[(size_t) k], ch, switchAt[(size_t) k]);
                for (size_t n = 0; n < expected.size(); ++n)
                    expected[n] += part[n];
            }
            // Dropped tails sounded until the switch that dropped them.
            const int checkFrom = oldestKept > 0 ? switchAt.back() : 0;
            EXPECT_LE (relativeError (expected, output.getReadPointer (ch), checkFrom, total), relativeTolerance)
                << c.what << ", channel " << ch;
        }

        EXPECT_EQ (engine->getNumRingingPredecessors(), 0) << "all tails have ended";
    }

    INSTANTIATE_TEST_SUITE_P (Switches, RingingTail, ::testing::Values (
        SwitchCase { "one switch, long old tail into a short IR",  1, 0, 20000, 2000 },
        SwitchCase { "three switches inside the old tail",         3, 3000, 20000, 9000 },
        SwitchCase { "more switches than predecessors ring",       11, 700, 9000, 9000 }),
        caseName<SwitchCase>);

    //==============================================================================
    TEST (PartitionedConvolution, GivesBackItsPredecessorsOnceTheyHaveRungOut)
    {
        // Held until its response has ended, then handed back once: kept any
        // longer, a rung-out engine's memory stayed with the instance.
        const auto ir = paddedIR (2, 3000, 4096, 5u);
        // With 3000 taps the response to these 2000 samples lasts 2999 samples beyond them. After
        // 1000 samples of silence it still rings; after 3000 it has ended.
        const auto input = testSignal (2, 2000, Signal::noise, 17u);
        juce::AudioBuffer<float> result;
        auto old = std::make_unique<PartitionedConvolver>();
        old->setImpulseResponse (ir, 256);
        old->process (input, 2, result);

        PartitionedConvolver engine;
        engine.setImpulseResponse (ir, 256);
        // A null result says that the new engine took the old one over and pushed out no other.
        EXPECT_EQ (engine.continueTailOf (std::move (old)), nullptr);
        juce::AudioBuffer<float> silence (2, 1000);
        silence.clear();
        engine.process (silence, 2, result);
        EXPECT_EQ (engine.takeFinishedPredecessors(), nullptr) << "still ringing";
        EXPECT_EQ (engine.getNumRingingPredecessors(), 1);
        for (int n = 0; n < 2; ++n)
            engine.process (silence, 2, result);
        // A predecessor leaves this count as soon as it has rung out, yet stays with the engine
        // until it is collected, and it can be collected only once.
        EXPECT_EQ (engine.getNumRingingPredecessors(), 0);
        EXPECT_NE (engine.takeFinishedPredecessors(), nullptr);
        EXPECT_EQ (engine.takeFinishedPredecessors(), nullptr);
    }

    TEST (PartitionedConvolution, SteadyStateAllocatesNothing)
    {
        if (! AllocationCounter::isAvailable())
            GTEST_SKIP() << "allocation counting is unavailable in this build";

        auto engine = std::make_unique<PartitionedConvolver>();
        engine->setImpulseResponse (paddedIR (2, 48000, 65536, 82u), 64);
        auto fresh = std::make_unique<PartitionedConvolver>();
        fresh->setImpulseResponse (paddedIR (2, 30000, 65536, 83u), 64);
        fresh->reserveChannels (2);

        // Sized for the longest block before counting starts, like the block below it, so later
        // size changes fit in memory that is already there.
        juce::AudioBuffer<float> result (2, 8192);
        auto block = TestSupport::noiseBuffer (2, 8192, 81u);
        // Drawn before arm(), since the growing vector allocates.
        const auto lengths = BlockLengths { 1, 8192, 84u }.draw (200000);

        AllocationCounter::arm();
        for (size_t b = 0; b < lengths.size(); ++b)
        {
            if (b == 300 && swapIn (engine, std::move (fresh)) != nullptr)
                ADD_FAILURE() << "nothing should be given back while the old tail rings";
            // The last argument keeps the allocation made for 8192 samples, which no drawn length
            // exceeds. Which samples the block then holds doesn't matter, as the output isn't
            // compared.
            block.setSize (2, lengths[b], false, false, true);
            engine->process (block, 2, result);
        }
        // Read before the checks below, whose own allocations would otherwise be counted.
        const long allocations = AllocationCounter::disarm();

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (engine->getPreparedLength(), 65536);
    }

    //==============================================================================
    TEST (PartitionedConvolution, NonFiniteInputIsSeenInTheTailAndClearTailForgetsIt)
    {
        auto old = std::make_unique<PartitionedConvolver>();
        old->setImpulseResponse (paddedIR (2, 20000, 32768, 91u), 128);
        auto input = TestSupport::noiseBuffer (2, 128, 92u);
        juce::AudioBuffer<float> result;
        old->process (input, 2, result);
        EXPECT_TRUE (old->tailIsFinite());

        // One bad sample on one channel is enough, and the engine must report it although the
        // block before it was clean noise.
        input.setSample (1, 77, std::numeric_limits<float>::quiet_NaN());
        old->process (input, 2, result);
        EXPECT_FALSE (old->tailIsFinite());

        // The bad sound also rings in a successor until the tail is cleared.
        auto engine = std::make_unique<PartitionedConvolver>();
        engine->setImpulseResponse (paddedIR (2, 20000, 32768, 93u), 128);
        EXPECT_EQ (engine->continueTailOf (std::move (old)), nullptr);
        // The new engine hasn't processed anything yet, so the report can only come from the
        // predecessor it took over.
        EXPECT_FALSE (engine->tailIsFinite());

        // Clearing covers the engine's own history and its predecessors, so the count drops to 0
        // without waiting for them to ring out.
        engine->clearTail();
        EXPECT_TRUE (engine->tailIsFinite());
        EXPECT_EQ (engine->getNumRingingPredecessors(), 0);

        juce::AudioBuffer<float> zeros (2, 5000);
        zeros.clear();
        // Exact zeros must come out for silence; any remainder of the 20000-tap response would
        // show up in these 5000 samples.
        engine->process (zeros, 2, result);
        EXPECT_EQ (result.getMagnitude (0, 5000), 0.0f);
        EXPECT_TRUE (engine->tailIsFinite());
    }
}
