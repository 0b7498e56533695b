#pragma once

#include <juce_core/juce_core.h>

class Dovedez_HalvornAudioProcessor;

/** The microphones a listener hears in the processor's current state, for a
    picture's title: e.g. "Mic 1 SM57 grill edge pres 2 + Mic 2 U87 grill cone
    near pres 3 + Room NT5 stereo live room pres 1". A chain is named when it
    is active, not silenced by another chain's solo and not balanced away;
    "no microphone heard" when none is. */
juce::String describeHeardChains (const Dovedez_HalvornAudioProcessor& processor);
