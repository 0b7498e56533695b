#pragma once

#include <juce_core/juce_core.h>

#include <array>

class Dovedez_HalvornAudioProcessor;

/** The microphone chains of the processor, in the mixer's order. */
namespace Chains
{
    constexpr int count = 3;

    /** "mic 1", "mic 2" or "room", for messages. */
    juce::String name (int chain);

    /** Which chains reach the output by the mixer's rules: active, not
        silenced by another chain's solo and not balanced away. */
    std::array<bool, count> heard (const Dovedez_HalvornAudioProcessor& processor);

    /** The IR file a chain loads in the processor's current state. */
    juce::String irFileName (const Dovedez_HalvornAudioProcessor& processor, int chain);
}

/** The microphones a listener hears in the processor's current state, for a
    picture's title: e.g. "Mic 1 SM57 grill edge pres 2 + Mic 2 U87 grill cone
    near pres 3 + Room NT5 stereo live room pres 1". A chain is named when it
    is heard (see Chains::heard); "no microphone heard" when none is. */
juce::String describeHeardChains (const Dovedez_HalvornAudioProcessor& processor);
