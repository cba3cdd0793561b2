#include "core/file_ops.h"

#include "core/dir_ops.h"
#include "core/file_handle.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr int kMoveDeleteAttempts = 9;
constexpr size_t kCopyChunk = 8u << 20;

// A new file beside target: mode as a new file there would get, or the old file's own.
int create_beside(const std::string& target, ReplacingFile& out) {
    return out.create(target, {file_create_mode(target), true});
}

// Puts a finished file in place, keeping the codes of this layer: ERR_WRITE when it cannot be
// flushed, ERR_CREATE when it cannot take the target's name.
int put_in_place(ReplacingFile& out, bool replace) {
    if (out.commit(replace) == 0) return 0;
    return fail(get_last_error() == ERR_RENAME ? ERR_CREATE : ERR_WRITE);
}

// Copies the open source into a new file beside target and puts it in place. A move never
// replaces and keeps the source's permission bits, as a rename would.
int copy_descriptor(int source_fd, const struct stat& source_st, const std::string& target, bool move) {
    ReplacingFile out;
    const mode_t source_bits = source_st.st_mode & 0777;
    if (move ? out.create(target, {source_bits, false}) : create_beside(target, out)) return 1;
    // The umask may have narrowed the new file; nothing is in it yet, so widening is safe.
    if (move && fchmod(out.handle(), source_bits) != 0) return fail(ERR_CREATE);
    const size_t chunk = source_st.st_size > 0 && static_cast<uint64_t>(source_st.st_size) < kCopyChunk
                             ? static_cast<size_t>(source_st.st_size)
                             : kCopyChunk;
    char* buffer = static_cast<char*>(std::malloc(chunk));
    if (!buffer) return fail(ERR_MEMORY);
    int error = 0;
    for (;;) {
        ssize_t n = read(source_fd, buffer, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ERR_READ;
            break;
        }
        if (n == 0) break;
        if (file_write(out.handle(), buffer, static_cast<size_t>(n))) {
            error = ERR_WRITE;
            break;
        }
    }
    std::free(buffer);
    if (error) return fail(error);
    if (source_st.st_mtim.tv_sec != 0 || source_st.st_mtim.tv_nsec != 0) {
        struct timespec times[2] = {{0, UTIME_OMIT}, source_st.st_mtim};
        futimens(out.handle(), times);
    }
    return put_in_place(out, !move);
}

int open_source(const std::string& source, int& fd, struct stat& st) {
    if (file_open(fd, source, FILE_OPEN_READ)) return 1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        file_close(fd);
        return fail(ERR_OPEN);
    }
    return 0;
}

// A move between file systems: copy without replacing, then remove the source.
int move_across_volumes(const std::string& source, const std::string& target) {
    int fd;
    struct stat st;
    if (open_source(source, fd, st)) return fail(ERR_RENAME);
    int rc = copy_descriptor(fd, st, target, true);
    file_close(fd);
    if (rc) return fail(ERR_RENAME);
    if (unlink(source.c_str()) != 0) return fail(ERR_RENAME);
    return 0;
}

}  // namespace

int file_move(const std::string& source, const std::string& target) {
    if (path_check(source) || path_check(target)) return 1;
    for (int attempt = 0; attempt < kMoveDeleteAttempts; ++attempt) {
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno == EXDEV) return move_across_volumes(source, target);
        if (errno == EINVAL || errno == ENOSYS) {
            // The file system cannot rename without replacing: a hard link fails on an
            // existing target just the same.
            if (link(source.c_str(), target.c_str()) == 0) {
                if (unlink(source.c_str()) == 0) return 0;
                unlink(target.c_str());
            }
        }
    }
    return fail(ERR_RENAME);
}

int file_delete(const std::string& path) {
    if (path_check(path)) return fail(ERR_DELETE);
    for (int attempt = 0; attempt < kMoveDeleteAttempts; ++attempt) {
        if (unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    }
    return fail(ERR_DELETE);
}

int file_copy(const std::string& source, const std::string& target) {
    if (path_check(source) || path_check(target)) return 1;
    int fd;
    struct stat st;
    if (open_source(source, fd, st)) return 1;
    int rc = copy_descriptor(fd, st, target, false);
    file_close(fd);
    return rc;
}

int file_write_all(const std::string& path, const void* data, size_t length) {
    if (path_check(path)) return fail(ERR_CREATE);
    ReplacingFile out;
    if (create_beside(path, out)) return 1;
    if (length && file_write(out.handle(), data, length)) return fail(ERR_WRITE);
    return put_in_place(out, true);
}

int file_write_all(const std::string& path, std::string_view data) {
    return file_write_all(path, data.data(), data.size());
}

int file_read_all(const std::string& path, std::string& out, uint64_t maximum) {
    out.clear();
    if (path.empty()) return fail(ERR_BAD_PARAMETER);
    int fd;
    struct stat st;
    if (open_source(path, fd, st)) return 1;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (maximum && size > maximum) size = maximum;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        file_close(fd);
        return fail(ERR_MEMORY);
    }
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    const bool short_read = got < out.size();
    file_close(fd);
    if (short_read) {
        out.clear();
        return fail(ERR_READ);
    }
    return 0;
}
