#pragma once

#include "convolution/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>

/** The engine that turns the processor's microphone choices into sound.

    It holds the IR folder for the current sample rate, the three IRs read from
    the library (close mic 1, close mic 2, room), their mix (the IR sum) and the
    block convolution that carries the overlap tail from block to block.

    Ownership: owns everything it holds; buffers passed in or out are copies.

    Threading: no locks; one call at a time. The processor holds two. The
    preparing one (on the worker thread, or on the audio thread while the host
    renders offline) runs setIRLibraryRoot, setIRFolderForSampleRate, the loads,
    buildIRSum, prepareConvolution and setConvolutionIR, which read files and
    allocate, and hands its engine over with releasePreparedConvolver. The
    audio thread's one only swaps engines in, convolves, clears and rings out:
    convolveBlock with a result buffer of sufficient capacity allocates nothing
    once one block has been convolved at that size. The IR getters mean
    something only on the preparing one.
*/
class CabinetConvolver
{
public:
    CabinetConvolver();
    ~CabinetConvolver();

    CabinetConvolver (const CabinetConvolver&) = delete;
    CabinetConvolver& operator= (const CabinetConvolver&) = delete;

    //==============================================================================
    /** The folder that holds "IRs_Halvorn". An empty File (the default) means the
        folder of the running executable (or of the plug-in binary). Takes effect
        at the next setIRFolderForSampleRate. */
    void setIRLibraryRoot (const juce::File& folderHoldingLibrary);

    /** Chooses the rate folder (44100/48000/96000, anything else 44100) and prints
        the two diagnostic lines. */
    void setIRFolderForSampleRate (double sampleRate);

    /** Builds a close microphone's file name, reads it and stores it in entry
        micIndex - 1 (micIndex is 1 or 2). */
    void loadMicIR (int micIndex, float sm57, float c414, float md421, float sm7b, float u87,
                    float position, float distance, float presence, float tubeScreamer);

    /** Builds the room microphone's file name, reads it and stores it in entry 2. */
    void loadRoomIR (float nt5, float u87, float liveRoom, float deadRoom, float room1, float room2,
                     float tubeScreamer, float presence);

    /** Mixes three IRs into the IR sum (2 channels x longest active IR). */
    void buildIRSum (const juce::AudioBuffer<float>& mic1IR, const juce::AudioBuffer<float>& mic2IR,
                     const juce::AudioBuffer<float>& roomIR,
                     float mic1Active, float mic2Active, float roomActive,
                     float solo1, float solo2, float soloRoom,
                     float balance, float roomBalance, int numInputChannels);

    /** Fits the IR sum to the FFT size for blocks of blockLength samples (Eco Mode
        shortens and fades it), applies the fixed gain of 6, and clears the overlap
        tail when the new length is smaller than previousLength. */
    void prepareConvolution (int previousLength, int blockLength, float ecoMode);

    /** Computes the spectra of the prepared IR sum (pass a copy of getIRSum()). */
    void setConvolutionIR (juce::AudioBuffer<float> ir);

    /** Convolves one block; the result has max(IR-sum channels, numInputChannels)
        channels and the block's length. Silence before any IR sum exists. */
    juce::AudioBuffer<float> convolveBlock (juce::AudioBuffer<float> input, int numInputChannels);

    /** The same, writing into `result` (resized without reallocating when its
        capacity allows). This is the audio thread's per-block call; it
        allocates only when given more input channels than were reserved. */
    void convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels,
                        juce::AudioBuffer<float>& result);

    /** Silences the overlap tail (the sound of earlier blocks). */
    void clearTail() noexcept;

    /** True when the overlap tail holds only finite samples. */
    bool tailIsFinite() const noexcept                                   { return engine->tailIsFinite(); }

    //==============================================================================
    // Preparing on one thread, convolving on another: a worker runs the loads,
    // buildIRSum, prepareConvolution and setConvolutionIR on its own
    // CabinetConvolver, releases the prepared engine and posts it; the
    // audio thread swaps it into its own at a block boundary.

    /** Worker: gives away the engine prepared by setConvolutionIR,
        with room reserved for numInputChannels, and starts a new empty one. */
    std::unique_ptr<PartitionedConvolver> releasePreparedConvolver (int numInputChannels);

    /** Audio thread: makes `fresh` the convolver in use and returns the one it
        replaces or that finished ringing out (the caller frees it elsewhere;
        may be null). The old sound rings out through the new one unless the
        prepared length shrank. Allocates nothing. */
    PartitionedConvolver* swapInConvolver (PartitionedConvolver* fresh) noexcept;

    //==============================================================================
    const juce::String& getIRFolderPath() const noexcept                 { return irFolderPath; }
    const juce::AudioBuffer<float>& getLoadedIR (int index) const noexcept { return loadedIRs[(size_t) index]; }
    const juce::AudioBuffer<float>& getIRSum() const noexcept            { return irSum; }
    int getIRSumLength() const noexcept                                  { return irSum.getNumSamples(); }

    /** How long the output rings on after the input stops, in samples: the IR
        sum's length before it was padded to the FFT size (0 before any). */
    int getTailLengthSamples() const noexcept                            { return tailLength; }

    /** True once an engine with an IR sum is in place. */
    bool hasPreparedEngine() const noexcept                              { return engine->hasPlan(); }

    /** Samples the output rings on after the input stops (0 before any IR sum). */
    int getConvolutionTailSamples() const noexcept                       { return engine->getIRSupport(); }

private:
    juce::File libraryRoot;
    juce::AudioBuffer<float> irSum;
    std::array<juce::AudioBuffer<float>, 3> loadedIRs;
    juce::String irFolderPath;
    std::unique_ptr<PartitionedConvolver> engine;
    int preparedBlockLength = 0;
    int tailLength = 0;
    double sampleRateForIRs = 0.0;

    JUCE_LEAK_DETECTOR (CabinetConvolver)
};
