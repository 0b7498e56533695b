#pragma once

#include "convolution/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** The engine in use: what the audio thread convolves with.

    A CabinetBuilder prepares each engine; this swaps it in at a block boundary,
    lets the sound of the engine it replaces ring out through the new one,
    convolves, and clears the tail after a fault.

    Ownership: owns the engine in use (and through it those ringing out); the
    ones it gives back are the caller's to free.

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

    /** Makes `fresh` the engine in use and returns the one it replaces or
        that finished ringing out (the caller frees it elsewhere; may be null).
        The old sound rings out through the new one unless the prepared length
        shrank. Allocates nothing. */
    PartitionedConvolver* swapInConvolver (PartitionedConvolver* fresh) noexcept;

    /** Convolves one block; the result has max(IR-sum channels, numInputChannels)
        channels and the block's length. Silence before any engine was swapped in. */
    juce::AudioBuffer<float> convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels);

    /** The same, writing into `result` (resized without reallocating when its
        capacity allows). This is the audio thread's per-block call; it
        allocates only when given more input channels than were reserved. */
    void convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels,
                        juce::AudioBuffer<float>& result);

    /** Silences the overlap tail (the sound of earlier blocks). */
    void clearTail() noexcept { engine->clearTail(); }

    /** True when the overlap tail holds only finite samples. */
    bool tailIsFinite() const noexcept { return engine->tailIsFinite(); }

    /** True once an engine with an IR sum is in place. */
    bool hasPreparedEngine() const noexcept { return engine->hasPlan(); }

    /** Samples the output rings on after the input stops (0 before any IR sum). */
    int getConvolutionTailSamples() const noexcept { return engine->getIRSupport(); }

private:
    std::unique_ptr<PartitionedConvolver> engine;

    JUCE_LEAK_DETECTOR (CabinetConvolver)
};
