/*
 * Describes each parameter as one row of constants and gives the order in which the saved ones are
 * listed. The small builders fill in what a kind of parameter has in common, so a row states only
 * its identifier, default, names and, where they apply, its range, request and radio group. A
 * row's place in entries is its Index, which HostParameter uses to look it up directly, while
 * indexOf() goes the other way, from identifier to place. stateOrder is a separate sequence: it
 * can differ from the Index order and leaves out has_clipped, the one value that is not stored.
 */
#include "processor/ParameterTable.h"

#include <cstring>

namespace ParameterTable
{
    namespace
    {
        // Groups the two display texts so that a row passes them as one braced pair, apart from
        // the identifier, which is also a plain string.
        struct Names
        {
            const char* name;
            // HostParameter::getName falls back to this when the full name exceeds the host's
            // limit, and cuts it if it is still too long. Keep it within 8 characters: at that
            // limit "Mic 1 Tube Screamer" becomes "M1 TS", and "M1 MD421" just fits.
            const char* shortName;
        };

        // The request is the Index of the flag that goes with a change of this value. The group
        // ties together switches that exclude one another; a switch that stands alone leaves it
        // out.
        constexpr Entry toggle (const char* id, float def, Names n, Index request, RadioGroup group = noRadioGroup)
        {
            // The values are matched to Entry by position: minimum, maximum, step, then default.
            // All four are floats, so a swapped pair would still compile.
            return { id, Kind::toggle, 0.0f, 1.0f, 1.0f, def, n.name, n.shortName, request, group };
        }

        // A flag is a request itself, or the processor's report; writing one asks for nothing more.
        constexpr Entry flag (const char* id, float def, Names n)
        {
            // The range is that of a toggle; the kind alone sets the two apart. HostParameter uses
            // it to make flags non-automatable and to put them in a meter category.
            return { id, Kind::flag, 0.0f, 1.0f, 1.0f, def, n.name, n.shortName, noRequest, noRadioGroup };
        }

        // Both ends must be whole numbers with hi above lo, since HostParameter counts the steps
        // as hi - lo + 1 and divides by hi - lo. Presence 1 to 5 has 5 steps, and a normalised 0.3
        // lands on 1 + round (0.3 * 4) = 2.
        constexpr Entry stepped (const char* id, float lo, float hi, float def, Names n, Index request)
        {
            return { id, Kind::stepped, lo, hi, 1.0f, def, n.name, n.shortName, request, noRadioGroup };
        }

        // Here too hi must lie above lo, or normalising would divide by zero. For balance, a
        // normalised 0.25 gives -1 + 0.25 * 2 = -0.5.
        constexpr Entry continuous (const char* id, float lo, float hi, float def, Names n, Index request)
        {
            // A step of 0 means no snapping, so values between the ends are kept as they are.
            return { id, Kind::continuous, lo, hi, 0.0f, def, n.name, n.shortName, request, noRadioGroup };
        }
    }

    // Rows must stand in Index order, or a parameter would take another's range and names. Too
    // many rows fail to compile, but the array's size alone does not catch a missing one. Each
    // radio group has exactly one member that defaults to 1, as SM57 does in mic1Models; keep that
    // when changing defaults. The rows also choose how much is redone: model, position and
    // distance ask for a new IR, while solo, balance and eco_mode ask only for a new sum.
    const std::array<Entry, numParameters> entries { {
        toggle ("mic1_is_activated", 1.0f, { "Mic 1", "Mic 1" }, mic1_load_new_IR),
        toggle ("mic1_is_selected_SM57", 1.0f, { "Mic 1 SM57", "M1 SM57" }, mic1_load_new_IR, mic1Models),
        toggle ("mic1_is_selected_C414", 0.0f, { "Mic 1 C414", "M1 C414" }, mic1_load_new_IR, mic1Models),
        toggle ("mic1_is_selected_MD421", 0.0f, { "Mic 1 MD421", "M1 MD421" }, mic1_load_new_IR, mic1Models),
        toggle ("mic1_is_selected_SM7B", 0.0f, { "Mic 1 SM7B", "M1 SM7B" }, mic1_load_new_IR, mic1Models),
        toggle ("mic1_is_selected_U87", 0.0f, { "Mic 1 U87", "M1 U87" }, mic1_load_new_IR, mic1Models),
        stepped ("mic1_position", 0.0f, 3.0f, 1.0f, { "Mic 1 Position", "M1 Pos" }, mic1_load_new_IR),
        stepped ("mic1_distance", 0.0f, 5.0f, 0.0f, { "Mic 1 Distance", "M1 Dist" }, mic1_load_new_IR),
        stepped ("amp1_presence", 1.0f, 5.0f, 2.0f, { "Mic 1 Presence", "M1 Pres" }, mic1_load_new_IR),
        toggle ("ts1_is_selected", 0.0f, { "Mic 1 Tube Screamer", "M1 TS" }, mic1_load_new_IR),
        toggle ("solo1_is_selected", 0.0f, { "Mic 1 Solo", "M1 Solo" }, create_new_IRsum),
        toggle ("mic2_is_activated", 1.0f, { "Mic 2", "Mic 2" }, mic2_load_new_IR),
        toggle ("mic2_is_selected_SM57", 0.0f, { "Mic 2 SM57", "M2 SM57" }, mic2_load_new_IR, mic2Models),
        toggle ("mic2_is_selected_C414", 0.0f, { "Mic 2 C414", "M2 C414" }, mic2_load_new_IR, mic2Models),
        toggle ("mic2_is_selected_MD421", 0.0f, { "Mic 2 MD421", "M2 MD421" }, mic2_load_new_IR, mic2Models),
        toggle ("mic2_is_selected_SM7B", 0.0f, { "Mic 2 SM7B", "M2 SM7B" }, mic2_load_new_IR, mic2Models),
        toggle ("mic2_is_selected_U87", 1.0f, { "Mic 2 U87", "M2 U87" }, mic2_load_new_IR, mic2Models),
        stepped ("mic2_position", 0.0f, 3.0f, 2.0f, { "Mic 2 Position", "M2 Pos" }, mic2_load_new_IR),
        stepped ("mic2_distance", 0.0f, 5.0f, 0.0f, { "Mic 2 Distance", "M2 Dist" }, mic2_load_new_IR),
        stepped ("amp2_presence", 1.0f, 5.0f, 3.0f, { "Mic 2 Presence", "M2 Pres" }, mic2_load_new_IR),
        toggle ("ts2_is_selected", 0.0f, { "Mic 2 Tube Screamer", "M2 TS" }, mic2_load_new_IR),
        toggle ("solo2_is_selected", 0.0f, { "Mic 2 Solo", "M2 Solo" }, create_new_IRsum),
        continuous ("balance", -1.0f, 1.0f, 0.0f, { "Balance", "Balance" }, create_new_IRsum),
        toggle ("room_is_activated", 1.0f, { "Room", "Room" }, create_new_IRsum),
        toggle ("room_is_selected_NT5", 1.0f, { "Room NT5", "Rm NT5" }, room_load_new_IR, roomModels),
        toggle ("room_is_selected_U87", 0.0f, { "Room U87", "Rm U87" }, room_load_new_IR, roomModels),
        toggle ("ts_room_is_selected", 0.0f, { "Room Tube Screamer", "Rm TS" }, room_load_new_IR),
        toggle ("live_room_is_selected", 1.0f, { "Live Room (NT5)", "Live Rm" }, room_load_new_IR, nt5Rooms),
        toggle ("dead_room_is_selected", 0.0f, { "Dead Room (NT5)", "Dead Rm" }, room_load_new_IR, nt5Rooms),
        toggle ("room1_is_selected", 1.0f, { "Room 1 (U87, mono)", "Room 1" }, room_load_new_IR, u87Rooms),
        toggle ("room2_is_selected", 0.0f, { "Room 2 (U87, mono)", "Room 2" }, room_load_new_IR, u87Rooms),
        toggle ("solo_room_is_selected", 0.0f, { "Room Solo", "Rm Solo" }, create_new_IRsum),
        continuous ("room_balance", 0.0f, 1.0f, 0.3f, { "Room Dry/Wet", "Dry/Wet" }, create_new_IRsum),
        stepped ("room_presence", 1.0f, 5.0f, 1.0f, { "Room Presence", "Rm Pres" }, room_load_new_IR),
        flag ("mic1_load_new_IR", 1.0f, { "Mic 1 Load IR (internal)", "M1 Load" }),
        flag ("mic2_load_new_IR", 1.0f, { "Mic 2 Load IR (internal)", "M2 Load" }),
        flag ("room_load_new_IR", 1.0f, { "Room Load IR (internal)", "Rm Load" }),
        flag ("create_new_IRsum", 1.0f, { "Rebuild IR Sum (internal)", "IR Sum" }),
        toggle ("eco_mode", 0.0f, { "Eco Mode", "Eco" }, create_new_IRsum),
        flag ("eco_mode__was_toggled", 1.0f, { "Eco Mode Toggled (internal)", "Eco Tgl" }),
        flag ("has_clipped", 0.0f, { "Clipped (internal)", "Clipped" }),
    } };

    // Each microphone's reload flag follows its choices; the global flags come last.
    const std::array<Index, numStoredParameters> stateOrder { {
        mic1_is_activated,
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
        mic1_load_new_IR,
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
        mic2_load_new_IR,
        balance,
        room_balance,
        room_is_activated,
        room_is_selected_NT5,
        room_is_selected_U87,
        ts_room_is_selected,
        live_room_is_selected,
        dead_room_is_selected,
        room1_is_selected,
        room2_is_selected,
        solo_room_is_selected,
        room_presence,
        room_load_new_IR,
        create_new_IRsum,
        eco_mode,
        eco_mode__was_toggled,
    } };

    // Compares the whole identifier, case included, and never the display names, so those can be
    // reworded without affecting the lookup. The argument must not be null, as strcmp reads it.
    // "mic1_position" gives 6.
    int indexOf (const char* identifier) noexcept
    {
        for (int i = 0; i < numParameters; ++i)
            if (std::strcmp (entries[(size_t) i].identifier, identifier) == 0)
                return i;
        // Unknown identifiers end here; callers must test for -1 before using the result as an
        // array index, because a cast to size_t would turn it into a huge number.
        return -1;
    }
}
