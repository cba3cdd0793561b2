#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// What a fresh process (the handlers are installed once per process) finds after it raised
// the signal: 0 when the signal became the byte on a non-blocking, close-on-exec pipe and
// errno was kept; otherwise the number of the first check that failed. ignored_first: the
// process was started with the signal ignored, as nohup starts a program.
int raised_in_child(int number, bool ignored_first, int expected) {
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 100;
        return WEXITSTATUS(status);
    }
    alarm(10);
    if (ignored_first) signal(number, SIG_IGN);
    const int fd = termination_signal_fd();
    if (fd < 0) _exit(1);
    if ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0 || (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) _exit(2);
    errno = EDOM;
    raise(number);
    if (errno != EDOM) _exit(3);
    if (take_termination_signal() != expected) _exit(4);
    // Emptied: nothing is read twice.
    if (take_termination_signal() != 0) _exit(5);
    _exit(0);
}

}  // namespace

// SIGTERM (a logout, a shutdown) and SIGHUP (the session gone) reach the event loop through
// the pipe instead of ending the program mid-way; a signal the program was started with
// ignored (nohup) stays ignored, so it outlives the terminal as asked.
TEST(TerminationSignals, EndingSignalsBecomeBytesOnThePipeUnlessStartedIgnored) {
    const struct {
        int number;
        bool ignored_first;
        int expected;
    } cases[] = {
        {SIGTERM, false, SIGTERM},
        {SIGHUP, false, SIGHUP},
        {SIGHUP, true, 0},
        {SIGTERM, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raised_in_child(c.number, c.ignored_first, c.expected), 0)
            << strsignal(c.number) << (c.ignored_first ? ", ignored at the start" : "");
    }
}
