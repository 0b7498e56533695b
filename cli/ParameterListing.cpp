/*
 * Writes the parameter table as text, one line for each index. text() calls line(), which takes
 * the identifier, default, kind and range from ParameterTable and the meaning from meaningOf. The
 * meanings are kept here and found by index, so they depend on the order of ParameterTable::Index:
 * the two close mics first, then the room, then the rest. A change to that order must be followed
 * in meaningOf and closeMicText.
 */
#include "cli/ParameterListing.h"

#include "processor/ParameterTable.h"

namespace
{
    using P = ParameterTable::Index;
    using Kind = ParameterTable::Kind;

    constexpr const char* positions = "0 = cap, 1 = edge, 2 = cone near, 3 = cone far (used at distances 0 to 2)";
    constexpr const char* distances = "0 = grill, 1 = 1 inch, 2 = 2 inch, 3 = 1 foot, 4 = 2 foot, 5 = 4 foot "
                                      "(SM57, MD421, SM7B: 0 to 2; U87: 0, 3, 4, 5)";
    constexpr const char* presence = "presence setting of the amplifier the IR was recorded with";

    juce::String modelText (int micNumber, const char* model)
    {
        return "1 = microphone " + juce::String (micNumber) + " is the " + model + " (one model at a time)";
    }

    // Serves both close mics with one set of texts by turning the index into an offset from the
    // mic's first parameter. It relies on both having the same layout: activation, five models,
    // position, distance, presence, Tube Screamer, solo.
    juce::String closeMicText (int index)
    {
        // Solo is the last parameter of microphone 1, so a higher index here belongs to microphone
        // 2.
        const bool first = index <= P::solo1_is_selected;
        const auto mic = first ? 1 : 2;
        const auto offset = index - (first ? (int) P::mic1_is_activated : (int) P::mic2_is_activated);
        const char* const models[] = { "SM57", "C414", "MD421", "SM7B", "U87" };

        if (offset == 0)
            return "0 = off, 1 = microphone " + juce::String (mic) + " takes part";
        // The models array must keep the order of the model switches: offset 1 is the SM57, offset
        // 5 the U87.
        if (offset >= 1 && offset <= 5)
            return modelText (mic, models[offset - 1]);
        if (offset == 6) return positions;
        if (offset == 7) return distances;
        if (offset == 8) return presence;
        if (offset == 9) return "1 = the IR recorded with a Tube Screamer in front of the amplifier";
        // What is left after offset 9 is taken to be the solo switch, so a parameter added to the
        // block needs its own test above.
        return "1 = hear microphone " + juce::String (mic) + " alone (one solo at a time)";
    }

    juce::String roomText (int index)
    {
        // Matched by name and not by offset, so the order within the room's block does not matter.
        // A parameter without a case gets an empty meaning.
        switch (index)
        {
            case P::balance:               return "-1 = microphone 1 only, 0 = both alike, 1 = microphone 2 only";
            case P::room_is_activated:     return "0 = off, 1 = the room microphone takes part";
            case P::room_is_selected_NT5:  return "1 = the room microphone is the NT5 pair (stereo)";
            case P::room_is_selected_U87:  return "1 = the room microphone is the U87 (mono)";
            case P::ts_room_is_selected:   return "1 = the room IR recorded with a Tube Screamer";
            case P::live_room_is_selected: return "1 = the NT5 pair in the live room";
            case P::dead_room_is_selected: return "1 = the NT5 pair in the dead room";
            case P::room1_is_selected:     return "1 = the U87 in room 1";
            case P::room2_is_selected:     return "1 = the U87 in room 2";
            case P::solo_room_is_selected: return "1 = hear the room microphone alone (one solo at a time)";
            case P::room_balance:          return "0 = close microphones only (dry), 1 = room only (wet)";
            case P::room_presence:         return presence;
            default:                       return {};
        }
    }

    juce::String otherText (int index)
    {
        switch (index)
        {
            case P::mic1_load_new_IR:      return "request to read microphone 1's IR file again";
            case P::mic2_load_new_IR:      return "request to read microphone 2's IR file again";
            case P::room_load_new_IR:      return "request to read the room IR file again";
            case P::create_new_IRsum:      return "request to mix the IR sum again";
            case P::eco_mode:              return "1 = shortened IR sum, for a lower processor load";
            case P::eco_mode__was_toggled: return "marks that Eco Mode was switched; kept in the state";
            case P::has_clipped:           return "status: the last block was above full scale and muted";
            default:                       return {};
        }
    }

    const char* kindName (Kind kind)
    {
        switch (kind)
        {
            case Kind::toggle:     return "switch";
            case Kind::stepped:    return "integer";
            case Kind::continuous: return "number";
            case Kind::flag:       return "internal";
        }
        // Reached only by a value outside the cases above; with no default label, a compiler can
        // warn when a new kind is not handled.
        return "";
    }

    juce::String rangeOf (const ParameterTable::Entry& entry)
    {
        // Switches and flags have just two values, so the table's minimum and maximum are not read
        // for them.
        if (entry.kind == Kind::toggle || entry.kind == Kind::flag)
            return "0|1";
        return juce::String (entry.minimum) + ".." + juce::String (entry.maximum);
    }

    juce::String line (int index)
    {
        const auto& entry = ParameterTable::entries[(size_t) index];
        // Padding adds nothing to text that already fills its column, so an identifier must stay
        // under 24 characters to remain separate from the default after it. trimEnd removes the
        // padding left at the end when the meaning is empty.
        return (juce::String (index).paddedRight (' ', 4) + juce::String (entry.identifier).paddedRight (' ', 24)
                + juce::String (entry.defaultValue).paddedRight (' ', 6) + juce::String (kindName (entry.kind)).paddedRight (' ', 10)
                + rangeOf (entry).paddedRight (' ', 7) + ParameterListing::meaningOf (index))
            .trimEnd();
    }
}

namespace ParameterListing
{
    juce::String meaningOf (int index)
    {
        // The tests go upwards through the index blocks, and each relies on the one before having
        // taken the lower indices; swapping them would send close-mic parameters to roomText.
        if (index <= P::solo2_is_selected)
            return closeMicText (index);
        if (index <= P::room_presence)
            return roomText (index);
        return otherText (index);
    }

    juce::String text()
    {
        juce::String result ("# index, identifier, default, kind (switch, integer, number, or internal: the "
                             "processor's own, cannot be set), range, meaning\n");
        for (int i = 0; i < ParameterTable::numParameters; ++i)
            result << line (i) << "\n";
        return result;
    }
}
