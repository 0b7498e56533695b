/*
 * Checks, case by case, how a raw command line becomes the path of a state file.
 */
#include "standalone/StateFileArgument.h"

#include <gtest/gtest.h>

struct CommandLineCase
{
    const char* name;
    const char* commandLine;
    const char* path;
};

// GoogleTest finds this overload by argument type and shows the command line in its messages
// instead of the raw bytes.
void PrintTo (const CommandLineCase& c, std::ostream* os) { *os << c.commandLine; }

class StateFileArgument : public ::testing::TestWithParam<CommandLineCase>
{};

TEST_P (StateFileArgument, OneQuotedStringIsUnquotedAnythingElseIsTakenWhole)
{
    EXPECT_EQ (stateFilePathFromCommandLine (GetParam().commandLine), juce::String (GetParam().path));
}

// "twoQuotedArguments" begins and ends with a quote yet stays whole, so checking the two ends is
// not enough; in "loneQuote" one character is both ends. The names become test name suffixes, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (CommandLines, StateFileArgument,
    ::testing::Values (CommandLineCase { "empty", "", "" },
                       CommandLineCase { "plainPath", "/home/me/amp.state", "/home/me/amp.state" },
                       CommandLineCase { "quotedPathWithSpace", "\"/home/me/my amp.state\"", "/home/me/my amp.state" },
                       CommandLineCase { "pathAndArgument", "/home/me/amp.state -v", "/home/me/amp.state -v" },
                       CommandLineCase { "twoQuotedArguments", "\"/a b\" \"/c d\"", "\"/a b\" \"/c d\"" },
                       CommandLineCase { "quotedThenPlain", "\"/a b\" x", "\"/a b\" x" },
                       CommandLineCase { "loneQuote", "\"", "\"" },
                       CommandLineCase { "singleQuotes", "'/a b'", "'/a b'" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
