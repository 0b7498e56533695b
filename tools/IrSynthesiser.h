#pragma once

#include "IrLibraryCatalogue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace halvorn::tools
{

/** Renders the impulse responses of one library entry, one per requested
    rate, from a physical model of a closed-back 4x12 guitar cabinet in a
    room: the loudspeaker and its box, the microphone's own curve, its place
    on the cone and its distance (the cone's beaming, proximity effect for a
    source the size of the cone, the other three drivers, the floor, walls
    and room), the amplifier's presence and the linear imprint of an
    overdrive pedal.

    The near microphones (grille, 1 inch, 2 inch) of one distance are
    aligned as an engineer aligns a session's microphones: their break-up
    band (1-5 kHz) arrives with the SM57's at the cap, so any two blend
    without a comb.

    The model runs once at 96 kHz; other rates are minimum-phase conversions
    of it (nothing before the onset). Every random element comes from fixed seeds, so a
    choice and a rate always give the same samples. Each result peaks at
    -1 dBFS; close microphones are tens of milliseconds long, rooms at most
    one second; NT5 rooms are stereo, everything else mono.
*/
std::vector<juce::AudioBuffer<float>> renderImpulseResponses (const IrChoice& choice, const std::vector<int>& rates);

/** renderImpulseResponses for a single rate. */
juce::AudioBuffer<float> renderImpulseResponse (const IrChoice& choice, double sampleRate);

} // namespace halvorn::tools
