/*
 * Convolves a stream of blocks with an impulse response by FFT overlap-add. setImpulseResponse
 * plans the transform, stores one spectrum per IR channel and works out the longest piece that
 * fits. process then cuts each block into such pieces, and processPiece transforms, multiplies and
 * inverts them. What rings past a piece waits in overlapTail, the only sound carried from one call
 * to the next. It is kept as samples, not spectra, so it can be cleared, checked or handed to
 * another convolver apart from the IR.
 */
#include "BlockConvolver.h"

#include "convolution/DspHelpers.h"
#include "convolution/RouteSet.h"

#include <algorithm>
#include <cmath>

BlockConvolver::BlockConvolver() = default;
BlockConvolver::~BlockConvolver() = default;

void BlockConvolver::setImpulseResponse (const juce::AudioBuffer<float>& ir)
{
    const int size = ir.getNumSamples();
    const int numChannels = ir.getNumChannels();

    // The plan is kept when the size is unchanged. An IR without samples drops it, and process
    // then delivers silence.
    if (fft == nullptr || fft->getSize() != size)
        fft = size > 0 ? std::make_unique<RealFft> (size) : nullptr;

    irSpectra.clear();
    irSupport = 0;
    if (fft == nullptr)
        return;

    const auto bins = (size_t) fft->getNumBins();
    paddedInput = FftSignal ((size_t) size);
    inverse = FftSignal ((size_t) size);
    product = Spectrum (bins);

    // Only the IR's non-zero support limits how long a piece may be; the zeros
    // that pad it to the FFT size are room for the block.
    const int support = DspHelpers::supportOf (ir);
    // A piece of L samples and a support of S give L + S - 1 samples, which must fit into the FFT
    // or the end would wrap round onto the start. With size 2048 and support 1500 the limit is
    // 549, and 549 + 1500 - 1 = 2048. The clamp keeps a support of 0 from giving size + 1.
    maxPieceLength = juce::jlimit (1, size, size - support + 1);
    irSupport = support;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The spectra carry the inverse transform's 1 / N.
        juce::FloatVectorOperations::multiply (paddedInput.data(), ir.getReadPointer (ch), 1.0f / (float) size, size);
        irSpectra.emplace_back (bins);
        fft->forward (paddedInput.data(), irSpectra.back().data());
    }

    inputSpectra.clear();
    // Read before overlapTail is resized below, so that channels already ringing keep their place.
    const int channelsToReserve = juce::jmax (2, overlapTail.getNumChannels());
    for (int j = 0; j < channelsToReserve; ++j)
        inputSpectra.emplace_back (bins);

    accumulator.setSize (juce::jmax (numChannels, channelsToReserve), size);
    // The flags keep the old samples and zero the added space. A smaller size cuts the tail off at
    // its new end.
    overlapTail.setSize (juce::jmax (numChannels, channelsToReserve), size, true, true, true);
}

void BlockConvolver::clearTail() noexcept
{
    overlapTail.clear();
}

void BlockConvolver::reserveChannels (int numInputChannels)
{
    if (fft == nullptr)
        return;

    // The same rule as in process, so a later call with this many inputs finds every buffer
    // already large enough.
    const int outputs = juce::jmax (getNumIRChannels(), numInputChannels);
    fitChannels (outputs, numInputChannels);
}

void BlockConvolver::continueTailOf (const BlockConvolver& previous) noexcept
{
    const auto& old = previous.overlapTail;
    const int channels = juce::jmin (old.getNumChannels(), overlapTail.getNumChannels());
    const int samples = juce::jmin (old.getNumSamples(), overlapTail.getNumSamples());

    // Cleared first, so that whatever the old tail does not reach is silent. previous must
    // therefore be another object: a convolver given itself would wipe its tail before copying it.
    overlapTail.clear();
    for (int ch = 0; ch < channels; ++ch)
        overlapTail.copyFrom (ch, 0, old, ch, 0, samples);
}

bool BlockConvolver::tailIsFinite() const noexcept
{
    return DspHelpers::allFinite (overlapTail);
}

// Needs a plan; both callers check for one first. Input spectra and accumulator only grow here,
// while the tail takes exactly the number of outputs: channels that fall away lose their tail, and
// new ones start silent.
void BlockConvolver::fitChannels (int numOutputChannels, int numInputChannels)
{
    const int size = fft->getSize();

    while ((int) inputSpectra.size() < numInputChannels)
        inputSpectra.emplace_back ((size_t) fft->getNumBins());

    if (accumulator.getNumChannels() < numOutputChannels)
        accumulator.setSize (numOutputChannels, size);

    if (overlapTail.getNumChannels() != numOutputChannels || overlapTail.getNumSamples() != size)
        overlapTail.setSize (numOutputChannels, size, true, true, true);
}

void BlockConvolver::process (const juce::AudioBuffer<float>& input, int numInputChannels,
                              juce::AudioBuffer<float>& result)
{
    const int length = input.getNumSamples();
    const int numInputs = juce::jmax (0, numInputChannels);
    const int numOutputs = juce::jmax (getNumIRChannels(), numInputs);

    result.setSize (numOutputs, length, false, false, true);
    result.clear();

    if (fft == nullptr || length <= 0)
        return;

    fitChannels (numOutputs, numInputs);

    // Inputs announced but not present in the buffer are processed as silence, so the routing
    // still sees the full channel count.
    const int inputsPresent = juce::jmin (numInputs, input.getNumChannels());
    // With a limit of 549, a block of 4000 becomes seven pieces of 549 and a last one of 157.
    for (int offset = 0; offset < length; offset += maxPieceLength)
        processPiece (input, inputsPresent, numInputs, offset, juce::jmin (maxPieceLength, length - offset), result);
}

void BlockConvolver::processPiece (const juce::AudioBuffer<float>& input, int numInputsPresent, int numInputChannels,
                                   int offset, int length, juce::AudioBuffer<float>& result) noexcept
{
    const int size = fft->getSize();
    const int bins = fft->getNumBins();
    const int numOutputs = result.getNumChannels();

    // Forward transforms of the zero-padded inputs.
    for (int j = 0; j < numInputChannels; ++j)
    {
        // Zeros must follow the piece up to the FFT size, as room for the IR's ringing; samples
        // left from an earlier transform would be convolved as well.
        paddedInput.clear();
        if (j < numInputsPresent)
            juce::FloatVectorOperations::copy (paddedInput.data(), input.getReadPointer (j, offset), length);
        fft->forward (paddedInput.data(), inputSpectra[(size_t) j].data());
    }

    // Products of one output summed as spectra, then one inverse per output.
    for (int c = 0; c < numOutputs; ++c)
    {
        product.clear();
        bool hasContribution = false;

        RouteSet::forEach (getNumIRChannels(), numInputChannels, c, [&] (int i, int j)
        {
            DspHelpers::multiplyAdd (inputSpectra[(size_t) j], irSpectra[(size_t) i], product, bins);
            hasContribution = true;
        });

        if (hasContribution)
        {
            fft->backward (product.data(), inverse.data());
            juce::FloatVectorOperations::copy (accumulator.getWritePointer (c), inverse.data(), size);
        }
        else
        {
            // An output that no route feeds still has to let its old tail ring out, so its
            // accumulator must be zero and not hold the previous piece.
            juce::FloatVectorOperations::clear (accumulator.getWritePointer (c), size);
        }
    }

    // Overlap-add: deliver the head, move the tail forward, add the new tail.
    for (int c = 0; c < numOutputs; ++c)
    {
        auto* tail = overlapTail.getWritePointer (c);
        const auto* acc = accumulator.getReadPointer (c);
        auto* out = result.getWritePointer (c, offset);

        for (int n = 0; n < length; ++n)
            out[n] = acc[n] + tail[n];

        // With size 8 and length 3, samples 3 to 7 of the tail move to 0 to 4, the last three
        // become zero, and acc[3] to acc[7] are added to 0 to 4. Copying forwards is valid here
        // because the destination starts before the source.
        std::copy (tail + length, tail + size, tail);
        std::fill (tail + size - length, tail + size, 0.0f);

        for (int n = 0; n < size - length; ++n)
            tail[n] += acc[n + length];
    }
}
