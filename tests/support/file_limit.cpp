/*
 * Forks a child that sets both the soft and hard RLIMIT_FSIZE to limit, runs body there and sends
 * one int back through a pipe. The parent reads that int, reaps the child and returns it only when
 * the child exited with status 0, so the limit never applies to the test process.
 */
#include "tests/support/file_limit.h"

#include "core/last_error.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace testsupport {

int last_error_with_file_limit(long limit, const std::function<int()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child, so body sees the failed or short write.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {
            static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
        };
        int code = -1;
        // code stays -1 when the limit cannot be set, and body is then not run.
        if (::setrlimit(RLIMIT_FSIZE, &small) == 0) code = body() ? get_last_error() : 0;
        const bool sent = ::write(pipe_fds[1], &code, sizeof code) == static_cast<ssize_t>(sizeof code);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    int code = -1;
    if (::read(pipe_fds[0], &code, sizeof code) != static_cast<ssize_t>(sizeof code)) code = -1;
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? code : -1;
}

}  // namespace testsupport
