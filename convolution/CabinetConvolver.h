#pragma once

#include "convolution/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

/** The engine in use: what the audio thread convolves with.

    A CabinetBuilder prepares each engine; this swaps it in at a block boundary,
    lets the sound of the engine it replaces ring out through the new one,
    convolves, and clears the tail after a fault.

    An engine with a shorter prepared length cannot take the old sound's tail
    over, and cutting it would click; one whose response ends sooner would
    break off the silenced chains' share of it. The old engine then goes on convolving
    the input for a short fade while the new one fades in (equal-gain, raised
    cosine), and is given back once the fade has ended.

    Ownership: owns the engine in use (and through it those ringing out) and
    the one fading out; the ones it gives back are the caller's to free.

    Threading: one thread (the audio thread). Nothing here reads a file or
    takes a lock; convolveBlock with a result buffer of sufficient capacity
    allocates nothing once one block has been convolved at that size.
*/
class CabinetConvolver
{
public:
    CabinetConvolver();
    ~CabinetConvolver();

    CabinetConvolver (const CabinetConvolver&) = delete;
    CabinetConvolver& operator= (const CabinetConvolver&) = delete;

    /** 15 ms at 48 kHz: long enough not to click, short enough that the old
        sound is not heard as an echo of the change. */
    static constexpr int defaultFadeLength = 720;

    /** Samples over which an engine replaced by a shorter one fades out (0
        cuts it). Call while no block is being convolved (prepareToPlay). */
    void setFadeLength (int samples) noexcept { fadeLength = juce::jmax (0, samples); }
    int getFadeLength() const noexcept { return fadeLength; }

    /** Makes `fresh` the engine in use and returns the one it replaces or
        that finished ringing out (the caller frees it elsewhere; may be null).
        The old sound rings out through the new one unless the prepared length
        or the IR's support shrank; then the old engine fades out and comes back through
        releaseFadedConvolver. Swap only when isFading() is false: a swap
        during a fade cuts what is left of it. Allocates nothing. */
    PartitionedConvolver* swapInConvolver (PartitionedConvolver* fresh) noexcept;

    /** True while a replaced engine is fading out. */
    bool isFading() const noexcept { return outgoing != nullptr; }

    /** An engine whose fade has ended, now the caller's to free elsewhere, or
        null. Call after every block until it returns null. */
    PartitionedConvolver* releaseFadedConvolver() noexcept;

    /** Convolves one block; the result has max(IR-sum channels, numInputChannels)
        channels and the block's length. Silence before any engine was swapped in. */
    juce::AudioBuffer<float> convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels);

    /** The same, writing into `result` (resized without reallocating when its
        capacity allows). This is the audio thread's per-block call; it
        allocates only when given more input channels than were reserved. */
    void convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels,
                        juce::AudioBuffer<float>& result);

    /** Silences the overlap tail (the sound of earlier blocks); a fade in
        progress ends with it. */
    void clearTail() noexcept;

    /** True when the overlap tail holds only finite samples. */
    bool tailIsFinite() const noexcept;

    /** True once an engine with an IR sum is in place. */
    bool hasPreparedEngine() const noexcept { return engine->hasPlan(); }

    /** Samples the output rings on after the input stops (0 before any IR sum). */
    int getConvolutionTailSamples() const noexcept { return engine->getIRSupport(); }

private:
    void crossFade (const juce::AudioBuffer<float>& input, int numInputChannels,
                    juce::AudioBuffer<float>& result) noexcept;
    void endFade() noexcept;

    // The outgoing engine's output is made a piece at a time into a buffer
    // reserved up front, so a block of any length fades without allocating.
    static constexpr int fadePieceLength = 256, fadePieceChannels = 8;

    std::unique_ptr<PartitionedConvolver> engine, outgoing;
    std::array<std::unique_ptr<PartitionedConvolver>, 2> faded;
    int fadeLength = defaultFadeLength, fadePosition = 0;
    juce::AudioBuffer<float> outgoingPiece;

    JUCE_LEAK_DETECTOR (CabinetConvolver)
};
