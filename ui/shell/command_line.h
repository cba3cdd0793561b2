// What the desktop program answers on its command line without starting: its version and
// its usage. Anything else (Qt's own options among them) starts the program.
#pragma once

#include <cstdio>

// Prints the answer to --version or --help (-h) on out and gives the exit code; -1 when
// the program is to start.
int answer_command_line(int argc, const char* const* argv, std::FILE* out);
