// cofferette-tool: codec and engine operations on the command line, for tests,
// benchmarks and diagnosis.
#include "tools/tool_command.h"

#include "core/program_version.h"
#include "core/temp_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace tool {
namespace {

struct Entry {
    const char* group;
    const char* name;
    const char* usage;
    Handler handler;
};

std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

void print_usage() {
    std::fprintf(stderr, "usage: cofferette-tool GROUP COMMAND [ARGS...]\n       cofferette-tool --version\n");
    for (const Entry& e : registry())
        std::fprintf(stderr, "  cofferette-tool %s %s %s\n", e.group, e.name, e.usage);
}

}  // namespace

ToolCommand::ToolCommand(const char* group, const char* name, const char* usage, Handler handler) {
    registry().push_back(Entry{group, name, usage, handler});
}

}  // namespace tool

int main(int argc, char** argv) {
    using namespace tool;
    // Temporary files of earlier runs that were killed hold plain content: they go first.
    temp_remove_stale();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("cofferette-tool (Cofferette) %s\n", PROGRAM_VERSION);
        return 0;
    }
    if (argc < 3) {
        print_usage();
        return 2;
    }
    for (const Entry& e : registry()) {
        if (std::strcmp(e.group, argv[1]) == 0 && std::strcmp(e.name, argv[2]) == 0)
            return e.handler(std::vector<std::string>(argv + 3, argv + argc));
    }
    // A group registered with an empty command name takes every word after the group.
    for (const Entry& e : registry()) {
        if (std::strcmp(e.group, argv[1]) == 0 && e.name[0] == '\0')
            return e.handler(std::vector<std::string>(argv + 2, argv + argc));
    }
    print_usage();
    return 2;
}
