/*
 * Lists each combination of microphone, placement, pedal and presence in the IR library and spells
 * the file name for it. The catalogue walks the reachable distances per model, then adds the room
 * set-ups, and the name list is that catalogue passed through irFileName. Both halves share the
 * counts below, so the combinations listed and the pieces put into a name stay in step. In total
 * there are 58 close placements and 4 rooms, each with 10 variants, which makes 620 names.
 */
#include "IrLibraryCatalogue.h"

namespace halvorn::tools
{
namespace
{
// Each piece ends in an underscore, so irFileName can join them without separators.
const char* modelPiece (MicModel model)
{
    switch (model)
    {
        case MicModel::SM57:  return "57_";
        case MicModel::C414:  return "C414_";
        case MicModel::MD421: return "MD421_";
        case MicModel::SM7B:  return "SM7B_";
        case MicModel::U87:   return "U87_";
        case MicModel::NT5:   return "NT5_";
    }
    return "";
}

const char* distancePiece (int distance)
{
    static const char* const pieces[] { "grill_", "1_inch_", "2_inch_", "1_foot_", "2_foot_", "4_foot_" };
    // The bound must match the array's length; an index outside it adds nothing to the name.
    return distance >= 0 && distance < 6 ? pieces[distance] : "";
}

const char* positionPiece (int position)
{
    static const char* const pieces[] { "cap_", "edge_", "cone_near_", "cone_far_" };
    return position >= 0 && position < 4 ? pieces[position] : "";
}

const char* roomPiece (RoomType room)
{
    switch (room)
    {
        case RoomType::live:  return "stereo_live_room_";
        case RoomType::dead:  return "stereo_dead_room_";
        case RoomType::room1: return "room_1_";
        case RoomType::room2: return "room_2_";
        case RoomType::none:  break;
    }
    return "";
}

// The distances a model's distance slider can settle on: the editor pulls
// SM57, MD421 and SM7B back to 2 inch, and moves U87 off 1 and 2 inch.
std::vector<int> reachableDistances (MicModel model)
{
    switch (model)
    {
        case MicModel::SM57:
        case MicModel::MD421:
        case MicModel::SM7B:  return { 0, 1, 2 };
        case MicModel::U87:   return { 0, 3, 4, 5 };
        case MicModel::C414:  return { 0, 1, 2, 3, 4, 5 };
        case MicModel::NT5:   break;
    }
    // NT5 has no close distances; the catalogue uses it only for rooms.
    return {};
}

// Distances 0 to 2 are the ones that come with a position; from 1 foot on, the name has none.
constexpr int nearDistanceCount = 3;
constexpr int positionCount = 4;
constexpr int presenceCount = 5;
} // namespace

std::string irFileName (const IrChoice& choice)
{
    // The order of the pieces is fixed: C414 with pedal, distance 1, position 0 and presence 3
    // gives "C414_TS_1_inch_cap_pres_3.wav".
    std::string name = modelPiece (choice.model);

    if (choice.tubeScreamer)
        name += "TS_";

    if (choice.isRoom())
    {
        name += roomPiece (choice.room);
    }
    else
    {
        name += distancePiece (choice.distance);
        if (choice.distance < nearDistanceCount)
            name += positionPiece (choice.position);
    }

    // A presence outside 1 to 5 is left out, and the name then keeps the underscore of the piece
    // before it.
    if (choice.presence >= 1 && choice.presence <= presenceCount)
        name += "pres_" + std::to_string (choice.presence);

    return name + ".wav";
}

std::vector<IrChoice> irLibraryCatalogue()
{
    std::vector<IrChoice> choices;

    // Adds ten entries per placement, five without the pedal and then five with it. The choice
    // comes in by value, so the caller's copy is untouched.
    auto addPresencesAndPedal = [&choices] (IrChoice choice)
    {
        for (const bool pedal : { false, true })
            for (int presence = 1; presence <= presenceCount; ++presence)
            {
                choice.tubeScreamer = pedal;
                choice.presence = presence;
                choices.push_back (choice);
            }
    };

    for (const auto model : { MicModel::SM57, MicModel::C414, MicModel::MD421, MicModel::SM7B, MicModel::U87 })
        for (const int distance : reachableDistances (model))
        {
            // Starting afresh for each distance keeps the last position of a near distance out of
            // the far ones.
            IrChoice choice;
            choice.model = model;
            choice.distance = distance;

            if (distance < nearDistanceCount)
            {
                for (int position = 0; position < positionCount; ++position)
                {
                    choice.position = position;
                    addPresencesAndPedal (choice);
                }
            }
            else
            {
                addPresencesAndPedal (choice);
            }
        }

    // Distance and position keep their defaults here, as the room branch of irFileName does not
    // read them.
    for (const auto& [model, room] : { std::pair { MicModel::NT5, RoomType::live }, std::pair { MicModel::NT5, RoomType::dead },
                                       std::pair { MicModel::U87, RoomType::room1 }, std::pair { MicModel::U87, RoomType::room2 } })
    {
        IrChoice choice;
        choice.model = model;
        choice.room = room;
        addPresencesAndPedal (choice);
    }

    return choices;
}

// Gives one name per choice in catalogue order, so its size is also the number of files per rate.
std::vector<std::string> irLibraryFileNames()
{
    std::vector<std::string> names;
    for (const auto& choice : irLibraryCatalogue())
        names.push_back (irFileName (choice));
    return names;
}

} // namespace halvorn::tools
