#pragma once

#include <array>
#include <cstdint>

/** The processor's 41 indexed parameters: index, identifier, kind, default,
    the request a change raises and the editor's radio group; and the order
    saved states keep them in.

    This table is the vocabulary shared by the processor, its state document,
    the editor and the renderer. The identifiers are what getParameterName
    returns and what the state document uses as element names; plug-in hosts
    store them too (VST3 parameter ids, LV2 parameter URIs), so they never
    change. The names are what a host shows a user, in the editor's words.
*/
namespace ParameterTable
{
    enum Index : int
    {
        mic1_is_activated = 0,
        mic1_is_selected_SM57,
        mic1_is_selected_C414,
        mic1_is_selected_MD421,
        mic1_is_selected_SM7B,
        mic1_is_selected_U87,
        mic1_position,
        mic1_distance,
        amp1_presence,
        ts1_is_selected,
        solo1_is_selected,
        mic2_is_activated,
        mic2_is_selected_SM57,
        mic2_is_selected_C414,
        mic2_is_selected_MD421,
        mic2_is_selected_SM7B,
        mic2_is_selected_U87,
        mic2_position,
        mic2_distance,
        amp2_presence,
        ts2_is_selected,
        solo2_is_selected,
        balance,
        room_is_activated,
        room_is_selected_NT5,
        room_is_selected_U87,
        ts_room_is_selected,
        live_room_is_selected,
        dead_room_is_selected,
        room1_is_selected,
        room2_is_selected,
        solo_room_is_selected,
        room_balance,
        room_presence,
        mic1_load_new_IR,
        mic2_load_new_IR,
        room_load_new_IR,
        create_new_IRsum,
        eco_mode,
        eco_mode__was_toggled,
        has_clipped
    };

    constexpr int numParameters = 41;

    enum class Kind : std::uint8_t
    {
        toggle,
        stepped,
        continuous,
        flag
    };

    /** A value that asks for no request flag. */
    constexpr int noRequest = -1;

    /** The editor's radio groups: toggles of which one is on. Solo is none of
        them, as all solos may be off. The numbers are the editor's group ids. */
    enum RadioGroup : int
    {
        noRadioGroup = 0,
        mic1Models,
        mic2Models,
        roomModels,
        nt5Rooms,
        u87Rooms
    };

    struct Entry
    {
        const char* identifier;
        Kind kind;
        float minimum, maximum, step; // the range the editor's control allows
        float defaultValue;
        const char* name;      // what a host shows; the processor's own flags end in "(internal)"
        const char* shortName; // at most 8 characters, for hosts with narrow columns
        int request;           // the flag a change raises, for the audio thread to reload what it names; or noRequest
        RadioGroup radioGroup;
    };

    /** Index order. */
    extern const std::array<Entry, numParameters> entries;

    /** The parameters a saved state holds, in document order; has_clipped is
        the processor's report and is not stored. Saved states keep this order. */
    constexpr int numStoredParameters = numParameters - 1;
    extern const std::array<Index, numStoredParameters> stateOrder;

    /** Index of an identifier (exact spelling), or -1. */
    int indexOf (const char* identifier) noexcept;

    /** True for index 0..40; negative indices are rejected by the unsigned compare. */
    constexpr bool isValidIndex (int index) noexcept
    {
        return static_cast<unsigned int> (index) <= static_cast<unsigned int> (numParameters - 1);
    }
}
