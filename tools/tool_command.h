// Subcommands of cofferette-tool. Each tools/*.cpp registers its own with a static
// ToolCommand, so adding a command never touches the dispatcher.
#pragma once

#include <string>
#include <vector>

namespace tool {

// Runs one subcommand; args are what follows the two command words. Returns the exit code.
using Handler = int (*)(const std::vector<std::string>& args);

struct ToolCommand {
    ToolCommand(const char* group, const char* name, const char* usage, Handler handler);
};

}  // namespace tool
