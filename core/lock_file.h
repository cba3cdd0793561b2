// Lock files '<path>.(lock)': one per locked path, shared inside the process by a count,
// exclusive between processes. A lock file left by a process that ended is taken over.
#pragma once

#include <string>

// Up to 12 attempts 100 ms apart; ERR_LOCK when another process keeps the lock.
[[nodiscard]] int lock_acquire(const std::string& path);
// The last release removes the lock file; a path this process has not locked: ERR_UNLOCK.
[[nodiscard]] int lock_release(const std::string& path);
