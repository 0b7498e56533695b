#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The microphone mix: which chains take part and how loud.

    The three IRs (close mic 1, close mic 2, room) become one two-channel IR,
    weighted by the balance between the close mics and the dry/wet balance
    between close mics and room. A chain is active when its switch is exactly
    1.0; a solo counts when it is not 0.0 and only for an active chain.
*/
struct IrSumMix
{
    float mic1Active = 1.0f, mic2Active = 1.0f, roomActive = 1.0f;
    float solo1 = 0.0f, solo2 = 0.0f, soloRoom = 0.0f;
    float balance = 0.0f, roomBalance = 0.3f;
};

/** The mix as gains: for each chain (mic 1, mic 2, room), whether it takes
    part (its switch is on and no solo of another chain silences it) and the
    factors its IR is scaled by, applied one after the other. */
struct ChainGains
{
    bool takesPart = false;
    std::array<float, 2> factors { 1.0f, 1.0f };

    /** Takes part with a gain that is not zero: the chain can be heard. */
    bool isHeard() const noexcept { return takesPart && factors[0] != 0.0f && factors[1] != 0.0f; }
};

std::array<ChainGains, 3> chainGains (const IrSumMix& mix) noexcept;

/** Returns 2 channels x the longest active IR's length (0 when no chain is
    active). A mono IR is fed to both channels only for mono input; with stereo
    input its second channel stays silent so the convolution runs dual mono. */
juce::AudioBuffer<float> mixIRSum (const juce::AudioBuffer<float>& mic1IR,
                                   const juce::AudioBuffer<float>& mic2IR,
                                   const juce::AudioBuffer<float>& roomIR,
                                   const IrSumMix& mix, int numInputChannels);
