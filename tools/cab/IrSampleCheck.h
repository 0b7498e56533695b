#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace halvorn::cab
{

/** What the samples of an IR say about it as a slot's file, before it goes in. */
struct IrSampleVerdict
{
    /** Why the IR must not go in (it would silence the cabinet or play
        nothing), or empty. */
    juce::String refusal;

    /** What the user should know though it goes in (it will play far below
        the other IRs), or empty. */
    juce::String warning;
};

/** Judges `ir` by the rules the IR loader plays it by: a sample that is not
    finite makes the file one that cannot be loaded; the first channel sets the
    level of every channel, so an all-zero first channel plays nothing, and one
    whose magnitudes sum below 0.01 is not brought to the library's level. */
IrSampleVerdict checkIrSamples (const juce::AudioBuffer<float>& ir);

} // namespace halvorn::cab
