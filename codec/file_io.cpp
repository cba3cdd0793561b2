/*
 * Gives all-or-nothing reads, writes, seeks and copies on POSIX descriptors: each loop retries
 * calls interrupted by a signal and keeps going over partial transfers until the whole count is
 * done. copy_exact asks the kernel first, then finishes any remainder through read_exact and
 * write_exact, so both positions advance by count either way. The two timestamp functions convert
 * between timespec and ticks of 100 nanoseconds counted from 1601.
 */
#include "codec/file_io.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

bool read_exact(int fd, void* buffer, size_t count) {
    auto* p = static_cast<char*>(buffer);
    while (count > 0) {
        ssize_t n = ::read(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        // A zero return is end of file, which fails because fewer than count bytes arrived.
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool write_exact(int fd, const void* data, size_t count) {
    auto* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool copy_exact(int from, int to, uint64_t count) {
    while (count > 0) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(count, 1u << 30));
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, step, 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors mean the kernel cannot copy between these descriptors; count keeps what is
        // still owed, and the loop below copies that remainder from where the kernel stopped.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (n <= 0) return false;
        count -= static_cast<uint64_t>(n);
    }
    // Where the kernel cannot copy between these files: through a buffer.
    std::unique_ptr<char[]> buffer;
    constexpr size_t kBuffer = 1 << 20;
    // The megabyte buffer is allocated only when the fallback has work to do.
    if (count > 0) buffer.reset(new char[kBuffer]);
    while (count > 0) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(count, kBuffer));
        if (!read_exact(from, buffer.get(), step) || !write_exact(to, buffer.get(), step)) return false;
        count -= step;
    }
    return true;
}

bool seek_to(int fd, uint64_t offset) {
    // off_t is signed, so a larger offset would turn negative.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

Timestamp timestamp_from_timespec(const timespec& t) {
    int64_t seconds = static_cast<int64_t>(t.tv_sec) + kUnixEpochSeconds;
    // Times before 1601 clamp to zero.
    if (seconds < 0) return 0;
    // tv_sec 0 and tv_nsec 550 give 11644473600 * 10000000 + 5; the last two nanosecond digits are
    // dropped.
    return static_cast<Timestamp>(seconds) * kTicksPerSecond + static_cast<Timestamp>(t.tv_nsec / 100);
}

timespec timespec_from_timestamp(Timestamp t) {
    timespec out{};
    out.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / kTicksPerSecond) - kUnixEpochSeconds);
    out.tv_nsec = static_cast<long>(t % kTicksPerSecond) * 100;
    return out;
}
