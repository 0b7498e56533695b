/*
 * Convolves input with an impulse response cut into equal partitions, by overlap-save with
 * transforms of twice the partition size. Past input lies in rings; each frame's spectrum enters a
 * delay line, where a partition meets the frame of its own age. The head segment transforms the
 * unfinished block again for each piece, so its output needs no waiting, while the tail segment
 * spreads one frame's work over many ticks and plays the result a window later. Silence flags
 * travel with the spectra and buffers: a set flag means the contents are stale and must not be
 * read. Prepare comes first, then reserve for more channels, and input must be in the history
 * before a segment reads it.
 */
#include "convolution/ConvolutionSegments.h"
#include "convolution/DspHelpers.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
    using DspHelpers::allFinite;
    using DspHelpers::multiplyAdd;

    // Only adds spectra and leaves those already there alone, so channels can be added without
    // losing the sound held by the others.
    void growSpectra (std::vector<Spectrum>& spectra, int count, int numBins)
    {
        while ((int) spectra.size() < count)
            spectra.emplace_back ((size_t) numBins);
    }

    // Added flags start at 1, silent, so a new channel's buffer is not read before something has
    // been computed into it.
    void growFlags (std::vector<char>& flags, int count)
    {
        if ((int) flags.size() < count)
            flags.resize ((size_t) count, 1);
    }
}

namespace detail
{

//==============================================================================
    void InputHistory::prepare (int numChannels, int minimumLength)
    {
        // The masks in write and read replace a modulo, which works only for a power-of-two
        // length.
        ringLength = DspHelpers::nextPowerOfTwo (std::max (1, minimumLength));
        // Old rings may have another length; dropping them lets reserve make every ring anew at
        // the current one.
        rings.clear();
        reserve (numChannels);
    }

    void InputHistory::reserve (int numChannels)
    {
        // A channel added later starts with zeros, as if it had been silent until now.
        while ((int) rings.size() < numChannels)
            rings.emplace_back ((size_t) ringLength, 0.0f);
    }

    void InputHistory::clear() noexcept
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
    }

    // Stores samples at their absolute stream position, so writer and readers need no shared write
    // pointer. The channel must have been reserved.
    void InputHistory::write (int channel, std::int64_t position, const float* samples, int length) noexcept
    {
        auto& ring = rings[(size_t) channel];
        const int mask = ringLength - 1;
        for (int n = 0; n < length;)
        {
            // A run stops at the ring's end and the loop goes on from its start. With a ring of 8,
            // position 6 and length 5, the first run fills places 6 and 7 and the second places 0
            // to 2.
            const int start = (int) ((position + n) & mask);
            const int run = std::min (length - n, ringLength - start);
            // Null samples stand for a silent input. The zeros must still be written, or the
            // samples from one lap earlier would be read as new ones.
            if (samples != nullptr)
                std::copy (samples + n, samples + n + run, ring.data() + start);
            else
                std::fill (ring.data() + start, ring.data() + start + run, 0.0f);
            n += run;
        }
    }

    // Copies the samples just before `end`, which itself is not included. The length must not
    // exceed the ring's, or the same places would be read twice.
    void InputHistory::read (int channel, std::int64_t end, int length, float* destination) const noexcept
    {
        const auto& ring = rings[(size_t) channel];
        const int mask = ringLength - 1;
        // This may be negative near the start of the stream. The mask still maps it into the ring,
        // where places not yet written hold zeros.
        const std::int64_t begin = end - length;
        for (int n = 0; n < length;)
        {
            const int start = (int) ((begin + n) & mask);
            const int run = std::min (length - n, ringLength - start);
            std::copy (ring.data() + start, ring.data() + start + run, destination + n);
            n += run;
        }
    }

    bool InputHistory::isFinite() const noexcept
    {
        // Looks at whole rings, so a bad sample counts until it is overwritten, even if no later
        // frame would reach back to it.
        return std::all_of (rings.begin(), rings.end(), [] (const auto& r)
        { return allFinite (r.data(), r.size()); });
    }

//==============================================================================
    void PartitionSpectra::prepare (const juce::AudioBuffer<float>& irBuffer, int support, int offset, int size, int count,
                                    const RealFft& fft)
    {
        // Each partition fills the first half of the frame and leaves the second half zero, which
        // keeps the circular products free of wrap-around in the half the segments keep.
        FftSignal time ((size_t) (2 * size));
        // Scaling by the transform length is put into the IR once, so the segments apply none
        // after their inverse transforms.
        const float scale = 1.0f / (float) (2 * size);
        const int bins = fft.getNumBins();

        spectra.clear();
        spectra.resize ((size_t) irBuffer.getNumChannels());
        silent.assign ((size_t) irBuffer.getNumChannels(), std::vector<char> ((size_t) count, 1));
        for (int ch = 0; ch < irBuffer.getNumChannels(); ++ch)
        {
            const auto* samples = irBuffer.getReadPointer (ch);
            for (int p = 0; p < count; ++p)
            {
            // Zeros beyond the IR's support only pad it; they are not transformed as signal.
                const int start = offset + p * size;
                // With size 64, offset 0 and support 150, partition 2 takes samples 128 to 149.
                // Partition 3 would start at 192, past its end, so the loop does not run and it
                // stays silent. The support must not exceed the buffer's length.
                const int end = std::min (start + size, support);
                time.clear();
                for (int n = start; n < end; ++n)
                {
                    time.data()[n - start] = samples[n] * scale;
                    if (samples[n] != 0.0f)
                        silent[(size_t) ch][(size_t) p] = 0;
                }

                // A silent partition's products are never formed: it keeps no spectrum.
                if (silent[(size_t) ch][(size_t) p] != 0)
                {
                    // The empty entry keeps index p matching the partition number. It has no bins,
                    // so users have to ask isSilent before they touch it.
                    spectra[(size_t) ch].emplace_back();
                    continue;
                }
                spectra[(size_t) ch].emplace_back ((size_t) bins);
                fft.forward (time.data(), spectra[(size_t) ch].back().data());
            }
        }
    }

//==============================================================================
    void SpectrumDelayLine::prepare (int numChannels, int slotCount, int bins)
    {
        // At least one slot is kept, so there is a newest frame to write even when no partitions
        // are asked for.
        count = std::max (1, slotCount);
        numBins = bins;
        newest = 0;
        slots.clear();
        // One flag per slot serves all channels: a frame counts as silent only for all inputs
        // together.
        silent.assign ((size_t) count, 1);
        reserve (numChannels);
    }

    void SpectrumDelayLine::reserve (int numChannels)
    {
        while ((int) slots.size() < numChannels)
        {
            slots.emplace_back();
            growSpectra (slots.back(), count, numBins);
        }
    }

    void SpectrumDelayLine::clear() noexcept
    {
        // Only the flags change, which is cheap enough for the audio thread. The spectra keep
        // their old contents, which the segments skip while the flag is set.
        std::fill (silent.begin(), silent.end(), 1);
    }

    bool SpectrumDelayLine::isFinite() const noexcept
    {
        // Silent slots are passed over because stale values in them are never multiplied and must
        // not be reported as a fault.
        for (const auto& channel : slots)
            for (int s = 0; s < count; ++s)
                if (silent[(size_t) s] == 0 && ! allFinite (channel[(size_t) s]))
                    return false;
        return true;
    }

//==============================================================================
    void HeadSegment::prepare (const juce::AudioBuffer<float>& irBuffer, int support, int partitionSize, int partitions,
                               int numInputs, int numOutputs)
    {
        size = partitionSize;
        numPartitions = partitions;
        numIRChannels = irBuffer.getNumChannels();
        fft = std::make_unique<RealFft> (2 * size);
        // The head starts at the IR's first sample, hence offset 0.
        ir.prepare (irBuffer, support, 0, size, numPartitions, *fft);

        delayLine.prepare (numInputs, numPartitions, fft->getNumBins());
        // The bin count may have changed, so the sums are dropped and made again by reserve, with
        // their flags set to silent.
        olderSums.clear();
        olderSumIsSilent.clear();
        mixed = Spectrum ((size_t) fft->getNumBins());
        frame = FftSignal ((size_t) (2 * size));
        reserve (numInputs, numOutputs);
    }

    void HeadSegment::reserve (int numInputs, int numOutputs)
    {
        // Without a transform the bin count is not known yet; prepare makes room itself once it
        // is.
        if (fft == nullptr)
            return;
        delayLine.reserve (numInputs);
        growSpectra (olderSums, numOutputs, fft->getNumBins());
        growFlags (olderSumIsSilent, numOutputs);
    }

    void HeadSegment::clear() noexcept
    {
        delayLine.clear();
        std::fill (olderSumIsSilent.begin(), olderSumIsSilent.end(), 1);
    }

    // Adds samples `from` to `to` of the current block to the output. The same newest slot is
    // rewritten by each piece of a block until completeBlock moves on. The history must already
    // hold the input up to blockStart + to, and `to` must not exceed the partition size.
    void HeadSegment::processPiece (const InputHistory& history, int numInputs, int numOutputs, std::int64_t blockStart,
                                    int from, int to, bool frameIsSilent, juce::AudioBuffer<float>& out, int outOffset) noexcept
    {
        const int bins = fft->getNumBins();

    // Forward FFT of [previous block | this block so far | zeros].
        delayLine.markNewest (frameIsSilent);
        if (! frameIsSilent)
        {
            for (int j = 0; j < numInputs; ++j)
            {
                // With size 64 and a piece from 16 to 32, this reads 96 samples ending at
                // blockStart + 32 and the other 32 places become zero. The missing later input
                // cannot affect the outputs up to `to`, since they depend only on earlier samples.
                history.read (j, blockStart + to, size + to, frame.data());
                std::fill (frame.data() + size + to, frame.data() + 2 * size, 0.0f);
                fft->forward (frame.data(), delayLine.newestOf (j).data());
            }
        }

        const int outputs = std::min (numOutputs, out.getNumChannels());
        for (int c = 0; c < outputs; ++c)
        {
        // Complex multiplication with the first partition, added to the older partitions' sum.
            bool hasSound = olderSumIsSilent[(size_t) c] == 0;
            // The older sum serves every piece of this block, so it is copied and the first
            // partition's products are added to the copy.
            if (hasSound)
                std::copy (olderSums[(size_t) c].data(), olderSums[(size_t) c].data() + bins, mixed.data());

            // A silent frame has nothing to add for the first partition, yet the older partitions
            // may still be ringing.
            if (! frameIsSilent)
                RouteSet::forEach (numIRChannels, numInputs, c, [&] (int i, int j)
                {
                    if (ir.isSilent (i, 0))
                        return;
                    // `mixed` still holds the previous output's spectrum, so it is cleared when
                    // the first product arrives, and not at all when there is none.
                    if (! hasSound)
                    {
                        mixed.clear();
                        hasSound = true;
                    }
                    multiplyAdd (delayLine.newestOf (j), ir.spectra[(size_t) i][0], mixed, bins);
                });

            if (! hasSound)
                continue;

        // Inverse FFT; overlap-save keeps the second half.
            fft->backward (mixed.data(), frame.data());
            // For the piece from 16 to 32 at size 64, places 80 to 95 are taken. Adding rather
            // than storing keeps what is already in the output buffer.
            juce::FloatVectorOperations::add (out.getWritePointer (c, outOffset), frame.data() + size + from, to - from);
        }
    }

    // Call once after the block's last piece, when the newest spectrum covers the full block. The
    // sums over partitions 1 and up do not change during the next block, so forming them here
    // leaves each piece only the first partition's products.
    void HeadSegment::completeBlock (int numInputs, int numOutputs) noexcept
    {
        const int bins = fft->getNumBins();
        // This has to come before the sums: it makes the completed frame the one that partition 1
        // meets and frees a slot for the next block.
        delayLine.advance();

    // From the next block's view, the frame just completed is one partition ago.
        const int outputs = std::min (numOutputs, (int) olderSums.size());
        for (int c = 0; c < outputs; ++c)
        {
            auto& sum = olderSums[(size_t) c];
            bool hasSound = false;
            for (int p = 1; p < numPartitions; ++p)
            {
                if (delayLine.isSilentAgo (p))
                    continue;
                RouteSet::forEach (numIRChannels, numInputs, c, [&] (int i, int j)
                {
                    if (ir.isSilent (i, p))
                        return;
                    if (! hasSound)
                    {
                        sum.clear();
                        hasSound = true;
                    }
                    multiplyAdd (delayLine.ago (j, p), ir.spectra[(size_t) i][(size_t) p], sum, bins);
                });
            }
            // When no product was formed the sum was not cleared either, and this flag keeps its
            // old contents from being used.
            olderSumIsSilent[(size_t) c] = hasSound ? 0 : 1;
        }
    }

    bool HeadSegment::isFinite() const noexcept
    {
        for (size_t c = 0; c < olderSums.size(); ++c)
            if (olderSumIsSilent[c] == 0 && ! allFinite (olderSums[c]))
                return false;
        return delayLine.isFinite();
    }

//==============================================================================
    void TailSegment::prepare (const juce::AudioBuffer<float>& irBuffer, int support, int offset, int partitionSize,
                               int partitions, int baseSize, int numInputs, int numOutputs, int schedulePhase)
    {
        size = partitionSize;
        numPartitions = partitions;
        numIRChannels = irBuffer.getNumChannels();
        // For size 1024 and base size 128 a window is worked off in 8 ticks.
        ticksPerWindow = std::max (1, size / baseSize);
        // Wraps the phase into one window and rounds it down to a whole base block: with size 1024
        // and base size 128, 300 becomes 256. The mask needs a power-of-two size.
        phase = (schedulePhase & (size - 1)) / baseSize * baseSize;
        {
        // The IR's spectra are made once, by whole transforms.
            const RealFft whole (2 * size);
            // These spectra are later multiplied with those of the staged transform, so both
            // transforms must agree in bin count, bin order and scale.
            numBins = whole.getNumBins();
            ir.prepare (irBuffer, support, offset, size, numPartitions, whole);
        }
        fft = std::make_unique<StagedRealFft> (2 * size);
        stagesPerTransform = fft->getNumStages();
        // The item counts fix the layout that costOf and runItem both decode. An inverse needs
        // only half as many copying pieces, because only half of the frame is kept.
        forwardItemsPerInput = framePieces + stagesPerTransform;
        inverseItemsPerOutput = stagesPerTransform + framePieces / 2;

    // Bands of about 4 KiB of the sum, a multiple of the multiply-add's four bins wide.
        const int bins = numBins;
        numBands = std::max (1, bins / preferredBinsPerBand);
        // For instance 1025 bins in 2 bands give 513 each, rounded up to 516, and the last band
        // gets the remaining 509. Rounding up can make a band superfluous, so the count is worked
        // out again below.
        binsPerBand = ((bins + numBands - 1) / numBands + 3) / 4 * 4;
        numBands = (bins + binsPerBand - 1) / binsPerBand;
    // An output is reached from at most one input through each IR channel.
        productSlots = numPartitions * numIRChannels;
    // Costs in instructions (callgrind, AVX2): reading a sample of the frame
    // takes about 2, a bin of a product 2.8, each item about 40 more.
        const int pieceLength = 2 * size / framePieces;
        const double pieceCost = 2.0 * pieceLength + 40.0;
        // The order of the costs must match the order of the items in runItem: pieces before
        // stages going forward, stages before pieces going back.
        forwardCosts.assign ((size_t) framePieces, pieceCost);
        inverseCosts.clear();
        for (int stage = 0; stage < stagesPerTransform; ++stage)
        {
            forwardCosts.push_back (fft->getCostOfForwardStage (stage));
            inverseCosts.push_back (fft->getCostOfBackwardStage (stage));
        }
        inverseCosts.resize ((size_t) inverseItemsPerOutput, pieceCost);   // keeping the second half
        // Summed once here so that startWindow gets its total without walking through all items.
        forwardCost = std::accumulate (forwardCosts.begin(), forwardCosts.end(), 0.0);
        inverseCost = std::accumulate (inverseCosts.begin(), inverseCosts.end(), 0.0);

        delayLine.prepare (numInputs, numPartitions, numBins);
        sums.clear();
        products.clear();
        ready.clear();
        playing.clear();
        frame = FftSignal ((size_t) (2 * size));
        reserve (numInputs, numOutputs);
        // Flags left from an earlier prepare are not reset by reserve, which only sets the ones it
        // adds. This marks them silent too and drops a window still in progress.
        clear();
    }

    void TailSegment::reserve (int numInputs, int numOutputs)
    {
        if (numBins == 0)
            return;
        delayLine.reserve (numInputs);
        growSpectra (sums, numOutputs, numBins);
        growFlags (sumIsSilent, numOutputs);
        // The lists get their full length here, so that filling them for a window allocates
        // nothing.
        while ((int) products.size() < numOutputs)
            products.emplace_back ((size_t) productSlots);
        if ((int) numProducts.size() < numOutputs)
            numProducts.resize ((size_t) numOutputs, 0);
        // `ready` and `playing` change places after each window, so they must always have the same
        // count and size.
        while ((int) ready.size() < numOutputs)
        {
            ready.emplace_back ((size_t) size);
            playing.emplace_back ((size_t) size);
        }
        growFlags (readyIsSilent, numOutputs);
        growFlags (playingIsSilent, numOutputs);
    }

    void TailSegment::clear() noexcept
    {
        delayLine.clear();
        std::fill (sumIsSilent.begin(), sumIsSilent.end(), 1);
        std::fill (readyIsSilent.begin(), readyIsSilent.end(), 1);
        std::fill (playingIsSilent.begin(), playingIsSilent.end(), 1);
        pending = false;
    }

    // Decodes an item number exactly as runItem does. The two must change together, or the work
    // would be weighed against the wrong costs.
    double TailSegment::costOf (int item) const noexcept
    {
    // Rough relative costs; they only decide how the window's work is spread.
        const int forwardItems = windowInputs * forwardItemsPerInput;
        if (item < forwardItems)
            return forwardCosts[(size_t) (item % forwardItemsPerInput)];

        const int r = item - forwardItems;
        const int productItems = numBands * windowOutputs * productSlots;
        if (r >= productItems)
            return inverseCosts[(size_t) ((r - productItems) % inverseItemsPerOutput)];

        // With 2 outputs and 6 slots a band takes 12 items, so r = 20 is band 1, output 1, product
        // 2.
        const int band = r / (windowOutputs * productSlots), c = r / productSlots % windowOutputs, n = r % productSlots;
        // Slots beyond the output's list do nothing and cost nothing; the last band may be
        // narrower than the others.
        return n < numProducts[(size_t) c] ? productCost (std::min (binsPerBand, numBins - band * binsPerBand)) : 0.0;
    }

    // Collects the pairs of spectra that make up one output's sum in this window. The newest
    // frame's spectrum is listed by address before it is computed, which works because the forward
    // items run first.
    void TailSegment::listProducts (int c) noexcept
    {
    // In the order the sum has always been formed: by partition, then by route.
        auto& list = products[(size_t) c];
        int n = 0;
        for (int p = 0; p < numPartitions; ++p)
        {
            if (delayLine.isSilentAgo (p))
                continue;
            RouteSet::forEach (numIRChannels, windowInputs, c, [&] (int i, int j)
            {
                if (! ir.isSilent (i, p) && n < (int) list.size())
                    list[(size_t) n++] = { delayLine.ago (j, p).data(), ir.spectra[(size_t) i][(size_t) p].data() };
            });
        }
        numProducts[(size_t) c] = n;
        sumIsSilent[(size_t) c] = n == 0 ? 1 : 0;
    }

    void TailSegment::startWindow (std::int64_t end, bool isSilent, int numInputs, int numOutputs,
                                   const InputHistory& history) noexcept
    {
        // The old window's lists point into the delay line, so its work must be done before the
        // line advances and a slot is reused.
        if (pending)
            finishAll (history);

        delayLine.advance();
        // The flag must be set before listProducts, which leaves out silent frames.
        delayLine.markNewest (isSilent);
        frameEnd = end;
        frameIsSilent = isSilent;
        windowInputs = numInputs;
        windowOutputs = std::min (numOutputs, (int) sums.size());
        for (int c = 0; c < windowOutputs; ++c)
            listProducts (c);
    // Forward transforms (the frame's pieces, then the stages), then the
    // products band by band (each band for every output, which meet the
    // same spectra), one product an item, then the inverse transforms' stages.
        numItems = windowInputs * forwardItemsPerInput + windowOutputs * (numBands * productSlots + inverseItemsPerOutput);
        nextItem = 0;
        ticksDone = 0;
        doneCost = 0.0;
        // What costOf gives the window's items, summed (the bands of an output cover all its bins).
        totalCost = windowInputs * forwardCost + windowOutputs * inverseCost;
        // Each band of a product is an item with its own overhead of 40. productCost for all bins
        // includes it once, so 3 bands need 2 more. The figure must change with productCost.
        for (int c = 0; c < windowOutputs; ++c)
            totalCost += numProducts[(size_t) c] * (productCost (numBins) + 40.0 * (numBands - 1));
        pending = true;
    }

    // Does this tick's share of the window. The result is heard only after the last tick, a delay
    // the segment's offset into the IR has to cover.
    void TailSegment::tick (const InputHistory& history) noexcept
    {
        if (! pending)
            return;

        ++ticksDone;
        // The last tick runs whatever is left, however the costs were estimated, so the result is
        // complete on time.
        if (ticksDone >= ticksPerWindow)
        {
            finishAll (history);
            return;
        }

        const double budget = totalCost * ticksDone / ticksPerWindow;
        while (nextItem < numItems)
        {
            const double cost = costOf (nextItem);
            // An item runs if at least half of it fits. With 360 done and a cost of 100, a budget
            // of 400 stops it (410) and one of 420 lets it run, so a tick overshoots by at most
            // half an item.
            if (doneCost + 0.5 * cost > budget)
                break;
            runItem (nextItem++, history);
            doneCost += cost;
        }
    }

    void TailSegment::finishAll (const InputHistory& history) noexcept
    {
        while (nextItem < numItems)
            runItem (nextItem++, history);

        // Outputs not computed in this window still hold an older result in `ready`; without the
        // flag it would be played again after the swap.
        for (int c = windowOutputs; c < (int) readyIsSilent.size(); ++c)
            readyIsSilent[(size_t) c] = 1;

    // The new output starts playing; the old buffers take the next window's result.
        std::swap (ready, playing);
        // The flags have to change places together with the buffers they describe.
        std::swap (readyIsSilent, playingIsSilent);
        pending = false;
    }

    // Items must run in rising order: the stages build on one another, and all inputs and outputs
    // share the one frame in turn.
    void TailSegment::runItem (int item, const InputHistory& history) noexcept
    {
        const int bins = numBins;
        const int forwardItems = windowInputs * forwardItemsPerInput;

        if (item < forwardItems)
        {
        // Forward FFT of [previous block | completed block]; staged, the
        // frame is read in pieces before the transform's stages.
            const int j = item / forwardItemsPerInput, piece = item % forwardItemsPerInput;
            // The newest spectrum is left stale, which is harmless because no product of this
            // window refers to it.
            if (frameIsSilent)
                return;
            if (piece < framePieces)
            {
                const int length = 2 * size / framePieces;
                // With size 1024 and 8 pieces, each reads 256 samples and the last ends at
                // frameEnd. Pieces are read in later ticks too, so the ring must be long enough to
                // keep the frame while newer input is written.
                history.read (j, frameEnd - 2 * size + (piece + 1) * length, length, frame.data() + piece * length);
            }
            else
                fft->forwardStage (piece - framePieces, frame.data(), delayLine.newestOf (j).data());
            return;
        }

        const int r = item - forwardItems;
        const int productItems = numBands * windowOutputs * productSlots;
        if (r < productItems)
        {
            const int band = r / (windowOutputs * productSlots), n = r % productSlots;
            const auto c = (size_t) (r / productSlots % windowOutputs);
        // One partition's product with the frame it meets, over one band of
        // the sum; the band's first product starts it. Each bin adds the same
        // products in the same order as a whole band at once did.
            const int from = band * binsPerBand;
            const int count = std::min (binsPerBand, bins - from);
            if (n >= numProducts[c] || count <= 0)
                return;
            auto* sum = sums[c].data() + from;
            const auto& product = products[c][(size_t) n];
            if (n == 0)
                DspHelpers::multiply (product.input + from, product.ir + from, sum, count);
            else
                multiplyAdd (product.input + from, product.ir + from, sum, count);
            return;
        }

    // Inverse FFT; overlap-save keeps the second half.
        const int inverseItem = r - productItems;
        const auto c = (size_t) (inverseItem / inverseItemsPerOutput);
        const int stage = inverseItem % inverseItemsPerOutput;
        // Taken over at the first inverse stage, since until then the flag belongs to the buffer's
        // former contents.
        if (stage == 0)
            readyIsSilent[c] = sumIsSilent[c];
        if (sumIsSilent[c] != 0)
            return;
        // Into the frame, which the window's forward transforms no longer
        // need; overlap-save keeps only its second half, copied in pieces.
        if (stage < stagesPerTransform)
            fft->backwardStage (stage, sums[c].data(), frame.data());
        else
        {
            // With size 1024 and 8 frame pieces, 4 copies of 256 samples fill the whole ready
            // buffer.
            const int length = 2 * size / framePieces, from = (stage - stagesPerTransform) * length;
            std::copy (frame.data() + size + from, frame.data() + size + from + length, ready[c].data() + from);
        }
    }

    // Adds the finished window's samples for this position. The range must not cross a window
    // boundary, as the buffer ends there.
    void TailSegment::addOutput (std::int64_t position, int length, int numOutputs, juce::AudioBuffer<float>& out,
                                 int outOffset) const noexcept
    {
        // With size 1024, phase 256 and position 1408 the index is 1152 wrapped to 128, which
        // leaves at most 896 samples to take.
        const int index = (int) ((position - phase) & (size - 1));
        const int outputs = std::min ({ numOutputs, out.getNumChannels(), (int) playing.size() });
        for (int c = 0; c < outputs; ++c)
            if (playingIsSilent[(size_t) c] == 0)
                juce::FloatVectorOperations::add (out.getWritePointer (c, outOffset),
                                                  playing[(size_t) c].data() + index, length);
    }

    // Checks every stage at which a bad value could still reach the output: the window playing,
    // the one in preparation, the sums and the stored input spectra.
    bool TailSegment::isFinite() const noexcept
    {
        for (size_t c = 0; c < playing.size(); ++c)
        {
            if (playingIsSilent[c] == 0 && ! allFinite (playing[c]))
                return false;
            if (readyIsSilent[c] == 0 && ! allFinite (ready[c]))
                return false;
            if (sumIsSilent[c] == 0 && ! allFinite (sums[c]))
                return false;
        }
        return delayLine.isFinite();
    }

} // namespace detail
