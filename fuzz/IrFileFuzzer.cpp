// Bytes that claim to be an IR file: read as one of the library's files, mixed
// with two well-formed IRs and prepared for convolution, then one block run.

#include "convolution/CabinetBuilder.h"
#include "convolution/CabinetConvolver.h"
#include "fuzz/FuzzSupport.h"
#include "ir_library/IrFileReader.h"

#include <cmath>

namespace
{
    constexpr int blockSize = 128;

    juce::AudioBuffer<float> readFromBytes (const std::uint8_t* data, std::size_t size, double targetRate)
    {
        static const auto file = FuzzSupport::scratchFolder().getChildFile ("input.wav");
        file.replaceWithData (data, size);
        return readIRFile (file.getFullPathName(), targetRate);
    }

    juce::AudioBuffer<float> knownIR (int channels, int length)
    {
        juce::AudioBuffer<float> ir (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                ir.setSample (ch, i, std::exp (-0.1f * (float) i) / (float) (1 + ch));
        return ir;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The last byte picks the target rate, so the resampler sees the input too.
    const double rates[] = { 0.0, 44100.0, 48000.0, 96000.0 };
    const auto targetRate = size > 0 ? rates[data[size - 1] % 4] : 0.0;
    const auto ir = readFromBytes (data, size, targetRate);

    // Whatever the file, the reader hands over a buffer within the limits.
    if (ir.getNumChannels() < 1 || ir.getNumChannels() > IrFileLimits::maxChannels)
        __builtin_trap();

    CabinetBuilder builder;
    const auto second = knownIR (2, 40);
    const auto room = knownIR (1, 90);
    builder.buildIRSum (ir, second, room, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 2);
    builder.prepareConvolution (blockSize, (float) (size % 2));
    builder.setConvolutionIR (builder.getIRSum());

    CabinetConvolver convolver;
    const std::unique_ptr<PartitionedConvolver> retired (convolver.swapInConvolver (builder.releasePreparedEngine (2).release()));

    juce::AudioBuffer<float> input (2, blockSize), output (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (ch, i, i == ch ? 1.0f : 0.0f);

    convolver.convolveBlock (input, 2, output);
    convolver.convolveBlock (input, 2, output);
    return 0;
}
