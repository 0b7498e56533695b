/*
 * Turns microphone settings into file names by appending fixed pieces, each ending in an
 * underscore, in the order microphone, TS, placement, presence. Stepped settings go through one
 * truncation, and a value outside a piece's range adds an empty string instead of failing. The
 * functions share no state and never look at the disk, so a name built here may have no file
 * behind it.
 */
#include "ir_library/IrFileNaming.h"

#include <cmath>

namespace IrFileNaming
{
    namespace
    {
        bool isSet (float flag) noexcept { return flag != 0.0f; }

        // Conversion toward zero; values beyond int's range (and NaN) name no piece,
        // which the callers' "any other value" cases already cover.
        int truncated (float value) noexcept
        {
            // The negated comparison also catches NaN, which fails every comparison; casting such
            // values to int would be undefined. -1000 lies outside every piece's range.
            if (! (std::abs (value) < 1.0e9f))
                return -1000;
            return static_cast<int> (value);
        }

        juce::String presencePiece (float presence)
        {
            // 5.9 becomes 5 and gives "pres_5"; 0.9 becomes 0 and gives nothing.
            const auto p = truncated (presence);
            return (p >= 1 && p <= 5) ? "pres_" + juce::String (p) : juce::String();
        }

        juce::String distancePiece (int distance)
        {
            static const char* const pieces[] = { "grill_", "1_inch_", "2_inch_", "1_foot_", "2_foot_", "4_foot_" };
            return (distance >= 0 && distance <= 5) ? juce::String (pieces[distance]) : juce::String();
        }

        juce::String positionPiece (int position)
        {
            static const char* const pieces[] = { "cap_", "edge_", "cone_near_", "cone_far_" };
            return (position >= 0 && position <= 3) ? juce::String (pieces[position]) : juce::String();
        }
    }

    juce::String libraryFolderName()
    {
        return "IRs_Halvorn/";
    }

    juce::String rateFolderFor (double sampleRate)
    {
        // Truncation first: 47999.99 is not 48000 and takes the fallback folder.
        const auto rate = (std::abs (sampleRate) < 1.0e9) ? static_cast<long long> (sampleRate) : 0LL;

        // NaN, infinite and huge rates arrive here as 0 and, like 88200, take the default.
        switch (rate)
        {
            case 48000: return "48000/";
            case 96000: return "96000/";
            default:    return "44100/";
        }
    }

    juce::String micFileName (float sm57, float c414, float md421, float sm7b, float u87,
                              float position, float distance, float presence, float tubeScreamer)
    {
        juce::String name;

        // The first flag set wins, so the order of these tests matters when several are on; with
        // none set the name has no microphone piece.
        if (isSet (sm57)) name << "57_";
        else if (isSet (c414)) name << "C414_";
        else if (isSet (md421)) name << "MD421_";
        else if (isSet (sm7b)) name << "SM7B_";
        else if (isSet (u87)) name << "U87_";

        if (isSet (tubeScreamer))
            name << "TS_";

        // One truncation serves both the distance piece and the test for a position:
        // only the near distances (grill, 1 inch, 2 inch) were recorded per position.
        const auto d = truncated (distance);
        name << distancePiece (d);

        // Distance 3 gives "57_1_foot_pres_2.wav" whatever the position. A negative distance adds
        // no piece of its own but still gets a position.
        if (d < 3)
            name << positionPiece (truncated (position));

        // Without a presence piece the previous underscore stays, as in "57_grill_edge_.wav".
        name << presencePiece (presence) << ".wav";
        return name;
    }

    juce::String roomFileName (float nt5, float u87, float liveRoom, float deadRoom,
                               float room1, float room2, float tubeScreamer, float presence)
    {
        juce::String name;

        // NT5 takes precedence over U87 and reads only the live and dead flags, while U87 reads
        // only room 1 and 2. With neither microphone set, just the presence piece and the
        // extension remain.
        if (isSet (nt5))
        {
            name << "NT5_";
            if (isSet (tubeScreamer)) name << "TS_";
            name << "stereo_";
            if (isSet (liveRoom)) name << "live_room_";
            else if (isSet (deadRoom)) name << "dead_room_";
        }
        else if (isSet (u87))
        {
            name << "U87_";
            if (isSet (tubeScreamer)) name << "TS_";
            if (isSet (room1)) name << "room_1_";
            else if (isSet (room2)) name << "room_2_";
        }

        name << presencePiece (presence) << ".wav";
        return name;
    }
}
