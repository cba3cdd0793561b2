// cofferette-tool time parse / time format, run as a user would run them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

struct ToolRun {
    int exit_code;
    std::string out;
};

// The arguments are fixed test texts, quoted for the shell.
ToolRun run_tool(const std::string& args) {
    std::string command = std::string(COFFERETTE_TOOL_PATH) + " " + args + " 2>/dev/null";
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(TimeCommands, ParseAndFormat) {
    ToolRun parsed = run_tool("time parse '2024-01-05T10:20:30Z'");
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_EQ(parsed.out, "133489236300000000 2024-01-05T10:20:30Z\n");

    ToolRun clamped = run_tool("time parse '2007-02-31'");
    EXPECT_EQ(clamped.out.substr(clamped.out.find(' ')), " 2007-02-28T00:00:00Z\n");

    ToolRun formatted = run_tool("time format 133489236301230000");
    EXPECT_EQ(formatted.exit_code, 0);
    EXPECT_EQ(formatted.out, "2024-01-05T10:20:30Z\n");

    ToolRun now = run_tool("time format");
    EXPECT_EQ(now.exit_code, 0);
    EXPECT_EQ(now.out.size(), 21u) << now.out;
}

TEST(TimeCommands, BadArgumentsAreRefused) {
    for (const char* args : {"time parse", "time format 12x", "time format -5",
                             "time format 99999999999999999999", "time format 1 2"})
        EXPECT_EQ(run_tool(args).exit_code, 2) << args;
}

}  // namespace
