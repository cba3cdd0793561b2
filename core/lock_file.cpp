/*
 * Keeps one list of held locks for the whole process, keyed by exact path. A first acquire takes
 * '<path>.(lock)' through lock_file_try, retrying, and records the descriptor with a count of 1.
 * Later acquires of the same path only raise the count, and each release lowers it; the last
 * release drops the file.
 */
#include "core/lock_file.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "platform/lock.h"

#include <time.h>
#include <cerrno>
#include <vector>

namespace {

// There is a pause before every attempt but the first, so twelve attempts wait through eleven
// pauses, about 1.1 s.
constexpr int kLockAttempts = 12;
constexpr long kLockPauseMs = 100;

struct LockRecord {
    std::string path;
    int fd;
    unsigned count;
};

std::vector<LockRecord>& locks() {
    static std::vector<LockRecord> records;
    return records;
}

LockRecord* find_lock(const std::string& path) {
    // Linux names are case-sensitive, so paths are compared exactly.
    for (LockRecord& r : locks())
        if (r.path == path) return &r;
    return nullptr;
}

void pause_ms(long ms) {
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
    };
    // nanosleep leaves the unslept time in ts, so after a signal only the rest of the pause is
    // slept.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

int lock_acquire(const std::string& path) {
    if (path_check(path)) return fail(ERR_LOCK);
    if (LockRecord* held = find_lock(path)) {
        ++held->count;
        return 0;
    }
    const std::string lock_path = path + ".(lock)";
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (attempt) pause_ms(kLockPauseMs);
        int fd;
        if (lock_file_try(lock_path, fd) == 0) {
            locks().push_back(LockRecord{path, fd, 1});
            return 0;
        }
    }
    return fail(ERR_LOCK);
}

int lock_release(const std::string& path) {
    auto& records = locks();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->path != path) continue;
        // With two acquires and one release the count is 1 and the file stays; only the release
        // that brings the count to 0 drops the file and the record.
        if (--it->count == 0) {
            lock_file_drop(path + ".(lock)", it->fd);
            records.erase(it);
        }
        return 0;
    }
    return fail(ERR_UNLOCK);
}
