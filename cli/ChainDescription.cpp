/*
 * Builds text that names the microphones heard in the processor's current state.
 * describeHeardChains asks heard which chains reach the output, gets each one's IR file name from
 * irFileName and makes it readable. heard leaves the decision to the mixer's own chainGains, so
 * titles follow the same rules as the sound. All functions share one numbering, 0 and 1 for the
 * close mics and 2 for the room, and read the parameters afresh on each call.
 */
#include "cli/ChainDescription.h"

#include "convolution/IrSumMixer.h"
#include "ir_library/IrFileNaming.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <array>

namespace
{
    using P = ParameterTable::Index;

    // Only the distance between these two entries is compared; the order of those in between must
    // be kept alike by hand.
    static_assert (P::ts2_is_selected - P::mic2_is_activated == P::ts1_is_selected - P::mic1_is_activated,
                   "micFileName reads both close-mic chains with the same offsets");

    /** A file name made readable: "57_TS_1_inch_cap_pres_2.wav" -> "SM57 TS 1 inch cap pres 2". */
    juce::String readable (const juce::String& fileName)
    {
        // The suffix test is case-sensitive, and a name without ".wav" is kept whole.
        auto text = fileName.upToLastOccurrenceOf (".wav", false, false).replaceCharacter ('_', ' ');
        return text.startsWith ("57 ") ? "SM" + text : text;
    }

    // Offset 0, the activation switch, is left out because it does not affect the file, so an
    // inactive chain still gets a name.
    juce::String micFileName (const Dovedez_HalvornAudioProcessor& p, int first)
    {
        // Each close-mic chain's parameters lie in the same order from its first one.
        const auto v = [&] (int offset)
        { return p.getParameterValue (first + offset); };
        return IrFileNaming::micFileName (v (1), v (2), v (3), v (4), v (5), v (6), v (7), v (8), v (9));
    }

    juce::String roomFileName (const Dovedez_HalvornAudioProcessor& p)
    {
        const auto v = [&] (int index)
        { return p.getParameterValue (index); };
        return IrFileNaming::roomFileName (v (P::room_is_selected_NT5), v (P::room_is_selected_U87),
                                           v (P::live_room_is_selected), v (P::dead_room_is_selected),
                                           v (P::room1_is_selected), v (P::room2_is_selected),
                                           v (P::ts_room_is_selected), v (P::room_presence));
    }
}

juce::String Chains::name (int chain)
{
    // There is no range check: any number other than 0 and 1 counts as the room.
    return chain == 0 ? "mic 1" : chain == 1 ? "mic 2"
                                             : "room";
}

std::array<bool, Chains::count> Chains::heard (const Dovedez_HalvornAudioProcessor& p)
{
    const auto v = [&] (int index)
    { return p.getParameterValue (index); };
    // Values are matched by position: three activations, three solos, then the two balances.
    const IrSumMix mix { v (P::mic1_is_activated), v (P::mic2_is_activated), v (P::room_is_activated),
                         v (P::solo1_is_selected), v (P::solo2_is_selected), v (P::solo_room_is_selected),
                         v (P::balance), v (P::room_balance) };

    const auto gains = chainGains (mix);
    std::array<bool, count> result {};
    for (size_t c = 0; c < result.size(); ++c)
        result[c] = gains[c].isHeard();
    return result;
}

juce::String Chains::irFileName (const Dovedez_HalvornAudioProcessor& p, int chain)
{
    return chain == 0 ? micFileName (p, P::mic1_is_activated)
         : chain == 1 ? micFileName (p, P::mic2_is_activated)
                      : roomFileName (p);
}

juce::String describeHeardChains (const Dovedez_HalvornAudioProcessor& processor)
{
    const auto heard = Chains::heard (processor);
    const std::array<const char*, Chains::count> titles { "Mic 1 ", "Mic 2 ", "Room " };
    juce::StringArray parts;

    for (int c = 0; c < Chains::count; ++c)
        if (heard[(size_t) c])
            parts.add (titles[(size_t) c] + readable (Chains::irFileName (processor, c)));

    return parts.isEmpty() ? juce::String ("no microphone heard") : parts.joinIntoString (" + ");
}
