#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvorn::tools
{

/** Synthesises a short palm-muted power-chord riff on the low E and A strings
    (plucked-string models), played through an amp-like preamp: tight
    high-pass, two clipping stages and a tone stack. No cabinet: that is what
    the product adds. The riff repeats to fill the given length; the result is
    mono, deterministic and peaks at -1 dBFS. */
juce::AudioBuffer<float> synthesiseRiff (double sampleRate, double seconds);

} // namespace halvorn::tools
