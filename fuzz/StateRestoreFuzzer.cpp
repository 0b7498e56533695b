// Bytes a host hands back as saved state: restored into a prepared processor,
// which must then process a block and save a state that restores again.

#include "fuzz/FuzzSupport.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"
#include "processor/StateDocument.h"

#include <cmath>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    // A fresh processor per input keeps every run reproducible on its own.
    Dovedez_HalvornAudioProcessor processor;
    processor.setIRLibraryRoot (FuzzSupport::tinyIrLibraryRoot());
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    processor.setStateInformation (data, (int) size);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + 7 * ch)));

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Whatever was restored, what the processor saves must restore.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (! StateDocument::readContainer (saved.getData(), (int) saved.getSize()).has_value())
        __builtin_trap();

    return 0;
}
