#include "cli/ChainDescription.h"

#include "ir_library/IrFileNaming.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <array>
#include <cmath>

namespace
{
    using P = ParameterTable::Index;

    static_assert (P::ts2_is_selected - P::mic2_is_activated == P::ts1_is_selected - P::mic1_is_activated,
                   "micName reads both close-mic chains with the same offsets");

    /** A file name made readable: "57_TS_1_inch_cap_pres_2.wav" -> "SM57 TS 1 inch cap pres 2". */
    juce::String readable (const juce::String& fileName)
    {
        auto text = fileName.upToLastOccurrenceOf (".wav", false, false).replaceCharacter ('_', ' ');
        return text.startsWith ("57 ") ? "SM" + text : text;
    }

    juce::String micName (const Dovedez_HalvornAudioProcessor& p, int first)
    {
        // Each close-mic chain's parameters lie in the same order from its first one.
        const auto v = [&] (int offset) { return p.getParameterValue (first + offset); };
        return readable (IrFileNaming::micFileName (v (1), v (2), v (3), v (4), v (5), v (6), v (7), v (8), v (9)));
    }

    juce::String roomName (const Dovedez_HalvornAudioProcessor& p)
    {
        const auto v = [&] (int index) { return p.getParameterValue (index); };
        return readable (IrFileNaming::roomFileName (v (P::room_is_selected_NT5), v (P::room_is_selected_U87),
                                                     v (P::live_room_is_selected), v (P::dead_room_is_selected),
                                                     v (P::room1_is_selected), v (P::room2_is_selected),
                                                     v (P::ts_room_is_selected), v (P::room_presence)));
    }

    /** Which of mic 1, mic 2 and room reach the output, by the mixer's rules. */
    std::array<bool, 3> heardChains (const Dovedez_HalvornAudioProcessor& p)
    {
        const auto v = [&] (int index) { return p.getParameterValue (index); };
        const std::array<bool, 3> active { v (P::mic1_is_activated) == 1.0f, v (P::mic2_is_activated) == 1.0f,
                                           v (P::room_is_activated) == 1.0f };
        const std::array<bool, 3> soloed { active[0] && v (P::solo1_is_selected) != 0.0f,
                                           active[1] && v (P::solo2_is_selected) != 0.0f,
                                           active[2] && v (P::solo_room_is_selected) != 0.0f };
        const auto firstSolo = soloed[0] ? 0 : soloed[1] ? 1 : soloed[2] ? 2 : -1;

        const auto dry = 1.0f - v (P::room_balance);
        const std::array<float, 3> gains { std::abs ((v (P::balance) - 1.0f) * 0.5f) * dry,
                                           std::abs ((v (P::balance) + 1.0f) * 0.5f) * dry,
                                           v (P::room_balance) };

        std::array<bool, 3> heard {};
        for (int c = 0; c < 3; ++c)
            heard[(size_t) c] = active[(size_t) c] && (firstSolo < 0 || firstSolo == c) && gains[(size_t) c] != 0.0f;
        return heard;
    }
}

juce::String describeHeardChains (const Dovedez_HalvornAudioProcessor& processor)
{
    const auto heard = heardChains (processor);
    juce::StringArray parts;

    if (heard[0]) parts.add ("Mic 1 " + micName (processor, P::mic1_is_activated));
    if (heard[1]) parts.add ("Mic 2 " + micName (processor, P::mic2_is_activated));
    if (heard[2]) parts.add ("Room " + roomName (processor));

    return parts.isEmpty() ? juce::String ("no microphone heard") : parts.joinIntoString (" + ");
}
