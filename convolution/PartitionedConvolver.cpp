#include "convolution/PartitionedConvolver.h"
#include "convolution/DspHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
    thread_local double schedulePhaseOfThisThread = 0.0;
}

PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::setSchedulePhaseOfThisThread (double fractionOfWindow) noexcept
{
    const double whole = std::floor (fractionOfWindow);
    schedulePhaseOfThisThread = std::isfinite (fractionOfWindow) ? fractionOfWindow - whole : 0.0;
}

double PartitionedConvolver::getSchedulePhaseOfThisThread() noexcept
{
    return schedulePhaseOfThisThread;
}

void PartitionedConvolver::setImpulseResponse (const juce::AudioBuffer<float>& ir, int blockLength)
{
    predecessor.reset();
    predecessorRemaining = 0;
    tails.clear();
    position = 0;
    silentFrom = never;

    preparedLength = ir.getNumSamples();
    numIRChannels = ir.getNumChannels();
    irSupport = 0;
    if (preparedLength <= 0)
    {
        preparedLength = 0;
        return;
    }

    // Zeros at the end of the IR (the padding FftSizing gives the IR sum)
    // only waste computation.
    irSupport = DspHelpers::supportOf (ir);

    plan = PartitionPlan::make (irSupport, blockLength);
    reservedInputs = std::max (2, reservedInputs);
    const int outputs = std::max (numIRChannels, reservedInputs);
    const int base = plan.baseSize;

    // A later segment reads its frame of 2 S while up to S more samples arrive.
    history.prepare (reservedInputs, std::max (3 * plan.longestPartition(), 2 * base) + base);

    const auto& first = plan.segments.front();
    head.prepare (ir, irSupport, first.partitionSize, first.numPartitions, reservedInputs, outputs);

    // Every frame whose sound is still in the state (the history, the delay
    // lines, a window in progress and its result) lies within this span.
    quietSpan = std::max<std::int64_t> (history.getLength(), irSupport + 2 * plan.longestPartition() + 2 * base);

    tails.resize (plan.segments.size() - 1);
    for (size_t k = 1; k < plan.segments.size(); ++k)
    {
        const auto& s = plan.segments[k];
        const auto phase = (int) (schedulePhaseOfThisThread * s.partitionSize);
        tails[k - 1].prepare (ir, irSupport, s.offset, s.partitionSize, s.numPartitions, base, reservedInputs, outputs, phase);
    }
}

void PartitionedConvolver::reserveChannels (int numInputChannels)
{
    if (! hasPlan())
        return;

    reservedInputs = std::max (reservedInputs, numInputChannels);
    const int outputs = std::max (numIRChannels, reservedInputs);
    history.reserve (reservedInputs);
    head.reserve (reservedInputs, outputs);
    for (auto& t : tails)
        t.reserve (reservedInputs, outputs);
}

void PartitionedConvolver::process (const juce::AudioBuffer<float>& input, int numInputChannels,
                                    juce::AudioBuffer<float>& result)
{
    const int length = input.getNumSamples();
    const int requested = std::max (0, numInputChannels);

    result.setSize (std::max (numIRChannels, requested), length, false, false, true);
    result.clear();

    if (! hasPlan() || length <= 0)
        return;

    if (requested > reservedInputs)
        reserveChannels (requested);

    // Without inputs the earlier sound still rings out, routed as before.
    if (requested > 0)
        numInputs = requested;

    const int inputsPresent = std::min (requested, input.getNumChannels());

    // Idle, the state holds only zeros (the history too: nothing was written
    // since it filled with silence), so more silence changes nothing and the
    // output stays exactly zero; the position moves on so that the segments'
    // windows keep their phase when sound returns.
    if (isIdle() && ! anySoundIn (input, inputsPresent, length))
        position += length;
    else
        render (&input, inputsPresent, length, result);

    addPredecessors (result, length);
}

void PartitionedConvolver::render (const juce::AudioBuffer<float>* input, int numInputsPresent, int length,
                                   juce::AudioBuffer<float>& out) noexcept
{
    const int base = plan.baseSize;
    const int outputs = std::max (numIRChannels, numInputs);

    // Pieces never cross a base block boundary, so every segment's bookkeeping
    // happens between pieces.
    for (int offset = 0; offset < length;)
    {
        const int inBlock = (int) (position & (base - 1));
        const int count = std::min (base - inBlock, length - offset);
        const auto blockStart = position - inBlock;

        for (int j = 0; j < numInputs; ++j)
            history.write (j, position, j < numInputsPresent ? input->getReadPointer (j, offset) : nullptr, count);
        noteSilence (input, std::min (numInputsPresent, numInputs), offset, count);

        head.processPiece (history, numInputs, outputs, blockStart, inBlock, inBlock + count,
                           isSilentFrom (blockStart - base), out, offset);
        for (const auto& t : tails)
            t.addOutput (position, count, outputs, out, offset);

        position += count;
        offset += count;

        if ((position & (base - 1)) == 0)
        {
            head.completeBlock (numInputs, outputs);
            for (auto& t : tails)
            {
                t.tick (history);
                if (t.windowEndsAt (position))
                    t.startWindow (position, isSilentFrom (position - 2 * t.getPartitionSize()), numInputs, outputs, history);
            }
        }
    }
}

void PartitionedConvolver::noteSilence (const juce::AudioBuffer<float>* input, int numChannels, int offset, int count) noexcept
{
    // An idle track still sends blocks of exact zeros. Frames that hold
    // nothing else are then flagged silent, and their transforms and products
    // are skipped, as a finished predecessor's are: an idle instance costs
    // little, and its output is what computing the zeros would have given.
    const int lastSound = input != nullptr ? lastSoundIn (*input, numChannels, offset, count) : -1;
    if (lastSound >= 0)
        silentFrom = position + lastSound + 1;
    else
        silentFrom = std::min (silentFrom, position);
}

bool PartitionedConvolver::anySoundIn (const juce::AudioBuffer<float>& input, int numChannels, int count) noexcept
{
    for (int j = 0; j < numChannels; ++j)
        if (DspHelpers::anyNonZero (input.getReadPointer (j), count))
            return true;
    return false;
}

int PartitionedConvolver::lastSoundIn (const juce::AudioBuffer<float>& input, int numChannels, int offset, int count) noexcept
{
    int lastSound = -1;
    for (int j = 0; j < numChannels; ++j)
    {
        const auto* s = input.getReadPointer (j, offset);
        for (int i = count; --i > lastSound;)
            if (s[i] != 0.0f)
            {
                lastSound = i;
                break;
            }
    }
    return lastSound;
}

void PartitionedConvolver::ringInto (juce::AudioBuffer<float>& out, int length) noexcept
{
    // Once the IR's support has passed since the input fell silent, the
    // response is exactly zero: nothing left to compute.
    if (position - silentFrom < irSupport)
        render (nullptr, 0, length, out);
    else
        position += length;

    addPredecessors (out, length);
}

void PartitionedConvolver::addPredecessors (juce::AudioBuffer<float>& out, int length) noexcept
{
    if (predecessor == nullptr || predecessorRemaining <= 0)
        return;

    predecessor->ringInto (out, length);
    predecessorRemaining -= length;
}

std::unique_ptr<PartitionedConvolver> PartitionedConvolver::continueTailOf (std::unique_ptr<PartitionedConvolver> previous) noexcept
{
    if (previous == nullptr || predecessor != nullptr)
        return previous;

    previous->silentFrom = std::min (previous->silentFrom, previous->position);
    predecessorRemaining = std::max<std::int64_t> (previous->irSupport, previous->predecessorRemaining);
    predecessor = std::move (previous);

    // Cut the chain where it has gone silent or grown too long.
    auto* node = this;
    for (int depth = 1; node->predecessor != nullptr; ++depth)
    {
        if (node->predecessorRemaining <= 0 || depth > maxRingingPredecessors)
        {
            node->predecessorRemaining = 0;
            return std::move (node->predecessor);
        }
        node = node->predecessor.get();
    }
    return nullptr;
}

std::unique_ptr<PartitionedConvolver> PartitionedConvolver::takeFinishedPredecessors() noexcept
{
    // predecessorRemaining covers the whole chain: at 0 every one is silent.
    if (predecessor == nullptr || predecessorRemaining > 0)
        return nullptr;
    predecessorRemaining = 0;
    return std::move (predecessor);
}

int PartitionedConvolver::getNumRingingPredecessors() const noexcept
{
    int count = 0;
    for (auto* node = this; node->predecessor != nullptr && node->predecessorRemaining > 0; node = node->predecessor.get())
        ++count;
    return count;
}

void PartitionedConvolver::clearTail() noexcept
{
    history.clear();
    head.clear();
    for (auto& t : tails)
        t.clear();
    predecessorRemaining = 0;
}

bool PartitionedConvolver::tailIsFinite() const noexcept
{
    if (! history.isFinite() || ! head.isFinite())
        return false;
    for (const auto& t : tails)
        if (! t.isFinite())
            return false;
    return predecessor == nullptr || predecessorRemaining <= 0 || predecessor->tailIsFinite();
}
