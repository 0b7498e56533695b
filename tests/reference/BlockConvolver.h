#pragma once

#include "convolution/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/** The test oracle: single-partition FFT overlap-add, the plainest engine
    that convolves consecutive blocks exactly. PartitionedConvolver (what
    ships) is checked against it where a direct convolution would be too slow,
    and the benchmark measures what partitioning gains over it.

    Every block's output is its exact linear convolution with the IR plus the
    tail that earlier blocks left behind. The IR's length N is the FFT size; a
    block longer than N allows is processed in consecutive pieces, so any block
    length gives the same result. Channels are routed by RouteSet.

    setImpulseResponse allocates and plans; process allocates nothing unless
    the number of channels changed since the last call.
*/
class BlockConvolver
{
public:
    BlockConvolver();
    ~BlockConvolver();

    /** Takes an IR of K channels x N samples; N becomes the FFT size. The tail
        of earlier blocks is kept (extended with zeros when N grows). */
    void setImpulseResponse (const juce::AudioBuffer<float>& ir);

    /** result becomes max(K, numInputChannels) channels x the input's length.
        Before any IR was set the result is silent. */
    void process (const juce::AudioBuffer<float>& input, int numInputChannels,
                  juce::AudioBuffer<float>& result);

    void clearTail() noexcept;

    /** Allocates ahead for this many input channels, so that the first blocks
        after a hand-over allocate nothing. */
    void reserveChannels (int numInputChannels);

    /** Lets the sound of another convolver's earlier blocks ring out through
        this one: copies its tail (as far as this one's FFT size and channels
        reach). Allocates nothing. */
    void continueTailOf (const BlockConvolver& previous) noexcept;

    /** True when every sample of the tail is finite. */
    bool tailIsFinite() const noexcept;

    int getFftSize() const noexcept { return fft != nullptr ? fft->getSize() : 0; }
    bool hasPlan() const noexcept { return fft != nullptr; }
    int getNumIRChannels() const noexcept { return (int) irSpectra.size(); }

    /** Samples from the IR's start to its last non-zero sample: how long the
        output rings on after the input stops. */
    int getIRSupport() const noexcept { return irSupport; }
    const juce::AudioBuffer<float>& getOverlapTail() const noexcept { return overlapTail; }

private:
    void fitChannels (int numOutputChannels, int numInputChannels);
    void processPiece (const juce::AudioBuffer<float>& input, int numInputsPresent, int numInputChannels,
                       int offset, int length, juce::AudioBuffer<float>& result) noexcept;

    std::unique_ptr<RealFft> fft;
    std::vector<Spectrum> irSpectra;
    int maxPieceLength = 0;
    int irSupport = 0;

    juce::AudioBuffer<float> overlapTail;

    // Work data kept between blocks so the steady state allocates nothing.
    FftSignal paddedInput, inverse;
    std::vector<Spectrum> inputSpectra;
    Spectrum product;
    juce::AudioBuffer<float> accumulator;
};
