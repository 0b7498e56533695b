#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Reads one IR file of the library and normalises it so that the absolute
    sum of its first channel is 1 (a first channel summing below 0.01 is scaled
    by 0.01 instead). The same gain serves every channel, so a stereo IR keeps
    its balance.

    Never fails towards the caller: any file that cannot be read as a sane WAV,
    or that holds a sample that is not finite (NaN or infinite), gives 1 channel of 2 zero samples and the line
    "\nIR could not be loaded: <path>" on standard output.
*/
juce::AudioBuffer<float> readIRFile (const juce::String& path);

/** The same, converting a file recorded at another rate to targetSampleRate
    with a band-limited sinc resampler before it is normalised, so that the
    cabinet keeps its resonances and its length in seconds at any rate. A file
    at the target rate (or a target of 0) is used exactly as stored. */
juce::AudioBuffer<float> readIRFile (const juce::String& path, double targetSampleRate);

/** Limits an IR file must respect before the WAV reader is allowed near it. */
namespace IrFileLimits
{
    constexpr juce::int64 maxFileBytes = 50 * 1024 * 1024;
    constexpr int maxChannels = 8;
    constexpr double minSampleRate = 8000.0;
    constexpr double maxSampleRate = 384000.0;
    constexpr double maxSeconds = 20.0;
}
