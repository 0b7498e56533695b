#pragma once

#include "convolution/RealFft.h"
#include "convolution/RouteSet.h"
#include "convolution/StagedRealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/** The parts of PartitionedConvolver: the input history both segment kinds
    read from, the zero-latency head and the time-distributed later segments.
    All sizing happens in prepare / reserve; everything else allocates nothing. */

namespace detail
{

/** The last samples of each input channel, in one power-of-two ring per channel. */
    class InputHistory
    {
    public:
        void prepare (int numChannels, int minimumLength);
        void reserve (int numChannels);
        void clear() noexcept;

    /** Stores samples [position, position + length); null stores silence. */
        void write (int channel, std::int64_t position, const float* samples, int length) noexcept;

    /** Copies samples [end - length, end) into destination. */
        void read (int channel, std::int64_t end, int length, float* destination) const noexcept;

        bool isFinite() const noexcept;

    /** How many samples back it holds. */
        int getLength() const noexcept { return ringLength; }

    private:
        std::vector<std::vector<float>> rings;
        int ringLength = 0;
    };

/** IR samples [offset, offset + count * size) cut into `count` partitions of
    `size`, each zero-padded to 2 size, scaled by 1 / (2 size) and transformed. */
    struct PartitionSpectra
    {
        void prepare (const juce::AudioBuffer<float>& ir, int support, int offset, int size, int count, const RealFft& fft);

    /** True when partition p of IR channel ch holds only zeros: its products
        add nothing, so they are not computed. A close microphone's mono IR
        leaves the cross-path channel all zeros, which halves the work of a
        dual-mono cabinet. Its spectrum is empty (half of a dual-mono
        cabinet's IR spectra). */
        bool isSilent (int ch, int p) const noexcept { return silent[(size_t) ch][(size_t) p] != 0; }

        std::vector<std::vector<Spectrum>> spectra;   // [IR channel][partition]
        std::vector<std::vector<char>> silent;        // [IR channel][partition]
    };

/** Frequency-domain delay line: the spectra of the last `count` input frames of
    every channel. A silent frame's spectrum is never read (nor computed). */
    class SpectrumDelayLine
    {
    public:
        void prepare (int numChannels, int count, int numBins);
        void reserve (int numChannels);
        void clear() noexcept;

    /** Makes the oldest slot the newest. */
        void advance() noexcept { newest = (newest + 1) % count; }

        Spectrum& newestOf (int channel) noexcept { return slots[(size_t) channel][(size_t) newest]; }
        const Spectrum& ago (int channel, int frames) const noexcept { return slots[(size_t) channel][(size_t) indexAgo (frames)]; }
        bool isSilentAgo (int frames) const noexcept { return silent[(size_t) indexAgo (frames)] != 0; }
        void markNewest (bool isSilent) noexcept { silent[(size_t) newest] = isSilent ? 1 : 0; }
        bool isFinite() const noexcept;

    private:
        int indexAgo (int frames) const noexcept { return (newest - frames + count) % count; }

        std::vector<std::vector<Spectrum>> slots;   // [channel][slot]
        std::vector<char> silent;
        int count = 1, numBins = 0, newest = 0;
    };

/** The IR's first partitions, uniformly partitioned overlap-save with FFT 2B.
    Every piece of input (never crossing a B boundary) is transformed as it
    stands, so its output is exact without waiting for the rest of the block;
    the older partitions' sum is formed once per completed block. */
    class HeadSegment
    {
    public:
        void prepare (const juce::AudioBuffer<float>& ir, int support, int partitionSize, int numPartitions,
                      int numInputs, int numOutputs);
        void reserve (int numInputs, int numOutputs);
        void clear() noexcept;

    /** Adds the output of samples [from, to) of the block that starts at
        blockStart to out (channels < numOutputs, from outOffset on). */
        void processPiece (const InputHistory& history, int numInputs, int numOutputs, std::int64_t blockStart,
                           int from, int to, bool frameIsSilent, juce::AudioBuffer<float>& out, int outOffset) noexcept;

    /** The block ended with the last piece: forms the older partitions' sum for the next block. */
        void completeBlock (int numInputs, int numOutputs) noexcept;

        bool isFinite() const noexcept;

    private:
        std::unique_ptr<RealFft> fft;
        int size = 0, numPartitions = 0, numIRChannels = 0;
        PartitionSpectra ir;
        SpectrumDelayLine delayLine;
        std::vector<Spectrum> olderSums;   // per output
        std::vector<char> olderSumIsSilent;
        Spectrum mixed;
        FftSignal frame;
    };

/** A later segment: partitions of S, FFT 2S. The work for an input block that
    just completed (forward transforms, products, inverse transforms) is spread
    over the S / B base blocks of the next window by cost (each item weighed
    by about the instructions it takes), and its result is played during the
    window after.

    The products are done a band of bins at a time, every partition's product
    for that band before the next band: the band of the sum stays in the
    first-level cache while the input and IR spectra stream past it. A whole
    partition at a time read and wrote the sum (32 KiB at S = 4096) once per
    partition, from the outer caches when several instances run. A band is
    done for every output before the next band, so outputs that meet the same
    spectra (the two sides of a dual-mono input share the IR's, a true-stereo
    pair shares all) find them still cached. Each partition's product over
    a band is an item of its own (about 1 500 instructions at 512 bins).
    Each bin still adds the same products in the same order.

    The windows start where position - phase is a multiple of S (phase a
    multiple of B below S): convolvers with different phases do their
    heaviest base blocks in different periods. Any phase gives the same
    convolution; only the rounding differs.

    The transforms are done in stages (StagedRealFft), each a separate
    item, and the frame is read in pieces: one 8192-point transform at a
    64-sample period was several periods' worth of work in one block, which
    no schedule could spread and which the phases of several convolvers
    could only keep apart now and then. Even the first later segment's
    1024-point transforms, whole, made the periods where its window ends
    the heaviest. */
    class TailSegment
    {
    public:
        void prepare (const juce::AudioBuffer<float>& ir, int support, int offset, int partitionSize, int numPartitions,
                      int baseSize, int numInputs, int numOutputs, int schedulePhase = 0);
        void reserve (int numInputs, int numOutputs);
        void clear() noexcept;

        int getPartitionSize() const noexcept { return size; }

    /** True when a window ends at this position (a base block boundary). */
        bool windowEndsAt (std::int64_t position) const noexcept { return ((position - phase) & (size - 1)) == 0; }

    /** A block of S ended at frameEnd: starts the window that computes its output. */
        void startWindow (std::int64_t frameEnd, bool frameIsSilent, int numInputs, int numOutputs, const InputHistory& history) noexcept;

    /** One base block of the window has passed: does its share of the work. */
        void tick (const InputHistory& history) noexcept;

    /** Adds this segment's output for samples [position, position + length) (within one window). */
        void addOutput (std::int64_t position, int length, int numOutputs, juce::AudioBuffer<float>& out, int outOffset) const noexcept;

        bool isFinite() const noexcept;

    private:
    /** One term of an output's sum: an input frame's spectrum times an IR partition's. */
        struct Product
        {
            const std::complex<float>* input = nullptr;
            const std::complex<float>* ir = nullptr;
        };

        double costOf (int item) const noexcept;
        static double productCost (int bins) noexcept { return 2.8 * bins + 40.0; }
        void listProducts (int output) noexcept;
        void runItem (int item, const InputHistory& history) noexcept;
        void finishAll (const InputHistory& history) noexcept;

        std::unique_ptr<StagedRealFft> fft;
        int size = 0, numPartitions = 0, numIRChannels = 0, numBins = 0, ticksPerWindow = 1, phase = 0;
        int stagesPerTransform = 1, forwardItemsPerInput = 1, inverseItemsPerOutput = 1;
        static constexpr int framePieces = 8;   // a frame of 2 S is read in this many items
        static constexpr int preferredBinsPerBand = 512;
        int numBands = 1, binsPerBand = 0, productSlots = 0;
        std::vector<double> forwardCosts, inverseCosts;   // per item of one input's or output's transform
        double forwardCost = 0.0, inverseCost = 0.0;       // their sums
        PartitionSpectra ir;
        SpectrumDelayLine delayLine;
        std::vector<Spectrum> sums;          // per output, being accumulated
        std::vector<char> sumIsSilent;
        std::vector<std::vector<Product>> products;   // per output, room for every partition's routes
        std::vector<int> numProducts;                 // per output, in this window
        std::vector<FftSignal> ready, playing;   // per output, S: the second half of the inverse transform
        std::vector<char> readyIsSilent, playingIsSilent;
        FftSignal frame;

    // The window in progress.
        bool pending = false;
        std::int64_t frameEnd = 0;
        bool frameIsSilent = true;
        int windowInputs = 0, windowOutputs = 0, numItems = 0, nextItem = 0, ticksDone = 0;
        double doneCost = 0.0, totalCost = 0.0;
    };

} // namespace detail
