/*
 * Answers --version and --help (or -h) by printing to the given stream before the program starts;
 * every other command line yields -1 so that start-up goes on.
 */
#include "ui/shell/command_line.h"

#include "core/program_version.h"

#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: cofferette [--help | --version]\n"
    "\n"
    "Cofferette is a vault for your documents: packs compressed, encrypted and mirrored in\n"
    "containers on your disks. Started without options it opens its window; the first\n"
    "start sets up the store.\n"
    "\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the program's version and exit\n"
    "\n"
    "The vault for scripts and the shell is \"cofferette-tool vault\" (see\n"
    "\"cofferette-tool vault --help\").\n";

}  // namespace

int answer_command_line(int argc, const char* const* argv, std::FILE* out) {
    // Answered before Qt starts, so it needs no display.
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fprintf(out, "Cofferette %s\n", PROGRAM_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, out);
        return 0;
    }
    // An unknown single option, Qt's own among them, is left to the program.
    return -1;
}
