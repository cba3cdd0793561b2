// Runs a reference command line of the test's own making (no outside text) and returns
// its standard output.
#pragma once

#include "tests/support/command_runner.h"

#include <string>

inline std::string run_reference(const std::string& command) {
    return testsupport::run_command(command).output;
}
