/*
 * Starts argv[0] on a new pseudo-terminal and loops until the terminal closes or the deadline
 * passes. On each pass it types every key string whose text has appeared, waits for output with
 * poll bounded by the time left, and appends what it reads. It then reaps the child and keeps the
 * exit code only when the child exited by itself before the deadline.
 */
#include "tests/support/pty_runner.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

namespace testsupport {

PtyRun run_on_pty(const std::vector<std::string>& argv, const std::vector<TypedKeys>& typed,
                  int timeout_seconds) {
    PtyRun run;
    std::vector<char*> args;
    // execv does not search PATH, so argv[0] has to be a path to the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    std::size_t next = 0;
    std::size_t seen_up_to = 0;  // keys answer what appears after the previous keys
    for (;;) {
        while (next < typed.size()) {
            // The search starts at seen_up_to, so a prompt shown twice answers two entries in
            // turn, and text before the previous match is never matched again.
            const std::size_t at = run.output.find(typed[next].after, seen_up_to);
            if (at == std::string::npos) break;
            seen_up_to = at + typed[next].after.size();
            const std::string& keys = typed[next].keys;
            // A short write stops typing for this pass; the same entry is tried again on the next
            // pass.
            if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
            ++next;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout loops back to the deadline check, which then ends the run.
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The loop ends when read returns 0 or fails; on Linux the master side reads EIO once
        // every slave descriptor is closed.
        if (got <= 0) break;  // EIO: the terminal's last user has gone
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    if (!run.timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

}  // namespace testsupport
