#include "processor/ParameterTable.h"

#include <cstring>

namespace ParameterTable
{
    namespace
    {
        struct Names { const char* name; const char* shortName; };

        constexpr Entry toggle (const char* id, float def, Names n)
        {
            return { id, Kind::toggle, 0.0f, 1.0f, 1.0f, def, n.name, n.shortName };
        }

        constexpr Entry flag (const char* id, float def, Names n)
        {
            return { id, Kind::flag, 0.0f, 1.0f, 1.0f, def, n.name, n.shortName };
        }

        constexpr Entry stepped (const char* id, float lo, float hi, float def, Names n)
        {
            return { id, Kind::stepped, lo, hi, 1.0f, def, n.name, n.shortName };
        }

        constexpr Entry continuous (const char* id, float lo, float hi, float def, Names n)
        {
            return { id, Kind::continuous, lo, hi, 0.0f, def, n.name, n.shortName };
        }
    }

    const std::array<Entry, numParameters> entries {{
        toggle ("mic1_is_activated", 1.0f, { "Mic 1", "Mic 1" }),
        toggle ("mic1_is_selected_SM57", 1.0f, { "Mic 1 SM57", "M1 SM57" }),
        toggle ("mic1_is_selected_C414", 0.0f, { "Mic 1 C414", "M1 C414" }),
        toggle ("mic1_is_selected_MD421", 0.0f, { "Mic 1 MD421", "M1 MD421" }),
        toggle ("mic1_is_selected_SM7B", 0.0f, { "Mic 1 SM7B", "M1 SM7B" }),
        toggle ("mic1_is_selected_U87", 0.0f, { "Mic 1 U87", "M1 U87" }),
        stepped ("mic1_position", 0.0f, 3.0f, 1.0f, { "Mic 1 Position", "M1 Pos" }),
        stepped ("mic1_distance", 0.0f, 5.0f, 0.0f, { "Mic 1 Distance", "M1 Dist" }),
        stepped ("amp1_presence", 1.0f, 5.0f, 2.0f, { "Mic 1 Presence", "M1 Pres" }),
        toggle ("ts1_is_selected", 0.0f, { "Mic 1 Tube Screamer", "M1 TS" }),
        toggle ("solo1_is_selected", 0.0f, { "Mic 1 Solo", "M1 Solo" }),
        toggle ("mic2_is_activated", 1.0f, { "Mic 2", "Mic 2" }),
        toggle ("mic2_is_selected_SM57", 0.0f, { "Mic 2 SM57", "M2 SM57" }),
        toggle ("mic2_is_selected_C414", 0.0f, { "Mic 2 C414", "M2 C414" }),
        toggle ("mic2_is_selected_MD421", 0.0f, { "Mic 2 MD421", "M2 MD421" }),
        toggle ("mic2_is_selected_SM7B", 0.0f, { "Mic 2 SM7B", "M2 SM7B" }),
        toggle ("mic2_is_selected_U87", 1.0f, { "Mic 2 U87", "M2 U87" }),
        stepped ("mic2_position", 0.0f, 3.0f, 2.0f, { "Mic 2 Position", "M2 Pos" }),
        stepped ("mic2_distance", 0.0f, 5.0f, 0.0f, { "Mic 2 Distance", "M2 Dist" }),
        stepped ("amp2_presence", 1.0f, 5.0f, 3.0f, { "Mic 2 Presence", "M2 Pres" }),
        toggle ("ts2_is_selected", 0.0f, { "Mic 2 Tube Screamer", "M2 TS" }),
        toggle ("solo2_is_selected", 0.0f, { "Mic 2 Solo", "M2 Solo" }),
        continuous ("balance", -1.0f, 1.0f, 0.0f, { "Balance", "Balance" }),
        toggle ("room_is_activated", 1.0f, { "Room", "Room" }),
        toggle ("room_is_selected_NT5", 1.0f, { "Room NT5", "Rm NT5" }),
        toggle ("room_is_selected_U87", 0.0f, { "Room U87", "Rm U87" }),
        toggle ("ts_room_is_selected", 0.0f, { "Room Tube Screamer", "Rm TS" }),
        toggle ("live_room_is_selected", 1.0f, { "Live Room (NT5)", "Live Rm" }),
        toggle ("dead_room_is_selected", 0.0f, { "Dead Room (NT5)", "Dead Rm" }),
        toggle ("room1_is_selected", 1.0f, { "Room 1 (U87, mono)", "Room 1" }),
        toggle ("room2_is_selected", 0.0f, { "Room 2 (U87, mono)", "Room 2" }),
        toggle ("solo_room_is_selected", 0.0f, { "Room Solo", "Rm Solo" }),
        continuous ("room_balance", 0.0f, 1.0f, 0.3f, { "Room Dry/Wet", "Dry/Wet" }),
        stepped ("room_presence", 1.0f, 5.0f, 1.0f, { "Room Presence", "Rm Pres" }),
        flag ("mic1_load_new_IR", 1.0f, { "Mic 1 Load IR (internal)", "M1 Load" }),
        flag ("mic2_load_new_IR", 1.0f, { "Mic 2 Load IR (internal)", "M2 Load" }),
        flag ("room_load_new_IR", 1.0f, { "Room Load IR (internal)", "Rm Load" }),
        flag ("create_new_IRsum", 1.0f, { "Rebuild IR Sum (internal)", "IR Sum" }),
        toggle ("eco_mode", 0.0f, { "Eco Mode", "Eco" }),
        flag ("eco_mode__was_toggled", 1.0f, { "Eco Mode Toggled (internal)", "Eco Tgl" }),
        flag ("has_clipped", 0.0f, { "Clipped (internal)", "Clipped" }),
    }};

    int indexOf (const char* identifier) noexcept
    {
        for (int i = 0; i < numParameters; ++i)
            if (std::strcmp (entries[(size_t) i].identifier, identifier) == 0)
                return i;
        return -1;
    }
}
