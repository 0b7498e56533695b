/*
 * Holds the fixed table of named sounds and turns a row of it into a full set of parameter values
 * or a saved-state block. The table is built once and then only read; look-ups hand out pointers
 * into it rather than copies. From a row, control runs one way: the defaults are taken, the row's
 * writes are applied to them, and the resulting values are written as XML text inside a state
 * container.
 */
#include "processor/FactoryPresets.h"

#include "processor/StateDocument.h"

namespace FactoryPresets
{
    namespace
    {
        using P = ParameterTable::Index;

        // Levels: each preset was rendered on the same riff as the defaults
        // and kept within a few dB of them, so that stepping through the list
        // does not jump in loudness. With the second microphone off the
        // balance still weighs the first, so it is that microphone's level:
        // a single microphone alone plays some 3 dB over a blend of two, and
        // the dry single-microphone presets take that back with it.
        std::vector<Preset> makeTable()
        {
            // A row lists only what differs from the defaults, so changing a default also changes
            // each preset that doesn't write that parameter. Values are in real units, not the
            // host's 0..1: position 0 is "cap" and 3 "cone far", distance 2 is "2 inch". A balance
            // of -0.6 shows as (-0.6 + 1) * 50 = 20% for microphone 2 and 80% for microphone 1; a
            // room_balance of 0.35 is 35% wet.
            return {
                // clang-format off: one preset a paragraph
                { "studio-blend", "Studio Blend",
                  "The opening sound: SM57 at the cone's edge, U87 on the cone, a touch of live room; an all-rounder",
                  {} },
                { "tight-57-edge", "Tight 57 Edge",
                  "One SM57 on the grill at the cone's edge, dry: the tight, mid-forward rock rhythm sound",
                  { { P::amp1_presence, 3 }, { P::mic2_is_activated, 0 }, { P::balance, -0.55f }, { P::room_is_activated, 0 } } },
                { "bright-57-cap", "Bright 57 Cap",
                  "SM57 at the cap with a bright amp: biting top end that cuts through a dense mix, for leads and clean funk",
                  { { P::mic1_position, 0 }, { P::amp1_presence, 4 }, { P::mic2_is_activated, 0 }, { P::balance, -0.35f }, { P::room_is_activated, 0 } } },
                { "dark-57-cone", "Dark 57 Cone",
                  "SM57 two inches back at the cone's edge with the presence down: round and dark, tames a fizzy high-gain amp",
                  { { P::mic1_position, 1 }, { P::mic1_distance, 2 }, { P::amp1_presence, 1 }, { P::mic2_is_activated, 0 }, { P::balance, -0.6f }, { P::room_is_activated, 0 } } },
                { "rock-57-421", "Rock 57 + 421",
                  "SM57 at the edge and MD421 at the cap in equal parts, dry: the punchy two-dynamic rock pairing",
                  { { P::mic2_is_selected_MD421, 1 }, { P::mic2_position, 0 }, { P::amp2_presence, 2 }, { P::room_is_activated, 0 } } },
                { "smooth-7b-87", "Smooth 7B + 87",
                  "SM7B and U87 both on the far cone, leaning to the SM7B, a little room: dark and smooth, a ribbon-like blend for singing leads",
                  { { P::mic1_is_selected_SM7B, 1 }, { P::mic1_position, 3 }, { P::mic2_position, 3 }, { P::balance, -0.3f }, { P::room_balance, 0.35f } } },
                { "modern-414", "Modern 414",
                  "C414 two inches back on the cone with the NT5 pair in the dead room: even, detailed and controlled, a modern studio sound",
                  { { P::mic1_is_selected_C414, 1 }, { P::mic1_distance, 2 }, { P::mic1_position, 2 }, { P::mic2_is_activated, 0 }, { P::balance, -1 }, { P::dead_room_is_selected, 1 } } },
                { "open-87", "Open 87",
                  "U87 at the grille on the far cone with the U87 room microphone in room 2: open and natural, little mid honk, for cleans and jazz",
                  { { P::mic1_is_selected_U87, 1 }, { P::mic1_distance, 0 }, { P::mic1_position, 3 }, { P::mic2_is_activated, 0 }, { P::balance, -1 }, { P::room_is_selected_U87, 1 }, { P::room2_is_selected, 1 }, { P::room_balance, 0.2f } } },
                { "big-live-room", "Big Live Room",
                  "SM57 at the edge inside a big share of the live-room NT5 pair: wide and roomy, for ballads and open chords",
                  { { P::mic2_is_activated, 0 }, { P::balance, -1 }, { P::room_balance, 0.45f } } },
                { "screamer-lead", "Screamer Lead",
                  "SM57 and MD421 recorded with a Tube Screamer in front: a tight low end and pushed mids for high-gain leads",
                  { { P::ts1_is_selected, 1 }, { P::mic2_is_selected_MD421, 1 }, { P::mic2_position, 0 }, { P::ts2_is_selected, 1 }, { P::balance, -0.2f }, { P::room_is_activated, 0 } } },
                { "metal-rhythm", "Metal Rhythm",
                  "SM57 at the cap and SM7B at the edge with a bright amp, dry: aggressive and tight, for down-tuned rhythm",
                  { { P::mic1_position, 0 }, { P::amp1_presence, 4 }, { P::mic2_is_selected_SM7B, 1 }, { P::mic2_position, 1 }, { P::amp2_presence, 4 }, { P::room_is_activated, 0 } } },
                { "eco-blend", "Eco Blend",
                  "The opening blend in Eco mode: nearly the same sound with a shorter IR sum, for big sessions on small machines",
                  { { P::eco_mode, 1 } } },
                // clang-format on
            };
        }
    }

    const std::vector<Preset>& all()
    {
        // Built on the first call, which allocates; C++ makes this initialisation happen once even
        // if several threads arrive together. The table is const and lives until the program
        // exits, so references and pointers into it stay valid.
        static const std::vector<Preset> table = makeTable();
        return table;
    }

    // The match is case-sensitive and against the name, not the title: "eco-blend" is found, "Eco
    // Blend" is not. The caller doesn't own the result and must check it for nullptr before
    // passing it on as a reference.
    const Preset* find (const juce::String& name)
    {
        // Iterating by reference matters: with a copy, the returned address would point to a loop
        // variable that is already gone.
        for (const auto& preset : all())
            if (name == preset.name)
                return &preset;
        return nullptr;
    }

    ChoiceRules::Values valuesOf (const Preset& preset)
    {
        // A local copy, so the writes below leave the defaults untouched.
        auto values = ChoiceRules::defaults();
        // Each write meets the values left by the one before, so reordering a row can change its
        // result. The callback is empty because the caller gets the finished values and needs no
        // report of single changes. An empty list, as in "studio-blend", returns the plain
        // defaults.
        for (const auto& write : preset.writes)
            ChoiceRules::apply (values, write.index, write.value, [] (const ChoiceRules::Change&) {});
        return values;
    }

    juce::MemoryBlock stateOf (const Preset& preset)
    {
        const auto values = valuesOf (preset);
        juce::MemoryBlock state;
        // Only the values go in; the preset's name, title and description don't. The bare pointer
        // carries no length, so the array must hold a value for every parameter, in index order.
        StateDocument::writeContainer (StateDocument::makeXmlText (values.data()), state);
        return state;
    }
}
