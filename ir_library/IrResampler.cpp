/*
 * Resamples each channel on its own through libsamplerate's one-shot call, using work buffers
 * sized once for all channels. Levels are not corrected here; readIRFile normalises afterwards and
 * treats an empty result as a failed load.
 */
#include "ir_library/IrResampler.h"

#include <samplerate.h>

#include <cmath>
#include <vector>

namespace IrResampler
{
    std::optional<juce::AudioBuffer<float>> convert (const juce::AudioBuffer<float>& ir, double fromRate, double toRate)
    {
        const double ratio = toRate / fromRate;
        // Rejects zero, negative, infinite and NaN ratios, such as those from a source rate of 0.
        if (! (ratio > 0.0) || ! std::isfinite (ratio))
            return std::nullopt;

        const int inLength = ir.getNumSamples();
        // 1000 samples from 44100 to 48000 Hz give 1088.4, rounded to 1088. The minimum is one
        // sample.
        const int outLength = juce::jmax (1, (int) std::lround ((double) inLength * ratio));

        // The converter's filter delays its output; feed zeros after the IR so
        // the whole response comes out, then take exactly outLength samples.
        const int padding = (int) std::ceil (256.0 / juce::jmin (1.0, ratio)) + 64;
        // Halving the rate pads by 512 + 64 = 576 samples, raising it by 320.
        const int paddedIn = inLength + padding;
        const long capacity = (long) std::ceil ((double) paddedIn * ratio) + 16;

        juce::AudioBuffer<float> out (ir.getNumChannels(), outLength);
        std::vector<float> in ((size_t) paddedIn, 0.0f), converted ((size_t) capacity, 0.0f);

        for (int ch = 0; ch < ir.getNumChannels(); ++ch)
        {
            std::fill (in.begin(), in.end(), 0.0f);
            std::copy (ir.getReadPointer (ch), ir.getReadPointer (ch) + inLength, in.begin());

            SRC_DATA data {};
            data.data_in = in.data();
            data.input_frames = paddedIn;
            data.data_out = converted.data();
            data.output_frames = capacity;
            data.src_ratio = ratio;
            data.end_of_input = 1;

            if (src_simple (&data, SRC_SINC_BEST_QUALITY, 1) != 0)
                return std::nullopt;

            // If the converter yields fewer than outLength frames, the tail stays zero instead of
            // uninitialised.
            out.clear (ch, 0, outLength);
            const int available = (int) juce::jmin ((long) outLength, data.output_frames_gen);
            out.copyFrom (ch, 0, converted.data(), available);
        }

        return out;
    }
}
