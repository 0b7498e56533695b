/*
 * Pins down the byte format of a saved state and the rules for restoring one. Expected bytes come
 * from a literal document and a container built here, so a mistake in the processor's writer
 * cannot hide in the expectation. Most restore tests start from settledProcessor, whose cleared
 * flags and unusual balance expose any value or request that a restore touches, and compare
 * snapshots of all 41 parameters. Accepted documents and rejected blocks are tables of cases, and
 * the last test plays a block to see that restored choices are really loaded.
 */
#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace ProcessorTestSupport;
using P = ParameterTable::Index;

namespace
{
    // Element order and number format are part of the expectation, since the comparison is byte
    // for byte. It lists forty parameters, then totalNumParam, which says 41 because has_clipped
    // counts as a parameter although it is not written.
    const std::string defaultDocument =
        "<Root><mic1_is_activated>1</mic1_is_activated><mic1_is_selected_SM57>1</mic1_is_selected_SM57>"
        "<mic1_is_selected_C414>0</mic1_is_selected_C414><mic1_is_selected_MD421>0</mic1_is_selected_MD421>"
        "<mic1_is_selected_SM7B>0</mic1_is_selected_SM7B><mic1_is_selected_U87>0</mic1_is_selected_U87>"
        "<mic1_position>1</mic1_position><mic1_distance>0</mic1_distance><amp1_presence>2</amp1_presence>"
        "<ts1_is_selected>0</ts1_is_selected><solo1_is_selected>0</solo1_is_selected>"
        "<mic1_load_new_IR>1</mic1_load_new_IR><mic2_is_activated>1</mic2_is_activated>"
        "<mic2_is_selected_SM57>0</mic2_is_selected_SM57><mic2_is_selected_C414>0</mic2_is_selected_C414>"
        "<mic2_is_selected_MD421>0</mic2_is_selected_MD421><mic2_is_selected_SM7B>0</mic2_is_selected_SM7B>"
        "<mic2_is_selected_U87>1</mic2_is_selected_U87><mic2_position>2</mic2_position>"
        "<mic2_distance>0</mic2_distance><amp2_presence>3</amp2_presence><ts2_is_selected>0</ts2_is_selected>"
        "<solo2_is_selected>0</solo2_is_selected><mic2_load_new_IR>1</mic2_load_new_IR>"
        "<balance>0</balance><room_balance>0.3</room_balance><room_is_activated>1</room_is_activated>"
        "<room_is_selected_NT5>1</room_is_selected_NT5><room_is_selected_U87>0</room_is_selected_U87>"
        "<ts_room_is_selected>0</ts_room_is_selected><live_room_is_selected>1</live_room_is_selected>"
        "<dead_room_is_selected>0</dead_room_is_selected><room1_is_selected>1</room1_is_selected>"
        "<room2_is_selected>0</room2_is_selected><solo_room_is_selected>0</solo_room_is_selected>"
        "<room_presence>1</room_presence><room_load_new_IR>1</room_load_new_IR>"
        "<create_new_IRsum>1</create_new_IRsum><eco_mode>0</eco_mode>"
        "<eco_mode__was_toggled>1</eco_mode__was_toggled><totalNumParam>41</totalNumParam></Root>";

    /** The container layout, written here independently of the processor. */
    std::string container (const std::string& xml, juce::uint32 magic = 0x21324356)
    {
        // The layout is magic, text length, text, then a zero byte. The length leaves out the
        // zero: "hello" gives a length of 5 and a block of 4 + 4 + 5 + 1 = 14 bytes.
        std::string bytes;
        const auto put32 = [&bytes] (juce::uint32 v)
        {
            // Lowest byte first on any machine: 0x21324356 becomes 56 43 32 21, which reads as
            // "VC2!".
            for (int i = 0; i < 4; ++i)
                bytes.push_back ((char) ((v >> (8 * i)) & 0xff));
        };
        put32 (magic);
        put32 ((juce::uint32) xml.size());
        bytes += xml;
        bytes.push_back ('\0');
        return bytes;
    }

    std::string savedBytes (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        // The size is passed explicitly because the block contains zero bytes, in the length field
        // and at the end, where a plain C string would stop.
        return std::string ((const char*) block.getData(), block.getSize());
    }

    void restore (juce::AudioProcessor& p, const std::string& bytes)
    {
        p.setStateInformation (bytes.data(), (int) bytes.size());
    }

    // Takes values in each parameter's own range, not normalised to 0..1, and includes has_clipped
    // at the last index.
    std::array<float, 41> valuesOf (const Dovedez_HalvornAudioProcessor& p)
    {
        std::array<float, 41> v {};
        for (int i = 0; i < 41; ++i)
            v[(size_t) i] = p.getParameterValue (i);
        return v;
    }

    /** A processor whose request flags are served and whose refresh was taken. */
    std::unique_ptr<Dovedez_HalvornAudioProcessor> settledProcessor()
    {
        // No block is run: the request flags are lowered by hand to the state they have after
        // being served.
        auto p = std::make_unique<Dovedez_HalvornAudioProcessor>();
        for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR, P::create_new_IRsum })
            setParam (*p, flag, 0.0f);
        // Differs from the default of 0, so a restore that resets values missing from the document
        // is noticed.
        setParam (*p, P::balance, 0.75f);
        // Cleared after the parameter changes, so that a test which later finds it raised can
        // blame the restore.
        p->refreshFlag = false;
        return p;
    }
}

TEST (StateSave, WritesTheExactContainerAtTheDefaults)
{
    Dovedez_HalvornAudioProcessor p;
    const auto bytes = savedBytes (p);

    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    EXPECT_EQ (bytes, container (defaultDocument));
    // The flag is already up in a new processor, so this checks that saving does not consume it.
    EXPECT_TRUE (p.refreshFlag.load()) << "saving changes nothing";
}

TEST (StateSave, WritesSixSignificantDigitsAndNeverHasClipped)
{
    Dovedez_HalvornAudioProcessor p;
    setParam (p, P::balance, 0.123456789f);
    // Negative and fractional for a position, which shows that the value is saved as it stands,
    // without rounding or limiting.
    setParam (p, P::mic1_position, -2.5f);
    // Raised on purpose, so that its absence from the text is not merely the absence of a set
    // flag.
    setParam (p, P::has_clipped, 1.0f);
    const auto bytes = savedBytes (p);

    EXPECT_NE (bytes.find ("<balance>0.123457</balance>"), std::string::npos);
    EXPECT_NE (bytes.find ("<mic1_position>-2.5</mic1_position>"), std::string::npos);
    EXPECT_EQ (bytes.find ("has_clipped"), std::string::npos);
}

TEST (StateRestore, RoundTripKeepsEveryValueAndAsksForTheChoicesToBeLoaded)
{
    Dovedez_HalvornAudioProcessor source;
    // Yields -0.5, -0.25, 0, ..., 1 in turn. These are exact in binary and short in decimal, so
    // six digits lose nothing and the values can be compared exactly.
    for (int i = 0; i < 40; ++i)
        setParam (source, i, 0.25f * (float) (i % 7) - 0.5f);
    // Needs more than six digits, so it comes back as 0.123457, the one value the round trip
    // alters by rounding.
    setParam (source, P::balance, 0.123456789f);
    setParam (source, P::room_balance, 0.3f);
    setParam (source, P::has_clipped, 1.0f);

    auto target = settledProcessor();
    restore (*target, savedBytes (source));

    for (int i = 0; i < 40; ++i)
    {
        // The three load requests come back as 1 whatever was saved, because the restored choices
        // still need their files. create_new_IRsum is not among them and keeps its saved value.
        const bool isLoadRequest = i == P::mic1_load_new_IR || i == P::mic2_load_new_IR || i == P::room_load_new_IR;
        const float expected = i == P::balance ? 0.123457f
                             : isLoadRequest   ? 1.0f
                                               : source.getParameterValue (i);
        EXPECT_EQ (target->getParameterValue (i), expected) << "index " << i;
    }
    // 0.3 is not exact in binary, yet its six-digit text reads back as the same float.
    EXPECT_EQ (target->getParameterValue (P::room_balance), 0.3f);
    EXPECT_EQ (target->getParameterValue (P::has_clipped), 0.0f);
    EXPECT_TRUE (target->refreshFlag.load());
}

TEST (StateRestore, HostsHearTheRestoredValuesThatChanged)
{
    struct Heard : juce::AudioProcessorListener
    {
        // Keeps the last value heard for an index; a missing index means the host was told
        // nothing.
        std::map<int, float> values;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { values[index] = v; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } heard;

    Dovedez_HalvornAudioProcessor source;
    setParam (source, P::amp1_presence, 4.0f);   // 1..5
    setParam (source, P::balance, -0.5f);        // -1..1
    setParam (source, P::mic2_is_activated, 0.0f);

    auto target = settledProcessor();            // balance 0.75 there
    target->addListener (&heard);
    restore (*target, savedBytes (source));
    target->removeListener (&heard);

    // Listeners hear values scaled to 0..1: (4 - 1) / (5 - 1) = 0.75 here, and (-0.5 + 1) / 2 =
    // 0.25 for the balance. at() throws when nothing was announced, which fails the test too.
    EXPECT_FLOAT_EQ (heard.values.at (P::amp1_presence), 0.75f);
    EXPECT_FLOAT_EQ (heard.values.at (P::balance), 0.25f);
    EXPECT_FLOAT_EQ (heard.values.at (P::mic2_is_activated), 0.0f);
    // Values the restore left as they were are not announced again.
    EXPECT_EQ (heard.values.count (P::mic1_is_activated), 0u);
    // Both sides hold the default 0.3, so reading it back from text must not look like a change.
    EXPECT_EQ (heard.values.count (P::room_balance), 0u);
}

TEST (StateRestore, DefaultsRestoreIntoAFreshProcessorUnchanged)
{
    Dovedez_HalvornAudioProcessor source, target;
    restore (target, savedBytes (source));
    // Equality includes the load requests: they are 1 by default, and the restore sets them to 1.
    EXPECT_EQ (valuesOf (target), valuesOf (source));
}

//==============================================================================
struct DocumentCase
{
    // Becomes part of the test name, so it is limited to letters, digits and underscores.
    const char* label;
    std::string xml;
    // The one parameter the document is expected to set. Cases that should change nothing name a
    // parameter with the value it already has, such as balance at 0.75.
    P index;
    float expected;
};

class StateDocumentContent : public ::testing::TestWithParam<DocumentCase>
{};

TEST_P (StateDocumentContent, AppliesOnlyTheElementsItRecognises)
{
    const auto& c = GetParam();
    auto p = settledProcessor();
    // Starts from the values before the restore, so each parameter the document does not mention
    // must stay as it was.
    auto expected = valuesOf (*p);
    expected[(size_t) c.index] = c.expected;
    // Applied last: an accepted document raises these even when it is an empty root.
    for (auto flag : { P::mic1_load_new_IR, P::mic2_load_new_IR, P::room_load_new_IR })
        expected[(size_t) flag] = 1.0f;

    restore (*p, container (c.xml));

    EXPECT_EQ (valuesOf (*p), expected);
    EXPECT_TRUE (p->refreshFlag.load());
}

// The duplicate case writes -1 and then 0.5 under differently cased names, so it depends on both
// the case-insensitive match and the order of reading. The out-of-range case expects 17.5 back
// although the range ends at 5.
INSTANTIATE_TEST_SUITE_P (Documents, StateDocumentContent, ::testing::Values (
    DocumentCase { "one_element", "<Root><mic2_distance>4</mic2_distance></Root>", P::mic2_distance, 4.0f },
    DocumentCase { "name_in_capitals", "<Root><MIC1_POSITION>3</MIC1_POSITION></Root>", P::mic1_position, 3.0f },
    DocumentCase { "other_root_name", "<State><eco_mode>1</eco_mode></State>", P::eco_mode, 1.0f },
    DocumentCase { "unknown_elements_skipped", "<Root><foo>9</foo><room_presence>5</room_presence><bar/></Root>",
                   P::room_presence, 5.0f },
    DocumentCase { "has_clipped_is_not_restored", "<Root><has_clipped>1</has_clipped></Root>", P::has_clipped, 0.0f },
    DocumentCase { "not_a_number_gives_zero", "<Root><mic1_is_activated>abc</mic1_is_activated></Root>",
                   P::mic1_is_activated, 0.0f },
    DocumentCase { "empty_text_gives_zero", "<Root><room_is_activated></room_is_activated></Root>",
                   P::room_is_activated, 0.0f },
    DocumentCase { "later_duplicate_wins", "<Root><balance>-1</balance><BALANCE>0.5</BALANCE></Root>",
                   P::balance, 0.5f },
    DocumentCase { "out_of_range_kept", "<Root><amp1_presence>17.5</amp1_presence></Root>", P::amp1_presence, 17.5f },
    DocumentCase { "total_num_param_ignored", "<Root><totalNumParam>3</totalNumParam></Root>", P::balance, 0.75f },
    DocumentCase { "empty_root", "<Root/>", P::balance, 0.75f },
    DocumentCase { "xml_declaration_accepted",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Root><ts1_is_selected>1</ts1_is_selected></Root>",
                   P::ts1_is_selected, 1.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (StateRestore, ReadsElementsInAnyOrder)
{
    Dovedez_HalvornAudioProcessor source;
    // Two values away from the defaults show that the reversed document was really read, since an
    // ignored one would leave the new target at its defaults.
    setParam (source, P::mic2_position, 3.0f);
    setParam (source, P::room_balance, 0.8f);

    // Reverse the saved document's elements.
    juce::MemoryBlock block;
    source.getStateInformation (block);
    // JUCE's own reader must accept the saved block, which checks the container from another side.
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    std::string reversed = "<Root>";
    // Walks from the last child to the first. The header is left out because an XML declaration is
    // allowed only at the start of a document.
    for (int i = xml->getNumChildElements(); --i >= 0;)
        reversed += xml->getChildElement (i)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
    reversed += "</Root>";

    Dovedez_HalvornAudioProcessor target;
    restore (target, container (reversed));
    EXPECT_EQ (valuesOf (target), valuesOf (source));
}

//==============================================================================
struct RejectedCase
{
    const char* label;
    // The whole block as a host would hand it over, including the header when there is one.
    std::string bytes;
};

class RejectedState : public ::testing::TestWithParam<RejectedCase>
{};

TEST_P (RejectedState, ChangesNothingAndRaisesNothing)
{
    // Load flags and refreshFlag are down at this point, so a block that is applied in part or
    // merely raises a request fails the test.
    auto p = settledProcessor();
    const auto before = valuesOf (*p);

    restore (*p, GetParam().bytes);

    EXPECT_EQ (valuesOf (*p), before);
    EXPECT_FALSE (p->refreshFlag.load());
}

namespace
{
    // Replaces the length field at bytes 4 to 7 of its own copy, lowest byte first, and leaves the
    // text alone. The block must have at least 8 bytes.
    std::string withLength (std::string bytes, juce::uint32 length)
    {
        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);
        return bytes;
    }

    // The text is 65 characters, so the block is 74 bytes. Its first 37 bytes end inside the first
    // closing tag, and its first 30 end just after the value 3.
    const std::string valid = container ("<Root><mic1_position>3</mic1_position><balance>1</balance></Root>");
}

// Covers the header, the length and the text in turn. 0xfffffff0 is -16 when read as a signed
// number, and a length of 20 stops just before the end of the first opening tag.
INSTANTIATE_TEST_SUITE_P (Blocks, RejectedState, ::testing::Values (
    RejectedCase { "empty", "" },
    RejectedCase { "eight_bytes", valid.substr (0, 8) },
    RejectedCase { "wrong_magic", container ("<Root><balance>1</balance></Root>", 0x21324357) },
    RejectedCase { "zero_length", withLength (valid, 0) },
    RejectedCase { "negative_length", withLength (valid, 0xfffffff0u) },
    RejectedCase { "cut_inside_a_closing_tag", valid.substr (0, valid.size() / 2) },
    RejectedCase { "cut_inside_a_value", valid.substr (0, 30) },
    RejectedCase { "length_cuts_the_text", withLength (valid, 20) },
    RejectedCase { "not_well_formed", container ("<Root><balance>1</mic1_position></Root>") },
    RejectedCase { "not_xml", container ("hello") }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (StateRestore, RestoredChoicesAreLoadedByTheNextBlock)
{
    // Without any files each load fails and prints the name it looked for, so the output reveals
    // the choice made.
    TestIrLibrary emptyLibrary;
    auto p = preparedProcessor (emptyLibrary.getRoot(), 2, 2, 128);
    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    {
        // Serves the default requests first and keeps their output apart, so it cannot add to the
        // counts below.
        TestSupport::CoutCapture quiet;
        p->processBlock (block, midi);
    }

    // A state saved during playback carries served (0) request flags.
    auto saved = container ("<Root><mic1_is_selected_SM57>0</mic1_is_selected_SM57><mic1_is_selected_SM7B>1</mic1_is_selected_SM7B>"
                            "<mic1_load_new_IR>0</mic1_load_new_IR><mic2_load_new_IR>0</mic2_load_new_IR>"
                            "<room_load_new_IR>0</room_load_new_IR><create_new_IRsum>0</create_new_IRsum></Root>");
    // The zeros in the document must not win: restoring raises the load requests regardless.
    restore (*p, saved);

    TestSupport::CoutCapture capture;
    p->processBlock (block, midi);
    const auto printed = capture.text();
    // Position, distance and presence are not in the document and keep their defaults, so only the
    // mic part of the default name 57_grill_edge_pres_2.wav changes.
    EXPECT_EQ (countOf (printed, "SM7B_grill_edge_pres_2.wav"), 1) << printed;
    // One failure for each of mic 1, mic 2 and the room, though the document changes mic 1 alone.
    EXPECT_EQ (countOf (printed, "\nIR could not be loaded: "), 3);
    EXPECT_EQ (countOf (printed, "\nbuffer.getNumChannels():\t"), 1);
}
