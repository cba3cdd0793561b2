/*
 * Describes files: converts POSIX times to 100 ns ticks from 1601 and back, and turns stat mode
 * bits and names into attribute flags. It also answers queries on existence, size, times,
 * attributes, mount points and disk space. file_stat first tries one statx call for everything,
 * then falls back to stat or lstat with a separate birth-time lookup.
 */
#include "core/file_info.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/time_value.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr long long kEpochDifference = UNIX_EPOCH_SECONDS * static_cast<long long>(TICKS_PER_SECOND);

uint64_t created_time(const std::string& path, const struct stat& st) {
    struct statx sx;
    // statx can succeed without a birth time when the file system keeps none; the mask tells
    // which.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return timestamp_from_timespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    // Without a birth time the last status change is the nearest there is.
    return timestamp_from_timespec(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

// stat, or lstat for a dangling link, so every entry that exists can be described.
bool stat_entry(const std::string& path, struct stat& st) {
    // stat follows a link; when its target is missing, lstat describes the link itself.
    return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

}  // namespace

uint64_t timestamp_from_timespec(long long seconds, long nanoseconds) {
    // Some file systems keep 64-bit seconds; times beyond what a timestamp can hold
    // saturate instead of wrapping.
    constexpr long long kTicks = 10000000LL;
    constexpr long long kMinSeconds = -kEpochDifference / kTicks;
    // Seconds before 1601 give 0; the upper bound keeps the sum below INT64_MAX, with a second to
    // spare for the nanoseconds' ticks.
    constexpr long long kMaxSeconds = (INT64_MAX - kEpochDifference) / kTicks - 1;
    if (seconds < kMinSeconds) return 0;
    if (seconds > kMaxSeconds) return static_cast<uint64_t>(INT64_MAX);
    // For example, 1 second and 500 ns after 1970 give 10000005 ticks plus the 1970 offset.
    long long value = seconds * kTicks + nanoseconds / 100 + kEpochDifference;
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

void timestamp_to_timespec(uint64_t timestamp, long long& seconds, long& nanoseconds) {
    // Stored timestamps may be any 64-bit value; the arithmetic stays unsigned above 1970.
    if (timestamp >= static_cast<uint64_t>(kEpochDifference)) {
        const uint64_t since_1970 = timestamp - static_cast<uint64_t>(kEpochDifference);
        seconds = static_cast<long long>(since_1970 / 10000000ULL);
        nanoseconds = static_cast<long>(since_1970 % 10000000ULL * 100);
        return;
    }
    long long since_1970 = static_cast<long long>(timestamp) - kEpochDifference;
    seconds = since_1970 / 10000000LL;
    long long rest = since_1970 % 10000000LL;
    // Division truncates toward zero, so a negative remainder borrows a second: 1 tick before 1970
    // gives since_1970 -1, seconds -1 and 999999900 ns.
    if (rest < 0) rest += 10000000LL, --seconds;
    nanoseconds = static_cast<long>(rest * 100);
}

void file_stat_fill(const struct stat& st, const std::string& name, FileStat& out) {
    out.attributes = 0;
    // Everything that is not a folder, links and devices included, carries the archive flag.
    if (S_ISDIR(st.st_mode))
        out.attributes |= FILE_ATTR_FOLDER;
    else
        out.attributes |= FILE_ATTR_ARCHIVE;
    // Read-only follows the owner's write bit only; the group and other bits are ignored.
    if (!(st.st_mode & S_IWUSR)) out.attributes |= FILE_ATTR_READONLY;
    if (!name.empty() && name[0] == '.') out.attributes |= FILE_ATTR_HIDDEN;
    out.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    out.accessed = timestamp_from_timespec(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    out.modified = timestamp_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // The modification time is only a default; file_stat replaces it with the birth or
    // status-change time.
    out.created = out.modified;
    out.name = name;
}

bool path_exists(const std::string& path) {
    struct stat st;
    // lstat is used, so a dangling link exists here; dir_exists follows links, so a link to a
    // folder counts as a folder.
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool dir_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

struct timespec timespec_of(const struct statx_timestamp& t) {
    struct timespec ts {};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

// What stat and the birth time give, in one call (an entry is described for every file of a
// pack). false where the call is refused or the entry is a dangling link: the caller then
// asks stat and lstat.
bool statx_entry(const std::string& path, FileStat& out) {
    constexpr unsigned needed =
        STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME;
    struct statx sx;
    // Flags 0 follow links, so a dangling link fails here and takes the stat/lstat path.
    if (statx(AT_FDCWD, path.c_str(), 0, needed | STATX_BTIME, &sx) != 0 || (sx.stx_mask & needed) != needed)
        return false;
    // st is zeroed first; file_stat_fill reads only the mode, size, access and modification times
    // copied below.
    struct stat st {};
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_atim = timespec_of(sx.stx_atime);
    st.st_mtim = timespec_of(sx.stx_mtime);
    file_stat_fill(st, path_file_name(path), out);
    // Without a birth time the status-change time is used, as in created_time.
    const struct statx_timestamp& created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    out.created = timestamp_from_timespec(created.tv_sec, created.tv_nsec);
    return true;
}

}  // namespace

int file_stat(const std::string& path, FileStat& out) {
    if (path_check(path)) return 1;
    if (statx_entry(path, out)) return 0;
    struct stat st;
    if (!stat_entry(path, st)) return fail(ERR_NO_DATA);
    file_stat_fill(st, path_file_name(path), out);
    out.created = created_time(path, st);
    return 0;
}

int file_get_size(const std::string& path, uint64_t& size) {
    // The size alone: no creation time to look up.
    struct stat st;
    // No statx or birth time is needed for the size; a folder still reports 0 through
    // file_stat_fill.
    if (path_check(path) || !stat_entry(path, st)) return fail(ERR_NO_DATA);
    FileStat fs;
    file_stat_fill(st, path_file_name(path), fs);
    size = fs.size;
    return 0;
}

int file_get_mtime(const std::string& path, uint64_t& mtime) {
    FileStat st;
    if (path_check(path) || file_stat(path, st)) return fail(ERR_NO_DATA);
    mtime = st.modified;
    return 0;
}

int file_set_mtime(const std::string& path, uint64_t mtime) {
    if (path_check(path)) return fail(ERR_NO_DATA);
    long long seconds;
    long nanoseconds;
    timestamp_to_timespec(mtime, seconds, nanoseconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // keep the access time
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = nanoseconds;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(ERR_NO_DATA);
    return 0;
}

int file_get_attributes(const std::string& path, uint32_t& flags) {
    FileStat st;
    if (path_check(path) || file_stat(path, st)) return fail(ERR_NO_DATA);
    flags = st.attributes;
    return 0;
}

int file_set_attributes(const std::string& path, uint32_t flags) {
    struct stat st;
    if (path_check(path) || lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return fail(ERR_MODIFY);
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears all three write bits; clearing it restores only the owner's. So
    // 0664 becomes 0444, and 0444 becomes 0644.
    mode = (flags & FILE_ATTR_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (chmod(path.c_str(), mode) != 0) return fail(ERR_MODIFY);
    return 0;
}

std::string mount_point_of(const std::string& path) {
    // realpath resolves links and ".." first, so the walk climbs the real folder chain; on failure
    // path comes back unchanged.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string folder(real);
    std::free(real);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return path;
    const dev_t device = st.st_dev;
    while (folder != "/") {
        const size_t slash = folder.rfind('/');
        const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
        // The climb stops at the first parent on another device: with /home mounted separately,
        // "/home/u/x" yields "/home".
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
        folder = parent;
    }
    return folder;
}

int disk_space_mb(const std::string& path, uint64_t& total_mb, uint64_t& free_mb) {
    struct statvfs vfs;
    if (path.empty() || statvfs(path.c_str(), &vfs) != 0) return fail(1);
    const uint64_t mib = 1048576;
    total_mb = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize / mib;
    // f_bavail counts blocks open to unprivileged users. The products are 64-bit and floored:
    // 1000000 blocks of 4096 bytes give 3906 MiB.
    free_mb = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / mib;
    return 0;
}
