#include "processor/ParameterTable.h"

#include <cstring>

namespace ParameterTable
{
    namespace
    {
        constexpr Entry toggle (const char* id, float def) { return { id, Kind::toggle, 0.0f, 1.0f, 1.0f, def }; }
        constexpr Entry flag (const char* id, float def)   { return { id, Kind::flag, 0.0f, 1.0f, 1.0f, def }; }
        constexpr Entry stepped (const char* id, float lo, float hi, float def) { return { id, Kind::stepped, lo, hi, 1.0f, def }; }
        constexpr Entry continuous (const char* id, float lo, float hi, float def) { return { id, Kind::continuous, lo, hi, 0.0f, def }; }
    }

    const std::array<Entry, numParameters> entries {{
        toggle ("mic1_is_activated", 1.0f),
        toggle ("mic1_is_selected_SM57", 1.0f),
        toggle ("mic1_is_selected_C414", 0.0f),
        toggle ("mic1_is_selected_MD421", 0.0f),
        toggle ("mic1_is_selected_SM7B", 0.0f),
        toggle ("mic1_is_selected_U87", 0.0f),
        stepped ("mic1_position", 0.0f, 3.0f, 1.0f),
        stepped ("mic1_distance", 0.0f, 5.0f, 0.0f),
        stepped ("amp1_presence", 1.0f, 5.0f, 2.0f),
        toggle ("ts1_is_selected", 0.0f),
        toggle ("solo1_is_selected", 0.0f),
        toggle ("mic2_is_activated", 1.0f),
        toggle ("mic2_is_selected_SM57", 0.0f),
        toggle ("mic2_is_selected_C414", 0.0f),
        toggle ("mic2_is_selected_MD421", 0.0f),
        toggle ("mic2_is_selected_SM7B", 0.0f),
        toggle ("mic2_is_selected_U87", 1.0f),
        stepped ("mic2_position", 0.0f, 3.0f, 2.0f),
        stepped ("mic2_distance", 0.0f, 5.0f, 0.0f),
        stepped ("amp2_presence", 1.0f, 5.0f, 3.0f),
        toggle ("ts2_is_selected", 0.0f),
        toggle ("solo2_is_selected", 0.0f),
        continuous ("balance", -1.0f, 1.0f, 0.0f),
        toggle ("room_is_activated", 1.0f),
        toggle ("room_is_selected_NT5", 1.0f),
        toggle ("room_is_selected_U87", 0.0f),
        toggle ("ts_room_is_selected", 0.0f),
        toggle ("live_room_is_selected", 1.0f),
        toggle ("dead_room_is_selected", 0.0f),
        toggle ("room1_is_selected", 1.0f),
        toggle ("room2_is_selected", 0.0f),
        toggle ("solo_room_is_selected", 0.0f),
        continuous ("room_balance", 0.0f, 1.0f, 0.3f),
        stepped ("room_presence", 1.0f, 5.0f, 1.0f),
        flag ("mic1_load_new_IR", 1.0f),
        flag ("mic2_load_new_IR", 1.0f),
        flag ("room_load_new_IR", 1.0f),
        flag ("create_new_IRsum", 1.0f),
        toggle ("eco_mode", 0.0f),
        flag ("eco_mode__was_toggled", 1.0f),
        flag ("has_clipped", 0.0f),
    }};

    int indexOf (const char* identifier) noexcept
    {
        for (int i = 0; i < numParameters; ++i)
            if (std::strcmp (entries[(size_t) i].identifier, identifier) == 0)
                return i;
        return -1;
    }
}
