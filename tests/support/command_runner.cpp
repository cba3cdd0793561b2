/*
 * Runs a shell command through popen, keeping all it prints on standard output; run_tool puts the
 * tool's path in front and joins or drops its error output.
 */
#include "tests/support/command_runner.h"
#include "tests/support/test_paths.h"

#include <sys/wait.h>
#include <cstdio>

namespace testsupport {

CommandRun run_command(const std::string& command) {
    CommandRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    // -1 when pclose fails or the command did not exit normally, such as on a signal.
    run.exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

CommandRun run_tool(const std::string& arguments, bool with_errors) {
    return run_command(testsupport::tool_path() + " " + arguments + (with_errors ? " 2>&1" : " 2>/dev/null"));
}

}  // namespace testsupport
