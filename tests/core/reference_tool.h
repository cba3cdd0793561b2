// Runs a reference command line of the test's own making (no outside text) and returns
// its standard output.
#pragma once

#include <cstdio>
#include <string>

inline std::string run_reference(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}
