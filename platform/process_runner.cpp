/*
 * Starts programs with posix_spawnp and follows them by pid. process_poll checks a child without
 * blocking. process_detach adds a pid to a process-wide list, and each call to
 * process_reap_detached drops the entries that have ended, so children that end later are reaped
 * by a later call.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace {

std::vector<pid_t>& detached() {
    static std::vector<pid_t> pids;
    return pids;
}

}  // namespace

int process_start(const std::vector<std::string>& argv, int& pid) {
    pid = -1;
    if (argv.empty() || argv[0].empty()) return 1;
    std::vector<char*> args;
    // The spawn call takes char*; the pointers stay valid because argv outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The program gets none of our open files (lock files, documents, the interface's own).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and every signal at its default action, so our own
    // masks and ignored signals do not carry over.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child;
    int rc = posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 1;
    pid = child;
    return 0;
}

int process_poll(int pid, int& exit_code) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // Example: a child ended by SIGTERM (15) reports 143.
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    return 1;
}

void process_detach(int pid) {
    detached().push_back(pid);
}

void process_reap_detached() {
    auto& pids = detached();
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t p) {
                                  int code;
                                  // A pid leaves the list when polling returns 1 (ended) or -1
                                  // (cannot be waited for); running children stay.
                                  return process_poll(p, code) != 0;
                              }),
               pids.end());
}
