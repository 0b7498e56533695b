/*
 * Turns a typed microphone choice into the name of a library file, or into an error text and no
 * name. slotFileName checks the presence, then hands the choice to the close or the room branch.
 * Each branch maps the typed words to list indices with pickFrom, refuses options that belong to
 * the other kind of microphone, writes the choice into a fresh set of defaults through
 * ChoiceRules, and has IrFileNaming build the name. The error string is written just where no name
 * is returned.
 */
#include "LibrarySlot.h"

#include "ir_library/IrFileNaming.h"
#include "processor/ChoiceRules.h"

namespace halvorn::cab
{
namespace
{
using P = ParameterTable::Index;

/** A name or a number from a fixed list; -1 when it is neither. */
int pickFrom (const juce::String& text, std::initializer_list<const char*> names, int firstNumber = 0)
{
    // Names are tried before numbers, so in the list "1", "2" a typed "1" gives index 0, not 1.
    // Dashes count as underscores: "cone-near" gives index 2 of the positions.
    int index = 0;
    for (const auto* name : names)
    {
        if (text.equalsIgnoreCase (name) || text.replaceCharacter ('-', '_').equalsIgnoreCase (name))
            return index;
        ++index;
    }
    // Digits alone rule out a sign, and the length limit keeps the value below 1000. An empty text
    // passes containsOnly, so it needs its own test. Among the five close models "4" gives index 4
    // and "5" gives -1.
    if (text.containsOnly ("0123456789") && text.isNotEmpty() && text.length() < 4)
    {
        const int n = text.getIntValue() - firstNumber;
        if (n >= 0 && n < (int) names.size())
            return n;
    }
    return -1;
}

juce::String joined (std::initializer_list<const char*> names)
{
    juce::StringArray all;
    for (const auto* name : names)
        all.add (name);
    return all.joinIntoString (", ");
}

// The index doubles as an offset from the SM57 flag in the parameter table, so this order must
// match the order of the flags there.
constexpr std::initializer_list<const char*> closeModels { "SM57", "C414", "MD421", "SM7B", "U87" };
constexpr std::initializer_list<const char*> positions { "cap", "edge", "cone_near", "cone_far" };
// The first three are the near distances: the test for a needed position counts on this order, and
// the index itself is passed on as the distance value.
constexpr std::initializer_list<const char*> distances { "grill", "1_inch", "2_inch", "1_foot", "2_foot", "4_foot" };

std::optional<juce::String> closeMicrophoneName (const SlotChoice& c, juce::String& error)
{
    const int first = c.microphone == "1" ? P::mic1_is_activated : P::mic2_is_activated;
    // As a number, "57" would fall outside the list, so it becomes the full name first.
    const int model = pickFrom (c.model == "57" ? juce::String ("SM57") : c.model, closeModels);
    if (model < 0)
    {
        error = "unknown model '" + c.model + "' for microphone " + c.microphone + " (one of " + joined (closeModels) + ")";
        return std::nullopt;
    }
    const int distance = c.distance.isEmpty() ? 0 : pickFrom (c.distance, distances);
    if (distance < 0)
    {
        error = "unknown distance '" + c.distance + "' (one of " + joined (distances) + ", or 0 to 5)";
        return std::nullopt;
    }
    if (c.room.isNotEmpty())
    {
        error = "--room belongs to the room microphone, not to microphone " + c.microphone;
        return std::nullopt;
    }

    // Only the near distances were recorded per position.
    int position = 0;
    if (distance < 3)
    {
        // An empty position gives -1 as well; testing it apart only chooses the message.
        position = pickFrom (c.position, positions);
        if (c.position.isEmpty() || position < 0)
        {
            error = c.position.isEmpty() ? "--position is needed at grill, 1 inch and 2 inch (one of " + joined (positions) + ")"
                                         : "unknown position '" + c.position + "' (one of " + joined (positions) + ", or 0 to 3)";
            return std::nullopt;
        }
    }
    else if (c.position.isNotEmpty())
    {
        error = "--position is not used at " + juce::String (distances.begin()[distance]) + ": the far distances have one file per model";
        return std::nullopt;
    }

    // The editor's own rules decide what is reachable: a distance they correct is one it never shows.
    auto values = ChoiceRules::defaults();
    // The model goes in before the distance, so that the distance is judged with the chosen model
    // in place. The offsets are taken from microphone 1 and added to `first`, which requires both
    // microphones' parameters to be laid out alike.
    ChoiceRules::write (values, first + model + (P::mic1_is_selected_SM57 - P::mic1_is_activated), 1.0f);
    const int distanceIndex = first + (P::mic1_distance - P::mic1_is_activated);
    for (const auto& change : ChoiceRules::write (values, distanceIndex, (float) distance))
        if (change.index == distanceIndex)
        {
            error = "the editor cannot reach " + juce::String (closeModels.begin()[model]) + " at "
                  + juce::String (distances.begin()[distance]) + ": " + change.rule;
            return std::nullopt;
        }

    // Points into `values` after both writes, so the name is built from the model flags as the
    // rules left them.
    const float* flags = values.data() + first + (P::mic1_is_selected_SM57 - P::mic1_is_activated);
    return IrFileNaming::micFileName (flags[0], flags[1], flags[2], flags[3], flags[4], (float) position, (float) distance,
                                      (float) c.presence.getIntValue(), c.tubeScreamer ? 1.0f : 0.0f);
}

std::optional<juce::String> roomName (const SlotChoice& c, juce::String& error)
{
    const int model = pickFrom (c.model, { "NT5", "U87" });
    if (model < 0)
    {
        error = "unknown room microphone model '" + c.model + "' (NT5 or U87)";
        return std::nullopt;
    }
    if (c.position.isNotEmpty() || c.distance.isNotEmpty())
    {
        error = "--position and --distance belong to the close microphones, not to the room microphone";
        return std::nullopt;
    }
    const bool nt5 = model == 0;
    // The 99 keeps a plain index from being taken for a room: "0" becomes -99 and is refused,
    // while "1" and "2" match the U87 rooms by name and give 0 and 1.
    const int room = nt5 ? pickFrom (c.room, { "live", "dead" }, 99) : pickFrom (c.room, { "1", "2" }, 99);
    if (room < 0)
    {
        error = nt5 ? "the NT5 needs --room live or --room dead" : "the U87 room microphone needs --room 1 or --room 2";
        return std::nullopt;
    }

    auto values = ChoiceRules::defaults();
    ChoiceRules::write (values, nt5 ? P::room_is_selected_NT5 : P::room_is_selected_U87, 1.0f);
    if (nt5)
        ChoiceRules::write (values, room == 0 ? P::live_room_is_selected : P::dead_room_is_selected, 1.0f);
    else
        ChoiceRules::write (values, room == 0 ? P::room1_is_selected : P::room2_is_selected, 1.0f);

    // The flags are read back from `values`, not from the typed choice, so whatever the rules
    // changed is in the name.
    return IrFileNaming::roomFileName (values[P::room_is_selected_NT5], values[P::room_is_selected_U87],
                                       values[P::live_room_is_selected], values[P::dead_room_is_selected],
                                       values[P::room1_is_selected], values[P::room2_is_selected],
                                       c.tubeScreamer ? 1.0f : 0.0f, (float) c.presence.getIntValue());
}
} // namespace

std::optional<juce::String> slotFileName (const SlotChoice& choice, juce::String& error)
{
    const auto presence = choice.presence.trim();
    // The length test also refuses an empty text, which containsOnly lets through, and "23", whose
    // characters are each allowed. Both branches convert the presence to a number without checking
    // it again.
    if (! (presence.containsOnly ("12345") && presence.length() == 1))
    {
        error = "--presence must be 1, 2, 3, 4 or 5";
        return std::nullopt;
    }
    if (choice.microphone == "1" || choice.microphone == "2")
        return closeMicrophoneName (choice, error);
    if (choice.microphone.equalsIgnoreCase ("room"))
        return roomName (choice, error);
    error = "--mic must be 1, 2 or room";
    return std::nullopt;
}

const int* libraryRates()
{
    // Static, so the returned pointer stays valid after the call; the length travels separately as
    // numLibraryRates and must match.
    static const int rates[numLibraryRates] { 44100, 48000, 96000 };
    return rates;
}

} // namespace halvorn::cab
