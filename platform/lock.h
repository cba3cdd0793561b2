// Lock files that keep a second process out: the file is opened without following a link,
// locked with flock, and checked to be still the file at that path after locking (another
// process may have removed it between our open and our lock).
#pragma once

#include <string>

// One attempt: 0 and the open descriptor when the lock is ours, 1 when not (no last error).
[[nodiscard]] int lock_file_try(const std::string& lock_path, int& fd);
// Removes the lock file (if it is still ours) while holding the lock, then closes it.
void lock_file_drop(const std::string& lock_path, int fd);
