#include "cli/RenderOptions.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

namespace
{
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
    ASSERT_EQ (o.settings.size(), 3u);
    EXPECT_EQ (o.settings[0].parameterIndex, (int) ParameterTable::balance);
    EXPECT_EQ (o.settings[0].value, -0.5f);
    EXPECT_EQ (o.settings[1].parameterIndex, (int) ParameterTable::mic1_distance);
    EXPECT_EQ (o.settings[1].value, 3.0f);
    EXPECT_EQ (o.settings[2].value, 0.25f);
}

TEST (RenderOptions, WriteStateOrListParamsStandAlone)
{
    EXPECT_TRUE (parse ({ "--list-params" }).ok());
    const auto r = parse ({ "--set", "eco_mode=1", "--write-state", "x.state" });
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_FALSE (r.options.rendersAudio());
}

struct BadCommand
{
    const char* label;
    std::vector<const char*> words;
    const char* expectedText;
};

class RenderOptionsError : public ::testing::TestWithParam<BadCommand> {};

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
    BadCommand { "three_files", { "i.wav", "o.wav", "p.wav" }, "too many arguments" }),
    [] (const auto& testCase) { return std::string (testCase.param.label); });

TEST (RenderOptions, ResponseStandsAloneOrBesideARender)
{
    const auto alone = parse ({ "--response", "cab.png" });
    ASSERT_TRUE (alone.ok()) << alone.error;
    EXPECT_EQ (alone.options.responseFile->getFileName(), "cab.png");
    EXPECT_FALSE (alone.options.rendersAudio());

    const auto beside = parse ({ "in.wav", "--response", "cab.png", "out.wav" });
    ASSERT_TRUE (beside.ok()) << beside.error;
    EXPECT_TRUE (beside.options.rendersAudio());
    EXPECT_TRUE (beside.options.responseFile.has_value());
}
