// Starting a program: posix_spawnp with an argument vector, never a shell. Standard input
// comes from /dev/null; output goes where ours goes.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (searched in PATH); 0 and the child's pid, or 1 when it cannot start.
[[nodiscard]] int process_start(const std::vector<std::string>& argv, int& pid);
// Checks a started child without blocking: 0 while it runs, 1 when it has ended (exit
// code in exit_code; 128 + signal number when a signal ended it), -1 when it cannot be
// waited for.
[[nodiscard]] int process_poll(int pid, int& exit_code);
// Reaps children started without waiting that have ended since (no zombies are kept).
void process_reap_detached();
void process_detach(int pid);
