// Runs command lines of the tests' own making (fixed test paths and texts, quoted for the
// shell) and captures what they print.
#pragma once

#include <string>

namespace testsupport {

struct CommandRun {
    int exit_code;       // -1 when the command could not run or did not exit
    std::string output;  // standard output, bytes as printed
};

CommandRun run_command(const std::string& command);

// Runs cofferette-tool with arguments; its error output joins the output when with_errors,
// else it is dropped.
CommandRun run_tool(const std::string& arguments, bool with_errors = true);

}  // namespace testsupport
