#include "ir_library/IrFileReader.h"
#include "ir_library/IrResampler.h"
#include "ir_library/RiffWaveLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
    juce::AudioBuffer<float> failedLoad (const juce::String& path)
    {
        // JUCE leaves a new buffer's samples uninitialised, so the clear is what makes this
        // silence.
        juce::AudioBuffer<float> silence (1, 2);
        silence.clear();
        std::cout << "\nIR could not be loaded: " << path << std::endl;
        return silence;
    }

    bool withinLimits (const RiffWaveLayout& layout, juce::int64 fileBytes)
    {
        using namespace IrFileLimits;
        // The length limit scales with the rate: 20 seconds at 48000 Hz allow 960000 frames.
        return fileBytes <= maxFileBytes
            && layout.numChannels >= 1 && layout.numChannels <= maxChannels
            && layout.sampleRate >= minSampleRate && layout.sampleRate <= maxSampleRate
            && layout.bytesPerFrame > 0
            && (double) layout.framesPresent() <= maxSeconds * layout.sampleRate;
    }

    bool allFinite (const juce::AudioBuffer<float>& ir)
    {
        for (int ch = 0; ch < ir.getNumChannels(); ++ch)
        {
            const auto* samples = ir.getReadPointer (ch);
            for (int i = 0; i < ir.getNumSamples(); ++i)
                if (! std::isfinite (samples[i]))
                    return false;
        }
        return true;
    }

    void normalise (juce::AudioBuffer<float>& ir)
    {
        // Single precision, in sample order, first channel only: every IR of the
        // mix then enters it at the same absolute level.
        float sum = 0.0f;
        // Needs at least one channel, which readIRFile has checked by the time it calls this.
        const auto* first = ir.getReadPointer (0);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += std::abs (first[i]);

        // A nearly silent first channel would otherwise get a huge or infinite gain; 100 makes the
        // gain 0.01. Normally a sum of 2 gives 0.5.
        if (std::abs (sum) < 0.01f)
            sum = 100.0f;

        const float gain = 1.0f / sum;
        for (int ch = 0; ch < ir.getNumChannels(); ++ch)
        {
            auto* samples = ir.getWritePointer (ch);
            for (int i = 0; i < ir.getNumSamples(); ++i)
                samples[i] *= gain;
        }
    }
}

juce::AudioBuffer<float> readIRFile (const juce::String& path)
{
    return readIRFile (path, 0.0);
}

juce::AudioBuffer<float> readIRFile (const juce::String& path, double targetSampleRate)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return failedLoad (path);

    const juce::File file (path);
    if (! file.existsAsFile())
        return failedLoad (path);

    auto stream = file.createInputStream();
    if (stream == nullptr || ! stream->openedOk())
        return failedLoad (path);

    const auto fileBytes = stream->getTotalLength();
    const auto layout = RiffWaveLayout::inspect (*stream);
    if (! layout.has_value() || ! withinLimits (*layout, fileBytes) || ! stream->setPosition (0))
        return failedLoad (path);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels < 1
        || (int) reader->numChannels != layout->numChannels
        || (reader->bitsPerSample * reader->numChannels) / 8 == 0)
        return failedLoad (path);

    // Never trust the header's frame count beyond what the file holds.
    const auto frames = (int) juce::jmin (reader->lengthInSamples, layout->framesPresent());

    juce::AudioBuffer<float> ir ((int) reader->numChannels, juce::jmax (0, frames));
    ir.clear();
    if (frames > 0 && ! reader->read (&ir, 0, frames, 0, true, true))
        return failedLoad (path);

    const double fileRate = reader->sampleRate;
    reader.reset();

    // One NaN would reach every output through the IR sum and the output guard
    // would then mute the whole cabinet, the other microphones and the room
    // included: such a file is one that cannot be loaded, so it silences only
    // its own chain.
    if (! allFinite (ir))
        return failedLoad (path);

    const bool canConvert = targetSampleRate >= IrFileLimits::minSampleRate && targetSampleRate <= IrFileLimits::maxSampleRate;
    if (canConvert && fileRate != targetSampleRate && ir.getNumSamples() > 0)
    {
        auto converted = IrResampler::convert (ir, fileRate, targetSampleRate);
        if (! converted.has_value())
            return failedLoad (path);
        ir = std::move (*converted);
    }

    if (ir.getNumSamples() > 0)
        normalise (ir);

    // Finite samples can still overflow on the way (a float file near its
    // largest values, summed by the resampler or by the normalisation).
    if (! allFinite (ir))
        return failedLoad (path);

    return ir;
}
