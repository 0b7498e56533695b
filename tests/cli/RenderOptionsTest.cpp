/*
 * Checks how the renderer's command line becomes a set of options, without rendering anything.
 * Each test hands a list of words to parseRenderOptions and reads the result: ok() with filled
 * options, or an error text. Two tables give one test instance a row, one for refused commands and
 * one for words accepted in place of numbers. Another test builds the audio processor, so that the
 * value texts of its host parameters can be fed back through the parser. Several ranges are tested
 * from both sides, with the end value accepted in one test and a value just outside refused in
 * another.
 */
#include "cli/RenderOptions.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"
#include "processor/FactoryPresets.h"
#include "processor/HostParameter.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

namespace
{
    // Builds the argument list without a program name in front, since the parser gets only the
    // words after it. Being an initializer_list, the parameter cannot take the vector held by the
    // error table, so that test fills its own list.
    RenderOptionsParse parse (std::initializer_list<const char*> words)
    {
        juce::StringArray args;
        for (auto* w : words)
            args.add (w);
        return parseRenderOptions (args);
    }
}

TEST (RenderOptions, DefaultsNeedOnlyTheTwoFiles)
{
    const auto r = parse ({ "in.wav", "out.wav" });
    // Stops on a refused command and prints its error, because the file options dereferenced below
    // might then hold no value.
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.options.blockSize, 512);
    EXPECT_FALSE (r.options.inputChannels.has_value());
    EXPECT_FALSE (r.options.irRoot.has_value());
    EXPECT_EQ (r.options.inputFile->getFileName(), "in.wav");
    EXPECT_EQ (r.options.outputFile->getFileName(), "out.wav");
    EXPECT_TRUE (r.options.rendersAudio());
}

TEST (RenderOptions, ReadsEveryOptionAndKeepsSettingsInOrder)
{
    // 65536 is the largest block accepted; the error table refuses 65537. The balance is set twice
    // with another parameter between, to show that a repeated name is neither merged nor moved.
    const auto r = parse ({ "--block", "65536", "--channels", "1", "--ir-root", "/tmp/lib", "--state", "a.state",
                            "--set", "balance=-0.5", "--set", "mic1_distance=3", "--set", "balance=0.25",
                            "--write-state", "b.state", "--list-params", "in.wav", "out.wav" });
    ASSERT_TRUE (r.ok()) << r.error;
    const auto& o = r.options;
    EXPECT_EQ (o.blockSize, 65536);
    EXPECT_EQ (o.inputChannels, 1);
    EXPECT_EQ (o.irRoot->getFullPathName(), "/tmp/lib");
    EXPECT_EQ (o.stateFile->getFileName(), "a.state");
    EXPECT_EQ (o.writeStateFile->getFileName(), "b.state");
    EXPECT_TRUE (o.listParams);
    // Three entries for two parameters. Whoever applies them in order ends with the last balance,
    // 0.25. The ASSERT keeps the indexing below inside the vector.
    ASSERT_EQ (o.settings.size(), 3u);
    EXPECT_EQ (o.settings[0].parameterIndex, (int) ParameterTable::balance);
    EXPECT_EQ (o.settings[0].value, -0.5f);
    EXPECT_EQ (o.settings[1].parameterIndex, (int) ParameterTable::mic1_distance);
    EXPECT_EQ (o.settings[1].value, 3.0f);
    EXPECT_EQ (o.settings[2].value, 0.25f);
}

TEST (RenderOptions, WriteStateOrListParamsStandAlone)
{
    // A command needs no audio files when it has another job to do. With nothing but --block, the
    // same lack of files is an error in the table below.
    EXPECT_TRUE (parse ({ "--list-params" }).ok());
    const auto r = parse ({ "--set", "eco_mode=1", "--write-state", "x.state" });
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_FALSE (r.options.rendersAudio());
}

struct BadCommand
{
    // Becomes the test's name, so it must be unique in the table and hold only letters, digits and
    // underscores.
    const char* label;
    std::vector<const char*> words;
    // A part of the message, not necessarily all of it: a row can pin just the words that tell its
    // error from others.
    const char* expectedText;
};

class RenderOptionsError : public ::testing::TestWithParam<BadCommand>
{};

// Every row meets the same checks: the command is refused, the expected words are in the message,
// and the message has no line break, so it can be printed as a single line.
TEST_P (RenderOptionsError, IsOneLineNamingTheProblem)
{
    juce::StringArray args;
    for (auto* w : GetParam().words)
        args.add (w);
    const auto r = parseRenderOptions (args);

    EXPECT_FALSE (r.ok());
    EXPECT_TRUE (r.error.contains (GetParam().expectedText)) << r.error;
    EXPECT_FALSE (r.error.containsAnyOf ("\r\n"));
}

// Many rows sit just past a limit: block 0 and 65537 around 1 to 65536, channels 0 and 3 around 1
// and 2, balance 1.01 above 1. The rows 12x and inf show that neither a numeric prefix nor
// infinity passes as a number. In missing_value the option comes last, so no word is left to be
// its value. The processor's own flags are refused even with 0 or 1, the values a switch would
// take. The name out/.png fails because nothing stands before the extension.
INSTANTIATE_TEST_SUITE_P (Commands, RenderOptionsError, ::testing::Values (
    BadCommand { "block_zero", { "--block", "0", "i.wav", "o.wav" }, "block size" },
    BadCommand { "block_too_large", { "--block", "65537", "i.wav", "o.wav" }, "block size" },
    BadCommand { "block_not_a_number", { "--block", "12x", "i.wav", "o.wav" }, "block size" },
    BadCommand { "block_negative", { "--block", "-4", "i.wav", "o.wav" }, "block size" },
    BadCommand { "channels_three", { "--channels", "3", "i.wav", "o.wav" }, "channel count" },
    BadCommand { "channels_zero", { "--channels", "0", "i.wav", "o.wav" }, "channel count" },
    BadCommand { "unknown_parameter", { "--set", "volume=1", "i.wav", "o.wav" }, "unknown parameter name 'volume'" },
    BadCommand { "parameter_case_matters", { "--set", "BALANCE=1", "i.wav", "o.wav" }, "unknown parameter name" },
    BadCommand { "non_numeric_value", { "--set", "balance=loud", "i.wav", "o.wav" }, "not a number" },
    BadCommand { "empty_value", { "--set", "balance=", "i.wav", "o.wav" }, "not a number" },
    BadCommand { "infinite_value", { "--set", "balance=inf", "i.wav", "o.wav" }, "not a number" },
    BadCommand { "set_without_equals", { "--set", "balance", "i.wav", "o.wav" }, "NAME=VALUE" },
    BadCommand { "missing_value", { "i.wav", "o.wav", "--block" }, "needs a value" },
    BadCommand { "unknown_option", { "--gain", "2", "i.wav", "o.wav" }, "unknown option" },
    BadCommand { "no_files", { "--block", "64" }, "missing INPUT.wav" },
    BadCommand { "only_input", { "i.wav" }, "missing OUTPUT.wav" },
    BadCommand { "three_files", { "i.wav", "o.wav", "p.wav" }, "too many arguments" },
    BadCommand { "stepped_above_range", { "--set", "mic1_distance=6", "i.wav", "o.wav" },
                 "mic1_distance takes a whole number from 0 to 5, got 6" },
    BadCommand { "stepped_below_range", { "--set", "amp2_presence=0", "i.wav", "o.wav" },
                 "amp2_presence takes a whole number from 1 to 5, got 0" },
    BadCommand { "stepped_fraction", { "--set", "mic2_position=1.5", "i.wav", "o.wav" },
                 "mic2_position takes a whole number from 0 to 3, got 1.5" },
    BadCommand { "toggle_half", { "--set", "ts1_is_selected=0.5", "i.wav", "o.wav" }, "ts1_is_selected is a switch: 0 or 1" },
    BadCommand { "toggle_two", { "--set", "eco_mode=2", "i.wav", "o.wav" }, "eco_mode is a switch: 0 or 1, got 2" },
    BadCommand { "continuous_above_range", { "--set", "balance=1.01", "i.wav", "o.wav" },
                 "balance takes a number from -1 to 1, got 1.01" },
    BadCommand { "continuous_below_range", { "--set", "room_balance=-0.1", "i.wav", "o.wav" },
                 "room_balance takes a number from 0 to 1" },
    BadCommand { "flag_mic1_load", { "--set", "mic1_load_new_IR=1", "i.wav", "o.wav" }, "mic1_load_new_IR is the processor's own flag" },
    BadCommand { "flag_mic2_load", { "--set", "mic2_load_new_IR=0", "i.wav", "o.wav" }, "mic2_load_new_IR is the processor's own flag" },
    BadCommand { "flag_room_load", { "--set", "room_load_new_IR=1", "i.wav", "o.wav" }, "room_load_new_IR is the processor's own flag" },
    BadCommand { "flag_rebuild", { "--set", "create_new_IRsum=1", "i.wav", "o.wav" }, "create_new_IRsum is the processor's own flag" },
    BadCommand { "flag_eco_toggled", { "--set", "eco_mode__was_toggled=0", "i.wav", "o.wav" }, "eco_mode__was_toggled is the processor's own flag" },
    BadCommand { "flag_clipped", { "--set", "has_clipped=0", "i.wav", "o.wav" }, "has_clipped is the processor's own flag" },
    BadCommand { "response_not_png", { "--response", "cab.jpg" }, "--response needs a file name ending in .png, got 'cab.jpg'" },
    BadCommand { "response_without_name", { "--response", "out/.png" }, "--response needs a file name ending in .png" },
    BadCommand { "input_gain_not_a_number", { "--input-gain", "loud", "i.wav", "o.wav" }, "input gain must be a number of dB from -100 to 100" },
    BadCommand { "input_gain_too_large", { "--input-gain", "120", "i.wav", "o.wav" }, "input gain must be a number of dB" },
    BadCommand { "input_gain_without_render", { "--input-gain", "-6", "--write-state", "s.state" }, "--input-gain needs INPUT.wav and OUTPUT.wav" },
    BadCommand { "tail_without_render", { "--tail", "--response", "cab.png" }, "--tail needs INPUT.wav and OUTPUT.wav" },
    BadCommand { "position_word_unknown", { "--set", "mic1_position=top", "i.wav", "o.wav" },
                 "value of mic1_position is not a number or one of cap, edge, cone near, cone far: 'top'" },
    BadCommand { "switch_word_unknown", { "--set", "eco_mode=maybe", "i.wav", "o.wav" }, "not a number or one of Off, On" },
    BadCommand { "word_for_a_number", { "--set", "amp1_presence=high", "i.wav", "o.wav" }, "value of amp1_presence is not a number: 'high'" },
    BadCommand { "output_is_a_folder", { "i.wav", "renders/" }, "OUTPUT 'renders/' names a folder; give a file name" },
    BadCommand { "output_is_this_folder", { "i.wav", "." }, "OUTPUT '.' names a folder" },
    BadCommand { "state_is_a_folder", { "--write-state", "states/" }, "--write-state 'states/' names a folder" },
    BadCommand { "response_is_a_folder", { "--response", "pictures/" }, "--response 'pictures/' names a folder" },
    BadCommand { "export_is_a_folder", { "--export-ir", "irs/.." }, "--export-ir 'irs/..' names a folder" },
    BadCommand { "unknown_preset", { "--preset", "Tight 57", "i.wav", "o.wav" }, "unknown preset 'Tight 57' (see --list-presets)" },
    BadCommand { "preset_and_state", { "--preset", "open-87", "--state", "s.state", "i.wav", "o.wav" },
                 "--preset and --state both give the starting state: use one of them" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (RenderOptions, ResponseStandsAloneOrBesideARender)
{
    const auto alone = parse ({ "--response", "cab.png" });
    ASSERT_TRUE (alone.ok()) << alone.error;
    EXPECT_EQ (alone.options.responseFile->getFileName(), "cab.png");
    EXPECT_FALSE (alone.options.rendersAudio());

    // The picture option and its value stand between the two files. They are taken out first, and
    // the words that remain keep their order as input and output.
    const auto beside = parse ({ "in.wav", "--response", "cab.png", "out.wav" });
    ASSERT_TRUE (beside.ok()) << beside.error;
    EXPECT_TRUE (beside.options.rendersAudio());
    EXPECT_TRUE (beside.options.responseFile.has_value());
}

TEST (RenderOptions, AcceptsEveryValueTheEditorCanGiveAndTheNewSwitches)
{
    // End values must pass: 5 is the top of mic1_distance, -1 the bottom of balance, 1 the top of
    // room_balance. A stepped parameter takes 3.0 because it is whole, and the word after
    // --input-gain is its value although it begins with a dash.
    const auto r = parse ({ "--set", "mic1_distance=5", "--set", "amp1_presence=1", "--set", "balance=-1",
                            "--set", "room_balance=1", "--set", "eco_mode=-0", "--set", "mic2_position=3.0",
                            "--input-gain", "-6.5", "--tail", "--allow-missing-ir", "--verbose", "in.wav", "out.wav" });
    ASSERT_TRUE (r.ok()) << r.error;
    const auto& o = r.options;
    ASSERT_EQ (o.settings.size(), 6u);
    EXPECT_EQ (o.settings[0].value, 5.0f);
    EXPECT_EQ (o.settings[2].value, -1.0f);
    // -0.0f == 0.0f holds, so an ordinary comparison would not notice the sign; signbit looks at
    // it directly.
    EXPECT_FALSE (std::signbit (o.settings[4].value)) << "a negative zero would be saved as \"-0\"";
    EXPECT_EQ (o.settings[5].value, 3.0f);
    EXPECT_EQ (o.inputGainDb, -6.5f);
    EXPECT_TRUE (o.renderTail);
    EXPECT_TRUE (o.allowMissingIr);
    EXPECT_TRUE (o.verbose);

    // A bare command is parsed as well, to show that the switches above came from their words and
    // are not simply on by default.
    const auto defaults = parse ({ "in.wav", "out.wav" });
    EXPECT_EQ (defaults.options.inputGainDb, 0.0f);
    EXPECT_FALSE (defaults.options.renderTail || defaults.options.allowMissingIr || defaults.options.verbose);
}

// One assignment as typed, with the parameter and the number it must become. The assignment also
// supplies the test's name.
struct WordCase
{
    const char* assignment;
    ParameterTable::Index index;
    float value;
};

class RenderOptionsWord : public ::testing::TestWithParam<WordCase>
{};

TEST_P (RenderOptionsWord, TakesTheWordTheValueShows)
{
    const auto r = parse ({ "--set", GetParam().assignment, "in.wav", "out.wav" });
    ASSERT_TRUE (r.ok()) << r.error;
    // One assignment must give exactly one setting, and the ASSERT guards the indexing that
    // follows.
    ASSERT_EQ (r.options.settings.size(), 1u);
    EXPECT_EQ (r.options.settings[0].parameterIndex, (int) GetParam().index);
    EXPECT_EQ (r.options.settings[0].value, GetParam().value);
}

// A word stands for a step on its parameter's scale, so the number inside a distance is not its
// value: 1 foot is step 3 and 4 foot is step 5. Case is ignored, as in Cone Far and off, and an
// underscore can replace a space, which spares quoting in a shell. A switch still takes a plain
// number.
INSTANTIATE_TEST_SUITE_P (Words, RenderOptionsWord, ::testing::Values (
    WordCase { "mic1_position=cap", ParameterTable::mic1_position, 0.0f },
    WordCase { "mic2_position=cone_near", ParameterTable::mic2_position, 2.0f },
    WordCase { "mic2_position=Cone Far", ParameterTable::mic2_position, 3.0f },
    WordCase { "mic1_distance=grill", ParameterTable::mic1_distance, 0.0f },
    WordCase { "mic2_distance=1 foot", ParameterTable::mic2_distance, 3.0f },
    WordCase { "mic1_distance=4_foot", ParameterTable::mic1_distance, 5.0f },
    WordCase { "eco_mode=On", ParameterTable::eco_mode, 1.0f },
    WordCase { "room_is_activated=off", ParameterTable::room_is_activated, 0.0f },
    WordCase { "ts1_is_selected=1", ParameterTable::ts1_is_selected, 1.0f }),
    [] (const auto& testCase)
    {
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced: mic2_distance=1 foot becomes mic2_distance_1_foot. The cast below is needed
        // because isalnum is undefined for a negative char.
        auto name = std::string (testCase.param.assignment);
        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';
        return name;
    });
TEST (RenderOptions, TakesEveryWordTheHostsShowForEverySwitchAndSteppedParameter)
{
    // What a host shows is what the user types back: each value's text, read again, is that value.
    Dovedez_HalvornAudioProcessor processor;
    // The same index is used for the table and for the processor's parameter list, so this loop
    // relies on both having the same order.
    for (int index = 0; index < ParameterTable::numParameters; ++index)
    {
        const auto& entry = ParameterTable::entries[(size_t) index];
        // Continuous parameters are passed over, as they have no short list of values to walk
        // through.
        if (entry.kind != ParameterTable::Kind::toggle && entry.kind != ParameterTable::Kind::stepped)
            continue;

        // Both ends are included. Small whole numbers are exact as floats, so adding 1 reaches the
        // maximum precisely; for mic1_distance, 0 to 5, that makes six values.
        for (auto value = entry.minimum; value <= entry.maximum; value += 1.0f)
        {
            // JUCE's list holds base class pointers, while textForValue is called on
            // HostParameter. The cast gives null for any other type, and the ASSERT stops before
            // it is used.
            const auto* parameter = dynamic_cast<const HostParameter*> (processor.getParameters()[index]);
            ASSERT_NE (parameter, nullptr);
            const auto text = parameter->textForValue (value);
            const auto assignment = juce::String (entry.identifier) + "=" + text;
            // The assignment goes in as one word even when its text has a space, as 1 foot does,
            // because no shell splits it here.
            const auto r = parseRenderOptions (juce::StringArray { juce::String ("--set"), assignment, juce::String ("in.wav"), juce::String ("out.wav") });
            ASSERT_TRUE (r.ok()) << assignment << ": " << r.error;
            EXPECT_EQ (r.options.settings.at (0).value, value) << assignment;
        }
    }
}

TEST (RenderOptions, PresetIsFoundByItsNameOrTheTitleHostsShow)
{
    for (const auto& preset : FactoryPresets::all())
        for (const auto& given : { juce::String (preset.name), juce::String (preset.title), juce::String (preset.title).toLowerCase() })
        {
            const auto r = parseRenderOptions (juce::StringArray { juce::String ("--preset"), given, juce::String ("in.wav"), juce::String ("out.wav") });
            ASSERT_TRUE (r.ok()) << given << ": " << r.error;
            // Whichever spelling was typed, the option holds the preset's name, so later code has
            // one key to look up.
            EXPECT_EQ (r.options.presetName, juce::String (preset.name)) << given;
        }
    // A fixed example beside the loop, which would pass without checking anything if the list were
    // empty.
    EXPECT_EQ (parse ({ "--preset", "Open 87", "in.wav", "out.wav" }).options.presetName, juce::String ("open-87"));
}

TEST (RenderOptions, VersionIsThePackagesVersion)
{
    const auto r = parse ({ "--version" });
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_TRUE (r.options.showVersion);
    // The expected number comes from the build's own macro, so the test follows a change of
    // version. The text carries its own newline.
    EXPECT_EQ (renderVersion(), juce::String ("halvorn-render ") + HALVORN_PROJECT_VERSION + "\n");
}
