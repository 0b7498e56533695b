#pragma once

#include "ExponentialSweep.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace halvorn::cab
{

/** A peak level as the tool prints it: "-12.3 dBFS", or "silent". */
juce::String levelText (float peak);

/** What makes a recording of the sweep a poor source for an IR: too quiet,
    clipped, shorter than the sweep file (the sweep and its silence), or
    without the sweep's end where the response's latency puts it. One sentence
    per problem, none when the take is usable.

    `sweepSignal` is what was played (the sweep file's samples); `onset` is
    where deconvolution found the response in the recording, which places the
    sweep's end; none when it found none (the end is not checked then). */
juce::StringArray problemsWithTake (const juce::AudioBuffer<float>& recording, const SweepParameters& sweep,
                                    const juce::AudioBuffer<float>& sweepSignal, std::optional<int> onset);

} // namespace halvorn::cab
