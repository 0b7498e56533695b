#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** Converts an IR between sample rates with libsamplerate's best sinc
    converter. The result's length is the input's length scaled by the rate
    ratio (rounded), so the IR keeps its duration in seconds. */
namespace IrResampler
{
    std::optional<juce::AudioBuffer<float>> convert (const juce::AudioBuffer<float>& ir, double fromRate, double toRate);
}
