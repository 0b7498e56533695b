#include "convolution/CabinetBuilder.h"

#include "convolution/FftSizing.h"
#include "convolution/IrSumMixer.h"
#include "ir_library/IrFileNaming.h"
#include "ir_library/IrFileReader.h"
#include "ir_library/IrLibraryLocation.h"
#include "ir_library/IrSearchPath.h"

#include <iostream>
#include <utility>

namespace
{
    // The cabinet's IRs are normalised to an absolute sum of 1; this brings the
    // convolved signal back to a playing level.
    constexpr float outputGain = 6.0f;

    // The reader's answer to a file it could not load: 1 channel of 2 zeros.
    bool isFailedLoad (const juce::AudioBuffer<float>& ir)
    {
        return ir.getNumChannels() == 1 && ir.getNumSamples() == 2 && ir.getSample (0, 0) == 0.0f && ir.getSample (0, 1) == 0.0f;
    }

    void resizeKeepingSamples (juce::AudioBuffer<float>& buffer, int length)
    {
        // The three flags keep the existing samples, zero any added ones and reuse the allocated
        // memory where it suffices. The zeroing matters because the added part becomes padding for
        // the convolution.
        buffer.setSize (buffer.getNumChannels(), length, true, true, true);
    }
}

CabinetBuilder::CabinetBuilder() : prepared (std::make_unique<PartitionedConvolver>()) {}
CabinetBuilder::~CabinetBuilder() = default;

// Takes effect at the next setIRFolderForSampleRate, which builds the path that the load methods
// read.
void CabinetBuilder::setIRLibraryRoot (const juce::File& folderHoldingLibrary)
{
    libraryRoot = folderHoldingLibrary;
}

void CabinetBuilder::setIRFolderForSampleRate (double sampleRate)
{
    // A library named by the caller is read alone, so that a render does not
    // depend on what a machine's own-IRs folders hold.
    const bool named = libraryRoot != juce::File();
    const auto factory = named ? IrLibraryLocation::libraryFrom (libraryRoot)
                               : IrSearchPath::factoryLibrary();
    const auto searchPath = named ? IrSearchPath::only (factory) : IrSearchPath::standard (factory);
    const auto rateFolder = IrFileNaming::rateFolderFor (sampleRate);

    // The system's own separator throughout, so that the paths printed and
    // loaded read as the system writes them (Windows: backslashes).
    const auto rateFolderIn = [&rateFolder] (const juce::File& library)
    {
        const auto separator = juce::File::getSeparatorChar();
        return library.getFullPathName() + juce::File::getSeparatorString() + rateFolder.replaceCharacter ('/', separator);
    };
    sampleRateForIRs = sampleRate;
    irFolderPath = rateFolderIn (factory);
    ownIRFolderPaths.clear();
    for (const auto& own : searchPath.getOwnIRs())
        ownIRFolderPaths.add (rateFolderIn (own));

    std::cout << "\nSample Rate: " << sampleRate << std::endl;
    std::cout << "\nLocation of IRs: " << irFolderPath << std::endl;
    if (! ownIRFolderPaths.isEmpty())
        std::cout << "\nOwn IRs, read first: " << ownIRFolderPaths.joinIntoString (", ") << std::endl;
}

juce::AudioBuffer<float> CabinetBuilder::readSlot (const juce::String& fileName) const
{
    // An own IR that cannot be loaded has been named by the reader's
    // diagnostic line; the factory's file plays instead of silence.
    for (const auto& folder : ownIRFolderPaths)
        if (juce::File (folder + fileName).existsAsFile())
            if (auto ir = readIRFile (folder + fileName, sampleRateForIRs); ! isFailedLoad (ir))
                return ir;
    return readIRFile (irFolderPath + fileName, sampleRateForIRs);
}

void CabinetBuilder::loadMicIR (int micIndex, float sm57, float c414, float md421, float sm7b, float u87,
                                float position, float distance, float presence, float tubeScreamer)
{
    jassert (micIndex == 1 || micIndex == 2);
    const auto slot = (size_t) juce::jlimit (1, 2, micIndex) - 1;
    loadedIRs[slot] = readSlot (IrFileNaming::micFileName (sm57, c414, md421, sm7b, u87, position, distance, presence, tubeScreamer));
}

void CabinetBuilder::loadRoomIR (float nt5, float u87, float liveRoom, float deadRoom, float room1, float room2,
                                 float tubeScreamer, float presence)
{
    loadedIRs[2] = readSlot (IrFileNaming::roomFileName (nt5, u87, liveRoom, deadRoom, room1, room2, tubeScreamer, presence));
}

void CabinetBuilder::buildIRSum (const juce::AudioBuffer<float>& mic1IR, const juce::AudioBuffer<float>& mic2IR,
                                 const juce::AudioBuffer<float>& roomIR,
                                 float mic1Active, float mic2Active, float roomActive,
                                 float solo1, float solo2, float soloRoom,
                                 float balance, float roomBalance, int numInputChannels)
{
    // The fields are filled by position and are all passed as floats, so a swapped pair would
    // compile unnoticed; keep this order in step with IrSumMix.
    const IrSumMix mix { mic1Active, mic2Active, roomActive, solo1, solo2, soloRoom, balance, roomBalance };
    irSum = mixIRSum (mic1IR, mic2IR, roomIR, mix, numInputChannels);
}

// Works on irSum in place, so each call needs a new buildIRSum first. A second call on the same
// sum would take the padding for part of the IR and apply the output gain again.
void CabinetBuilder::prepareConvolution (int blockLength, float ecoMode)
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

        // The last quarter fades to silence: for 1000 samples the ramp starts at 750 and covers
        // 250, which avoids a click at the cut.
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

    // A linear factor of 6 is about 15.6 dB. It applies to both branches.
    irSum.applyGain (outputGain);
}

void CabinetBuilder::setConvolutionIR (const juce::AudioBuffer<float>& ir)
{
    prepared = std::make_unique<PartitionedConvolver>();
    // prepareConvolution stores a length of at least 1; the 512 serves when no positive length has
    // been stored.
    prepared->setImpulseResponse (ir, preparedBlockLength > 0 ? preparedBlockLength : 512);
}

std::unique_ptr<PartitionedConvolver> CabinetBuilder::releasePreparedEngine (int numInputChannels)
{
    prepared->reserveChannels (numInputChannels);
    // The caller takes ownership, and an empty engine takes its place so that prepared is not null
    // on the next call. Calling again without setConvolutionIR returns an engine with no IR set.
    return std::exchange (prepared, std::make_unique<PartitionedConvolver>());
}
