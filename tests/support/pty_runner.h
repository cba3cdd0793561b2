// Runs a program on a pseudo-terminal of its own, as a person at a terminal runs it: its
// standard input, output and error are the terminal, so it prompts, hides what is typed
// and draws progress lines as it would for a person. Keys are typed once the output shows
// what they answer.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Typed once `after` has appeared in the output (after where the previous key was typed);
// "\x03" is Ctrl-C.
struct TypedKeys {
    std::string after;
    std::string keys;
};

struct PtyRun {
    int exit_code = -1;  // -1 when it did not exit by itself (killed, or timed out)
    bool timed_out = false;
    std::string output;  // everything the terminal showed, "\r\n" as the terminal sends it
};

PtyRun run_on_pty(const std::vector<std::string>& argv, const std::vector<TypedKeys>& typed,
                  int timeout_seconds = 120);

}  // namespace testsupport
