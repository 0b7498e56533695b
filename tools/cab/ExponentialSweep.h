#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace halvorn::cab
{

/** An exponential (logarithmic) sine sweep as played for a capture: silence,
    the sweep with short fades, silence for the response to die away. */
struct SweepParameters
{
    double sampleRate = 48000.0;
    double startHz = 20.0;
    double endHz = 20000.0;
    double seconds = 10.0;
    double levelDb = -12.0;
    double leadInSeconds = 0.5;
    double tailSeconds = 2.0;

    int sweepSamples() const;
    int leadInSamples() const;
    int totalSamples() const;

    /** Seconds per e-fold of frequency: the harmonic of order k sits L·ln k
        earlier than the linear response after deconvolution. */
    double rateConstant() const;

    /** Why these values cannot make a usable sweep, or empty. */
    juce::String problem() const;

    /** The text stored in the sweep file, and its reading. */
    juce::String describe() const;
    static std::optional<SweepParameters> fromDescription (const juce::String& text);
};

/** Metadata key of the WAV INFO chunk that carries the description. */
const char* sweepMetadataKey();

/** The mono sweep signal. */
juce::AudioBuffer<float> makeSweep (const SweepParameters& parameters);

} // namespace halvorn::cab
