#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace halvorn::cab
{

/** The choices that name one IR file of the library, as typed. */
struct SlotChoice
{
    juce::String microphone; // "1", "2" or "room"
    juce::String model;
    juce::String position;   // empty when not given
    juce::String distance;   // empty when not given
    juce::String presence;
    bool tubeScreamer = false;
    juce::String room;       // empty when not given
};

/** The file name the product builds for these choices, after the editor's
    rules; `error` says why there is none (a choice unknown, missing, or one
    the editor cannot reach). */
std::optional<juce::String> slotFileName (const SlotChoice& choice, juce::String& error);

/** The library's rate folders, in the order they are written. */
const int* libraryRates();
constexpr int numLibraryRates = 3;

} // namespace halvorn::cab
