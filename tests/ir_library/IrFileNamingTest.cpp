/*
 * Pins down, as tables of inputs and expected strings, how settings held as floats become IR file
 * names and how a sample rate picks its folder. Each name table feeds one parameterised test,
 * which passes a row's fields to the naming function and compares the whole string, so a changed
 * separator or piece order fails too. Besides ordinary settings the rows hold NaN, negative,
 * fractional and out-of-range input, for which a string still comes back rather than an error.
 */
#include "ir_library/IrFileNaming.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Rows fill these fields by position, so reordering them silently changes what each number
    // means. Here presence comes before ts; in RoomCase it is the other way round.
    struct MicCase
    {
        const char* what;
        float sm57, c414, md421, sm7b, u87, position, distance, presence, ts;
        const char* expected;
    };

    class MicFileName : public ::testing::TestWithParam<MicCase>
    {};

    TEST_P (MicFileName, JoinsThePiecesInOrder)
    {
        const auto& c = GetParam();
        // The row's description is streamed because the generated test names carry only an index.
        EXPECT_EQ (IrFileNaming::micFileName (c.sm57, c.c414, c.md421, c.sm7b, c.u87, c.position, c.distance,
                                              c.presence, c.ts),
                   juce::String (c.expected))
            << c.what;
    }

    // The pieces run model, TS, distance, position, presence. In "C414 1 inch cap" distance 1
    // gives 1_inch and position 0 gives cap; from distance 3 up the position is dropped. Pieces
    // bring their own trailing underscore, so a missing presence leaves "_.wav". Values truncate
    // toward zero: -0.5 becomes 0 and still names grill and cap, while -1 names no distance.
    INSTANTIATE_TEST_SUITE_P (Names, MicFileName, ::testing::Values (
        MicCase { "mic 1 defaults",                1, 0, 0, 0, 0, 1, 0, 2, 0, "57_grill_edge_pres_2.wav" },
        MicCase { "mic 2 defaults",                0, 0, 0, 0, 1, 2, 0, 3, 0, "U87_grill_cone_near_pres_3.wav" },
        MicCase { "far distance drops position",   0, 0, 1, 0, 0, 3, 4, 5, 1, "MD421_TS_2_foot_pres_5.wav" },
        MicCase { "C414 1 inch cap",               0, 1, 0, 0, 0, 0, 1, 4, 0, "C414_1_inch_cap_pres_4.wav" },
        MicCase { "SM7B 2 inch cone far",          0, 0, 0, 1, 0, 3, 2, 1, 0, "SM7B_2_inch_cone_far_pres_1.wav" },
        MicCase { "U87 1 foot, 4 foot",            0, 0, 0, 0, 1, 0, 5, 1, 0, "U87_4_foot_pres_1.wav" },
        MicCase { "distance 3 never positions",    0, 1, 0, 0, 0, 2, 3, 2, 0, "C414_1_foot_pres_2.wav" },
        MicCase { "no model flag",                 0, 0, 0, 0, 0, 0, 0, 1, 0, "grill_cap_pres_1.wav" },
        MicCase { "no model flag with TS",         0, 0, 0, 0, 0, 0, 0, 1, 1, "TS_grill_cap_pres_1.wav" },
        MicCase { "first flag wins",               0, 1, 1, 1, 1, 1, 0, 2, 0, "C414_grill_edge_pres_2.wav" },
        MicCase { "SM57 beats all",                1, 1, 1, 1, 1, 1, 0, 2, 0, "57_grill_edge_pres_2.wav" },
        MicCase { "NaN flag counts as set",        nan, 1, 0, 0, 0, 1, 0, 2, nan, "57_TS_grill_edge_pres_2.wav" },
        MicCase { "negative distance: no piece",   1, 0, 0, 0, 0, 1, -1, 2, 0, "57_edge_pres_2.wav" },
        MicCase { "distance 6: neither",           1, 0, 0, 0, 0, 1, 6, 2, 0, "57_pres_2.wav" },
        MicCase { "presence 0: no piece",          1, 0, 0, 0, 0, 1, 0, 0, 0, "57_grill_edge_.wav" },
        MicCase { "presence 6: no piece",          1, 0, 0, 0, 0, 1, 0, 6, 0, "57_grill_edge_.wav" },
        MicCase { "fractions truncate",            1, 0, 0, 0, 0, 1.7f, 2.9f, 5.99f, 0, "57_2_inch_edge_pres_5.wav" },
        MicCase { "-0.5 truncates to 0",           1, 0, 0, 0, 0, -0.5f, -0.5f, 2, 0, "57_grill_cap_pres_2.wav" },
        MicCase { "position out of range",         1, 0, 0, 0, 0, 4, 0, 2, 0, "57_grill_pres_2.wav" },
        MicCase { "NaN values name no piece",      1, 0, 0, 0, 0, nan, 0, nan, 0, "57_grill_.wav" }));

    struct RoomCase
    {
        const char* what;
        float nt5, u87, live, dead, room1, room2, ts, presence;
        const char* expected;
    };

    class RoomFileName : public ::testing::TestWithParam<RoomCase>
    {};

    TEST_P (RoomFileName, JoinsThePiecesInOrder)
    {
        const auto& c = GetParam();
        EXPECT_EQ (IrFileNaming::roomFileName (c.nt5, c.u87, c.live, c.dead, c.room1, c.room2, c.ts, c.presence),
                   juce::String (c.expected))
            << c.what;
    }

    // The mic chosen decides which flags count: NT5 adds stereo and then reads live and dead, U87
    // reads room1 and room2. With neither mic, even a set TS flag is dropped and only the presence
    // piece remains.
    INSTANTIATE_TEST_SUITE_P (Names, RoomFileName, ::testing::Values (
        RoomCase { "room defaults",           1, 0, 1, 0, 1, 0, 0, 1, "NT5_stereo_live_room_pres_1.wav" },
        RoomCase { "U87 TS room 2",           0, 1, 0, 0, 0, 1, 1, 3, "U87_TS_room_2_pres_3.wav" },
        RoomCase { "NT5 TS dead room",        1, 0, 0, 1, 0, 0, 1, 5, "NT5_TS_stereo_dead_room_pres_5.wav" },
        RoomCase { "both mics: NT5 wins",     1, 1, 0, 1, 1, 0, 0, 2, "NT5_stereo_dead_room_pres_2.wav" },
        RoomCase { "U87 ignores live/dead",   0, 1, 1, 1, 1, 0, 0, 2, "U87_room_1_pres_2.wav" },
        RoomCase { "neither mic",             0, 0, 1, 0, 1, 0, 1, 1, "pres_1.wav" },
        RoomCase { "NT5 no room flag",        1, 0, 0, 0, 1, 1, 0, 4, "NT5_stereo_pres_4.wav" },
        RoomCase { "presence out of range",   0, 1, 0, 0, 1, 0, 0, 0, "U87_room_1_.wav" }));

    TEST (RateFolder, OnlyTheThreeRecordedRatesHaveTheirOwnFolder)
    {
        // The fraction is cut off before an exact match, with no search for the nearest rate:
        // 48000.5 becomes 48000 and matches, 47999.99 becomes 47999 and falls back to 44100. So
        // does 192000, though 96000 is closer. NaN and 1.0e300, which no int can hold, must take
        // the same fallback.
        const std::pair<double, const char*> cases[] = {
            { 44100.0, "44100/" }, { 48000.0, "48000/" }, { 96000.0, "96000/" }, { 44100.9, "44100/" }, { 47999.99, "44100/" }, { 48000.5, "48000/" }, { 88200.0, "44100/" }, { 192000.0, "44100/" }, { 22050.0, "44100/" }, { 0.0, "44100/" }, { -48000.0, "44100/" }, { std::numeric_limits<double>::quiet_NaN(), "44100/" }, { 1.0e300, "44100/" }
        };

        for (const auto& [rate, folder] : cases)
            EXPECT_EQ (IrFileNaming::rateFolderFor (rate), juce::String (folder)) << rate;
    }
}
