#include "convolution/CabinetConvolver.h"

#include "convolution/FftSizing.h"
#include "convolution/IrSumMixer.h"
#include "ir_library/IrFileNaming.h"
#include "ir_library/IrFileReader.h"

#include <iostream>
#include <utility>

namespace
{
    // The cabinet's IRs are normalised to an absolute sum of 1; this brings the
    // convolved signal back to a playing level.
    constexpr float outputGain = 6.0f;

    void resizeKeepingSamples (juce::AudioBuffer<float>& buffer, int length)
    {
        buffer.setSize (buffer.getNumChannels(), length, true, true, true);
    }
}

CabinetConvolver::CabinetConvolver() : engine (std::make_unique<PartitionedConvolver>()) {}
CabinetConvolver::~CabinetConvolver() = default;

void CabinetConvolver::setIRLibraryRoot (const juce::File& folderHoldingLibrary)
{
    libraryRoot = folderHoldingLibrary;
}

void CabinetConvolver::setIRFolderForSampleRate (double sampleRate)
{
    const auto root = libraryRoot != juce::File()
                          ? libraryRoot
                          : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    sampleRateForIRs = sampleRate;
    irFolderPath = root.getFullPathName();
    irFolderPath << "/" << IrFileNaming::libraryFolderName() << IrFileNaming::rateFolderFor (sampleRate);

    std::cout << "\nSample Rate: " << sampleRate << std::endl;
    std::cout << "\nLocation of IRs: " << irFolderPath << std::endl;
}

void CabinetConvolver::loadMicIR (int micIndex, float sm57, float c414, float md421, float sm7b, float u87,
                                  float position, float distance, float presence, float tubeScreamer)
{
    jassert (micIndex == 1 || micIndex == 2);
    const auto slot = (size_t) juce::jlimit (1, 2, micIndex) - 1;
    loadedIRs[slot] = readIRFile (irFolderPath + IrFileNaming::micFileName (sm57, c414, md421, sm7b, u87,
                                                                             position, distance, presence, tubeScreamer),
                                  sampleRateForIRs);
}

void CabinetConvolver::loadRoomIR (float nt5, float u87, float liveRoom, float deadRoom, float room1, float room2,
                                   float tubeScreamer, float presence)
{
    loadedIRs[2] = readIRFile (irFolderPath + IrFileNaming::roomFileName (nt5, u87, liveRoom, deadRoom,
                                                                         room1, room2, tubeScreamer, presence),
                              sampleRateForIRs);
}

void CabinetConvolver::buildIRSum (const juce::AudioBuffer<float>& mic1IR, const juce::AudioBuffer<float>& mic2IR,
                                   const juce::AudioBuffer<float>& roomIR,
                                   float mic1Active, float mic2Active, float roomActive,
                                   float solo1, float solo2, float soloRoom,
                                   float balance, float roomBalance, int numInputChannels)
{
    const IrSumMix mix { mic1Active, mic2Active, roomActive, solo1, solo2, soloRoom, balance, roomBalance };
    irSum = mixIRSum (mic1IR, mic2IR, roomIR, mix, numInputChannels);
}

void CabinetConvolver::prepareConvolution (int previousLength, int blockLength, float ecoMode)
{
    const int irLength = irSum.getNumSamples();
    blockLength = juce::jmax (1, blockLength);
    preparedBlockLength = blockLength;

    if (ecoMode == 1.0f && irLength >= 1 && irSum.getNumChannels() >= 1)
    {
        // Shorten to where most of the level lies, fade the cut end, and then
        // leave room for the block, so the result stays a linear convolution
        // with the shortened IR instead of wrapping its end onto each block.
        const int shortened = FftSizing::ecoLength (irSum, blockLength);
        resizeKeepingSamples (irSum, shortened);

        const int fadeStart = (int) ((float) shortened * 0.75f);
        for (int ch = 0; ch < irSum.getNumChannels(); ++ch)
            irSum.applyGainRamp (ch, fadeStart, shortened - fadeStart, 1.0f, 0.0f);

        // A shortened length beyond the IR itself only added zeros: they need no room.
        tailLength = juce::jmin (shortened, irLength);
        resizeKeepingSamples (irSum, FftSizing::sizeFor (blockLength, tailLength));
    }
    else
    {
        tailLength = irLength;
        resizeKeepingSamples (irSum, FftSizing::sizeFor (blockLength, irLength));
    }

    irSum.applyGain (outputGain);

    if (irSum.getNumSamples() < previousLength)
        engine->clearTail();
}

void CabinetConvolver::setConvolutionIR (juce::AudioBuffer<float> ir)
{
    // A prepared engine starts silent: the sound of earlier blocks rings out
    // through it from its predecessor, unless the FFT size shrank.
    auto fresh = std::make_unique<PartitionedConvolver>();
    fresh->setImpulseResponse (ir, preparedBlockLength > 0 ? preparedBlockLength : 512);

    if (engine->hasPlan() && fresh->getPreparedLength() >= engine->getPreparedLength())
        fresh->continueTailOf (std::move (engine)); // what it gives back is freed here, while preparing

    engine = std::move (fresh);
}

juce::AudioBuffer<float> CabinetConvolver::convolveBlock (juce::AudioBuffer<float> input, int numInputChannels)
{
    juce::AudioBuffer<float> result;
    engine->process (input, numInputChannels, result);
    return result;
}

void CabinetConvolver::convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels,
                                      juce::AudioBuffer<float>& result)
{
    engine->process (input, numInputChannels, result);
}

void CabinetConvolver::clearTail() noexcept
{
    engine->clearTail();
}

std::unique_ptr<PartitionedConvolver> CabinetConvolver::releasePreparedConvolver (int numInputChannels)
{
    engine->reserveChannels (numInputChannels);
    return std::exchange (engine, std::make_unique<PartitionedConvolver>());
}

PartitionedConvolver* CabinetConvolver::swapInConvolver (PartitionedConvolver* fresh) noexcept
{
    if (fresh == nullptr)
        return nullptr;

    std::unique_ptr<PartitionedConvolver> incoming (fresh), toFree;

    if (incoming->getPreparedLength() >= engine->getPreparedLength())
        toFree = incoming->continueTailOf (std::move (engine));
    else
        toFree = std::move (engine);

    engine = std::move (incoming);
    return toFree.release();
}
