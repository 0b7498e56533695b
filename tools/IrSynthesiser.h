#pragma once

#include "IrLibraryCatalogue.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvorn::tools
{

/** Renders the impulse response of one library entry from a small physical
    model of a closed 1x12 guitar cabinet in a room: the loudspeaker, the
    microphone's own curve, its place on the cone and its distance (arrival,
    floor and wall reflections, cabinet and room), the amplifier's presence
    and the linear imprint of an overdrive pedal.

    Every random element comes from fixed seeds, so a choice and a rate always
    give the same samples. Each rate is designed at that rate, not resampled.
    The result peaks at -1 dBFS; close microphones are tens of milliseconds
    long, rooms at most one second; NT5 rooms are stereo, everything else mono.
*/
juce::AudioBuffer<float> renderImpulseResponse (const IrChoice& choice, double sampleRate);

} // namespace halvorn::tools
