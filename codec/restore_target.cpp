/*
 * Targets come either from a stored name under a folder, walked segment by segment through folder
 * descriptors, or from a plain path whose folders are created first; both hand the final folder's
 * descriptor and the last name to the replacing file. Stored names are normalised to '/' and
 * checked before any folder is touched. restart, commit and discard then act on that replacing
 * file, and commit sets the modification time first.
 */
#include "codec/restore_target.h"

#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

std::vector<std::string> split_segments(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Every part between slashes is kept, empty ones too: "a//b" gives "a", "", "b", and a
        // trailing slash gives an empty last part for the validity check to see.
        size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// Opens (creating when missing) a subfolder without following a symlink; -1 on failure.
int open_subfolder(int dir_fd, const std::string& segment) {
    // EEXIST is accepted whatever exists under that name; a file or a symlink in the way then
    // fails the openat, which neither follows a symlink nor opens a non-folder.
    if (::mkdirat(dir_fd, segment.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return ::openat(dir_fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Creates the missing folders of an absolute or relative path, like mkdir -p.
void create_folders(const std::string& folder) {
    // The search starts at 1 so a leading '/' gives no empty prefix: "/a/b" tries "/a" then
    // "/a/b", and "a/b" tries "a" then "a/b". mkdir errors are ignored; opening the folder
    // afterwards reports them.
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        std::string part = folder.substr(0, at);
        if (!part.empty()) ::mkdir(part.c_str(), 0700);
        if (at == std::string::npos) return;
    }
}

// Decompressed files are private to the user, whatever they replace.
constexpr ReplaceMode kPrivate{0600, false};

}  // namespace

std::string stored_name_normalised(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool stored_name_is_safe(const std::string& name) {
    const std::string normalised = stored_name_normalised(name);
    // Empty or absolute names are rejected before splitting; each remaining part must pass
    // path_component_is_valid.
    if (normalised.empty() || normalised[0] == '/') return false;
    for (const std::string& segment : split_segments(normalised)) {
        if (!path_component_is_valid(segment)) return false;
    }
    return true;
}

int RestoreTarget::open_in_folder(const std::string& folder, const std::string& name) {
    if (!stored_name_is_safe(name)) return fail(ERR_BAD_DATA);
    const std::string stored_name = stored_name_normalised(name);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(ERR_CREATE);
    std::vector<std::string> segments = split_segments(stored_name);
    // Each parent descriptor is closed as soon as its child is opened, so only one stays open; the
    // last segment is the file name, created by create_in in the deepest folder.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        int sub = open_subfolder(dir, segments[i]);
        ::close(dir);
        if (sub < 0) return fail(ERR_CREATE);
        dir = sub;
    }
    // A '/' is added only when the folder lacks one: "out" and "a/b" give "out/a/b".
    final_path_ = folder + (folder.ends_with('/') ? "" : "/") + stored_name;
    ReplaceMode mode = kPrivate;
    mode.private_base = in_private_temp_base(folder);
    return file_.create_in(dir, segments.back(), mode);
}

int RestoreTarget::open_path(const std::string& path) {
    size_t slash = path.rfind('/');
    // "x" gives folder ".", "/x" gives "/" and "a/b/x" gives "a/b"; a trailing slash leaves an
    // empty name, which is rejected below.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail(ERR_CREATE);
    create_folders(folder);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(ERR_CREATE);
    final_path_ = path;
    ReplaceMode mode = kPrivate;
    mode.private_base = in_private_temp_base(folder);
    return file_.create_in(dir, name, mode);
}

bool RestoreTarget::final_exists() const {
    return file_.target_exists();
}

int RestoreTarget::restart() {
    // Truncation alone does not move the write position, so the seek back to 0 keeps new writes
    // from leaving a hole of zeros before them.
    if (handle() < 0 || ::ftruncate(handle(), 0) != 0 || file_seek(handle(), 0, FILE_SEEK_BEGIN) != 0)
        return fail(ERR_CREATE);
    return 0;
}

int RestoreTarget::commit(Timestamp mtime) {
    if (handle() < 0) return fail(ERR_WRITE);
    if (mtime != 0) {
        long long seconds = 0;
        long nanoseconds = 0;
        timestamp_to_timespec(mtime, seconds, nanoseconds);
        // UTIME_OMIT keeps the access time while the second entry sets the modification time; this
        // is done on the descriptor before commit closes it.
        timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
        if (::futimens(handle(), times) != 0) return fail(ERR_MODIFY);
    }
    if (file_.commit() == 0) return 0;
    // A full disk reported by the replacing file becomes the general write code here; other codes
    // pass through.
    return fail(get_last_error() == ERR_NO_SPACE_ON_DISK ? ERR_WRITE : get_last_error());
}
