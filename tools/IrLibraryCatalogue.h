#pragma once

#include <string>
#include <vector>

namespace halvorn::tools
{

/** The microphone models whose IRs the library holds. */
enum class MicModel
{
    SM57,
    C414,
    MD421,
    SM7B,
    U87,
    NT5
};

/** The rooms a room microphone can stand in. NT5 uses the live and dead rooms,
    U87 rooms 1 and 2. */
enum class RoomType
{
    none,
    live,
    dead,
    room1,
    room2
};

/** One IR file of the library: the recorded situation that its name encodes.

    A close-microphone choice has a distance 0..5 and, at the near distances
    0..2, a position 0..3 (cap, edge, cone near, cone far); position is -1 for
    the far distances. A room choice has a room and no distance or position.
*/
struct IrChoice
{
    MicModel model = MicModel::SM57;
    bool tubeScreamer = false;
    int distance = 0;      // close microphones only
    int position = -1;     // close microphones at distances 0..2 only
    RoomType room = RoomType::none;
    int presence = 1;      // 1..5

    bool isRoom() const noexcept { return room != RoomType::none; }
    bool isStereo() const noexcept { return model == MicModel::NT5; }
};

/** A close microphone's choice; the position counts only where the editor
    offers one (grill, 1 inch and 2 inch). */
inline IrChoice closeMicChoice (MicModel model, int distance, int position, int presence = 3, bool pedal = false)
{
    IrChoice choice;
    choice.model = model;
    choice.distance = distance;
    choice.position = distance < 3 ? position : -1;
    choice.presence = presence;
    choice.tubeScreamer = pedal;
    return choice;
}

/** The file name (without folder) under which the product looks for this choice. */
std::string irFileName (const IrChoice& choice);

/** Every choice that the editor can reach: close microphones within the
    distances their model allows, the two rooms of each room microphone, every
    presence, with and without the pedal. The order is stable. */
std::vector<IrChoice> irLibraryCatalogue();

/** The file names of irLibraryCatalogue(), in the same order. */
std::vector<std::string> irLibraryFileNames();

/** The sample rates that have a folder in the library. */
inline const std::vector<int>& irLibraryRates()
{
    static const std::vector<int> rates { 44100, 48000, 96000 };
    return rates;
}

/** The library's top folder name, as the product looks for it beside itself. */
inline const char* irLibraryFolderName() noexcept { return "IRs_Halvorn"; }

} // namespace halvorn::tools
