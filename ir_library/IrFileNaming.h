#pragma once

#include <juce_core/juce_core.h>

/** How a microphone chain's choices become an IR file name, and which rate
    folder of the library serves a sample rate.

    Names are built by joining fixed pieces in a fixed order; nothing is
    searched and there is no fallback. A flag counts as set when it is not 0.0
    (NaN counts as set); stepped values are truncated toward zero.
*/
namespace IrFileNaming
{
    /** "IRs_Halvorn/" followed by the rate folder, e.g. "IRs_Halvorn/48000/". */
    juce::String libraryFolderName();

    /** "44100/", "48000/" or "96000/" for exactly those rates (after truncation),
        "44100/" for every other rate. */
    juce::String rateFolderFor (double sampleRate);

    /** File name of a close microphone, e.g. "57_grill_edge_pres_2.wav". */
    juce::String micFileName (float sm57, float c414, float md421, float sm7b, float u87,
                              float position, float distance, float presence, float tubeScreamer);

    /** File name of the room microphone, e.g. "NT5_stereo_live_room_pres_1.wav". */
    juce::String roomFileName (float nt5, float u87, float liveRoom, float deadRoom,
                               float room1, float room2, float tubeScreamer, float presence);
}
