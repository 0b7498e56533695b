#pragma once

#include "convolution/PartitionedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** Turns the processor's microphone choices into a prepared engine.

    It holds the IR folder for the current sample rate, the three IRs read from
    the library (close mic 1, close mic 2, room), their mix (the IR sum) fitted
    to the block length (Eco Mode, output gain), and the engine prepared from
    it until releasePreparedEngine gives that away to be swapped into a
    CabinetConvolver.

    Ownership: owns everything it holds; buffers passed in or out are copies.

    Threading: no locks; one thread at a time. It reads files, prints and
    allocates, so it runs where preparing is allowed: the processor's worker,
    or the audio thread while the host renders offline (never both at once).
    Its getters are for that thread, or for anyone while nothing prepares.
*/
class CabinetBuilder
{
public:
    CabinetBuilder();
    ~CabinetBuilder();

    CabinetBuilder (const CabinetBuilder&) = delete;
    CabinetBuilder& operator= (const CabinetBuilder&) = delete;

    //==============================================================================
    /** The IR library to read alone, named as IrLibraryLocation::libraryFrom
        takes it (IRs_Halvorn itself, or the folder holding it). An empty File
        (the default) means the IRs_Halvorn beside the running executable (or
        the plug-in binary), under the user's and the system's own IRs (see
        IrSearchPath). Takes effect at the next setIRFolderForSampleRate. */
    void setIRLibraryRoot (const juce::File& folderHoldingLibrary);

    /** Chooses the rate folder (44100/48000/96000, anything else 44100) and prints
        the diagnostic lines: the rate, the factory folder, and (unless a library
        was named) the own-IRs folders read before it. */
    void setIRFolderForSampleRate (double sampleRate);

    /** Builds a close microphone's file name, reads it (from the first own-IRs
        folder that holds it and can load it, else from the factory folder) and
        stores it in entry micIndex - 1 (micIndex is 1 or 2). */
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
        shortens and fades it) and applies the fixed gain of 6. */
    void prepareConvolution (int blockLength, float ecoMode);

    /** Prepares an engine from the IR sum as it stands (pass a copy of getIRSum()).
        It starts silent: the sound of earlier blocks rings out through it when it
        is swapped in. */
    void setConvolutionIR (const juce::AudioBuffer<float>& ir);

    /** Gives away the engine prepared by setConvolutionIR (an empty one if none
        was), with room reserved for numInputChannels. */
    std::unique_ptr<PartitionedConvolver> releasePreparedEngine (int numInputChannels);

    //==============================================================================
    const juce::String& getIRFolderPath() const noexcept { return irFolderPath; }
    /** The own-IRs rate folders read before getIRFolderPath(), in order. */
    const juce::StringArray& getOwnIRFolderPaths() const noexcept { return ownIRFolderPaths; }
    const juce::AudioBuffer<float>& getLoadedIR (int index) const noexcept { return loadedIRs[(size_t) index]; }
    const juce::AudioBuffer<float>& getIRSum() const noexcept { return irSum; }
    int getIRSumLength() const noexcept { return irSum.getNumSamples(); }

    /** How long the output rings on after the input stops, in samples: the IR
        sum's length before it was padded to the FFT size (0 before any). */
    int getTailLengthSamples() const noexcept { return tailLength; }

private:
    juce::AudioBuffer<float> readSlot (const juce::String& fileName) const;

    juce::File libraryRoot;
    juce::StringArray ownIRFolderPaths;
    juce::AudioBuffer<float> irSum;
    std::array<juce::AudioBuffer<float>, 3> loadedIRs;
    juce::String irFolderPath;
    std::unique_ptr<PartitionedConvolver> prepared;
    int preparedBlockLength = 0;
    int tailLength = 0;
    double sampleRateForIRs = 0.0;

    JUCE_LEAK_DETECTOR (CabinetBuilder)
};
