// cofferette-tool time parse / time format, run as a user would run them.
#include "tests/support/command_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ToolRun = testsupport::CommandRun;

// The arguments are fixed test texts, quoted for the shell.
ToolRun run_tool(const std::string& args) {
    // Passes the argument text on to the shared runner with the flag false, and returns its exit
    // code and output.
    return testsupport::run_tool(args, false);
}

TEST(TimeCommands, ParseAndFormat) {
    ToolRun parsed = run_tool("time parse '2024-01-05T10:20:30Z'");
    EXPECT_EQ(parsed.exit_code, 0);
    // The number before the space is the parsed timestamp, and the text after it is the same
    // moment formatted back.
    EXPECT_EQ(parsed.output, "133489236300000000 2024-01-05T10:20:30Z\n");

    ToolRun clamped = run_tool("time parse '2007-02-31'");
    // February 31 in a non-leap year is clamped to the 28th. Only the part from the first space is
    // compared, so the number is not checked.
    EXPECT_EQ(clamped.output.substr(clamped.output.find(' ')), " 2007-02-28T00:00:00Z\n");

    ToolRun formatted = run_tool("time format 133489236301230000");
    EXPECT_EQ(formatted.exit_code, 0);
    EXPECT_EQ(formatted.output, "2024-01-05T10:20:30Z\n");

    ToolRun now = run_tool("time format");
    EXPECT_EQ(now.exit_code, 0);
    // With no number the current time is formatted: 20 characters in the yyyy-mm-ddThh:ii:ssZ form
    // plus the line feed make 21.
    EXPECT_EQ(now.output.size(), 21u) << now.output;
}

TEST(TimeCommands, BadArgumentsAreRefused) {
    // Each of these exits with code 2: a missing text, non-digits, a minus sign, a number past 64
    // bits and an extra argument.
    for (const char* args : {"time parse", "time format 12x", "time format -5",
                             "time format 99999999999999999999", "time format 1 2"})
        EXPECT_EQ(run_tool(args).exit_code, 2) << args;
}

}  // namespace
