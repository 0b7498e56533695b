#pragma once

#include "convolution/ConvolutionSegments.h"
#include "convolution/PartitionPlan.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

/** Convolves consecutive audio blocks with one prepared impulse response,
    non-uniformly partitioned: every block's output is its exact linear
    convolution with the IR plus what earlier blocks left behind, with no added
    latency, for any block length from call to call.

    The head of the IR is uniformly partitioned with a base size B taken from
    the expected block length and computed for every piece of input; later,
    longer partitions are computed ahead, their work spread evenly over the
    base blocks, so no block carries a large share (see PartitionPlan). Trailing
    zeros of the IR cost nothing, and frames of silent input (an idle track)
    are neither transformed nor multiplied.

    Channel routing: RouteSet.

    A replaced convolver's sound can ring out through its successor
    (continueTailOf): up to maxRingingPredecessors of them are fed silence
    and added in, at little cost, until their responses have ended.

    Ownership: owns its predecessors; those it gives back must be freed by the
    caller, off the audio thread.

    Threading: setImpulseResponse and reserveChannels allocate and plan FFTs
    (call them where preparing is allowed); process, clearTail and
    continueTailOf allocate nothing, unless process sees more input channels
    than were reserved.
*/
class PartitionedConvolver
{
public:
    PartitionedConvolver();
    ~PartitionedConvolver();

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    static constexpr int maxRingingPredecessors = 8;

    /** Takes an IR of K channels x N samples, partitioned for blocks of about
        blockLength samples (any length still works). Starts silent and frees
        any predecessor. Zeros after the IR's last non-zero sample are ignored. */
    void setImpulseResponse (const juce::AudioBuffer<float>& ir, int blockLength = 512);

    /** result becomes max(K, numInputChannels) channels x the input's length.
        Before any IR was set the result is silent. Allocates (and may throw)
        only for more input channels than were reserved, or a result buffer
        without the capacity. */
    void process (const juce::AudioBuffer<float>& input, int numInputChannels,
                  juce::AudioBuffer<float>& result);

    /** Silences the sound of earlier blocks, the predecessors' included. */
    void clearTail() noexcept;

    /** Allocates ahead for this many input channels, so that the first blocks
        after a hand-over allocate nothing. */
    void reserveChannels (int numInputChannels);

    /** Lets the sound of `previous`'s earlier blocks ring out through this one,
        taking it over (call before this one processes). Returns what must be
        freed elsewhere: predecessors that have finished ringing or that go
        beyond maxRingingPredecessors (the oldest are dropped), or `previous`
        itself if this one already has a predecessor. May be null. */
    std::unique_ptr<PartitionedConvolver> continueTailOf (std::unique_ptr<PartitionedConvolver> previous) noexcept;

    /** True when all the state that shapes later output is finite. */
    bool tailIsFinite() const noexcept;

    /** The length of the IR it was given, trailing zeros included: the
        cabinet compares it (and the support) to decide whether the old sound
        rings on or fades out. */
    int getPreparedLength() const noexcept { return preparedLength; }
    bool hasPlan() const noexcept { return preparedLength > 0; }

    /** Samples from the IR's start to its last non-zero sample: how long the
        output rings on after the input stops. */
    int getIRSupport() const noexcept { return irSupport; }

    /** Predecessors whose sound is still being added. */
    int getNumRingingPredecessors() const noexcept;

    /** True while the input has been silent for so long that every sample of
        its state is zero: blocks of silence then cost only a scan of the input. */
    bool isIdle() const noexcept { return hasPlan() && position - silentFrom >= quietSpan; }

private:
    static constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

    void render (const juce::AudioBuffer<float>* input, int numInputsPresent, int length,
                 juce::AudioBuffer<float>& out) noexcept;
    void noteSilence (const juce::AudioBuffer<float>* input, int numChannels, int offset, int count) noexcept;
    static bool anySoundIn (const juce::AudioBuffer<float>& input, int numChannels, int count) noexcept;
    static int lastSoundIn (const juce::AudioBuffer<float>& input, int numChannels, int offset, int count) noexcept;
    void ringInto (juce::AudioBuffer<float>& out, int length) noexcept;
    void addPredecessors (juce::AudioBuffer<float>& out, int length) noexcept;
    bool isSilentFrom (std::int64_t frameStart) const noexcept { return frameStart >= silentFrom; }

    PartitionPlan plan;
    int preparedLength = 0, irSupport = 0, numIRChannels = 0;
    int reservedInputs = 0, numInputs = 0;

    detail::InputHistory history;
    detail::HeadSegment head;
    std::vector<detail::TailSegment> tails;
    std::int64_t position = 0;        // samples processed so far
    std::int64_t silentFrom = never;  // the input is silence from here to now (and on, once ringing out)
    std::int64_t quietSpan = never;   // silence after which the state is all zeros

    std::unique_ptr<PartitionedConvolver> predecessor;
    std::int64_t predecessorRemaining = 0;   // samples until the predecessors are silent
};
