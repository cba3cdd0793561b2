/*
 * Wraps POSIX descriptors for the file layer: opening and creating with short retries, reads and
 * writes that loop over partial transfers and EINTR, positioned I/O, copying, seeking and stat
 * queries. A handle is a plain descriptor and is INVALID_FILE_HANDLE when closed; file_close
 * resets it, so a second close does nothing. Errors are returned through fail with an ERR_ code.
 */
#include "core/file_handle.h"

#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int kOpenAttempts = 8;
constexpr int kTransferFailures = 8;

void pause_ms(long ms) {
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
    };
    // nanosleep leaves the remaining time in ts after a signal, so the loop sleeps out the whole
    // pause; 10 ms is {0, 10000000}.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

unsigned file_create_mode(const std::string& path) {
    return path_in_temp_base(path) ? 0600 : 0666;
}

int file_open(FileHandle& handle, const std::string& path, int mode) {
    uint64_t size = 0;
    return file_open_sized(handle, path, mode, size);
}

int file_open_sized(FileHandle& handle, const std::string& path, int mode, uint64_t& size) {
    // Outputs are reset first, so any failure leaves an invalid handle and size 0.
    handle = INVALID_FILE_HANDLE;
    size = 0;
    if (path_check(path)) return fail(ERR_OPEN);
    // Non-blocking, so a pipe in place of a file cannot keep the open waiting for a writer.
    const int flags = (mode == FILE_OPEN_READ ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    // Every failed open is retried, a missing file included, so ERR_OPEN comes only after about 80
    // ms of pauses.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = open(path.c_str(), flags);
        if (fd >= 0) {
            struct stat st;
            // Folders, pipes, sockets and devices are not files. A regular file ignores
            // O_NONBLOCK, so the flag can stay.
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                close(fd);
                return fail(ERR_OPEN);
            }
            handle = fd;
            size = static_cast<uint64_t>(st.st_size);
            return 0;
        }
        pause_ms(10);
    }
    return fail(ERR_OPEN);
}

int file_create(FileHandle& handle, const std::string& path) {
    handle = INVALID_FILE_HANDLE;
    if (path_check(path)) return fail(ERR_CREATE);
    // Folders are made only when the file's own is missing (usually it is there).
    const size_t slash = path.rfind('/');
    struct stat folder_st;
    // slash > 0 leaves out a file directly under "/", whose folder exists.
    if (slash != std::string::npos && slash > 0 && stat(path.substr(0, slash).c_str(), &folder_st) != 0)
        dir_create_parents(path);
    const mode_t mode = file_create_mode(path);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        struct stat st;
        // unlink removes a link itself, not its target. A folder is left in place, and the
        // exclusive open then fails until the attempts run out.
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
        // O_EXCL with O_NOFOLLOW fails if anything reappeared at the path after the unlink; the
        // next attempt removes it again.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            handle = fd;
            return 0;
        }
        pause_ms(10);
    }
    return fail(ERR_CREATE);
}

int file_write(FileHandle handle, const void* data, size_t length) {
    const auto* p = static_cast<const char*>(data);
    int failures = 0;
    while (length > 0) {
        ssize_t n = write(handle, p, length);
        if (n > 0) {
            p += n, length -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes or an error other than EINTR counts here. Progress does not reset the
        // count, so 8 such calls in total end the write.
        if (++failures >= kTransferFailures) return fail(ERR_WRITE);
    }
    return 0;
}

int file_write_str(FileHandle handle, const char* text) {
    return text ? file_write(handle, text, std::strlen(text)) : 0;
}

int file_read(FileHandle handle, void* buffer, size_t length) {
    // Read straight away: the end of the file shows as a read of nothing, and only then is
    // the position put back, so a whole read costs one call and not three.
    auto* p = static_cast<char*>(buffer);
    size_t got = 0;
    int failures = 0;
    while (got < length) {
        const ssize_t n = read(handle, p + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            // At the end of the file the position goes back by what was read. For example, asking
            // 100 bytes with 60 left reads 60, seeks back 60 and fails, though the buffer's first
            // 60 bytes were overwritten.
            if (lseek(handle, -static_cast<off_t>(got), SEEK_CUR) < 0) return fail(ERR_SEEK);
            return fail(ERR_READ);
        }
        if (++failures >= kTransferFailures) return fail(ERR_READ);
    }
    return 0;
}

int file_write_at(FileHandle handle, const void* data, size_t length, uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    int failures = 0;
    while (length > 0) {
        // Positioned writes leave the descriptor's position alone, while offset advances with each
        // partial write.
        const ssize_t n = pwrite(handle, p, length, static_cast<off_t>(offset));
        if (n > 0) {
            p += n, length -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (++failures >= kTransferFailures) return fail(ERR_WRITE);
    }
    return 0;
}

int file_read_at(FileHandle handle, void* buffer, size_t length, uint64_t offset, size_t& got) {
    got = 0;
    auto* p = static_cast<char*>(buffer);
    int failures = 0;
    while (got < length) {
        const ssize_t n = pread(handle, p + got, length - got, static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        // A short count is success; got tells the caller how much arrived.
        if (n == 0) break;  // the end of the file
        if (errno == EINTR) continue;
        if (++failures >= kTransferFailures) return fail(ERR_READ);
    }
    return 0;
}

int file_copy(FileHandle from, FileHandle to, uint64_t length) {
    while (length > 0) {
        // At most 1 GiB goes per call; null offsets make the kernel use and advance both
        // descriptors' positions.
        const size_t step = static_cast<size_t>(std::min<uint64_t>(length, 1u << 30));
        ssize_t n = copy_file_range(from, nullptr, to, nullptr, step, 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors mean the kernel cannot copy between these files. What was copied stays
        // counted, and the rest goes through the buffer below.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (n == 0) return fail(ERR_READ);
        if (n < 0) return fail(ERR_WRITE);
        length -= static_cast<uint64_t>(n);
    }
    // Files the kernel cannot copy between: through a buffer.
    constexpr size_t kBuffer = 1 << 20;
    // The 1 MiB buffer is allocated only when bytes remain for it.
    std::unique_ptr<char[]> buffer(length > 0 ? new char[kBuffer] : nullptr);
    while (length > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(length, kBuffer));
        if (file_read(from, buffer.get(), step) || file_write(to, buffer.get(), step)) return 1;
        length -= step;
    }
    return 0;
}

int file_seek(FileHandle handle, int64_t distance, int origin) {
    const int whence =
        origin == FILE_SEEK_CURRENT ? SEEK_CUR : (origin == FILE_SEEK_END ? SEEK_END : SEEK_SET);
    if (lseek(handle, static_cast<off_t>(distance), whence) < 0) return fail(ERR_SEEK);
    return 0;
}

int file_tell(FileHandle handle, uint64_t& position) {
    off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0) return fail(ERR_SEEK);
    position = static_cast<uint64_t>(at);
    return 0;
}

int file_handle_size(FileHandle handle, uint64_t& size) {
    struct stat st;
    if (fstat(handle, &st) != 0) return fail(ERR_GET);
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int file_handle_mtime(FileHandle handle, uint64_t& mtime) {
    struct stat st;
    if (handle == INVALID_FILE_HANDLE || fstat(handle, &st) != 0) {
        mtime = 0;
        return fail(ERR_BAD_PARAMETER);
    }
    // The time comes as 100 ns ticks since 1601, as timestamp_from_timespec makes them.
    mtime = timestamp_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return 0;
}

void file_close(FileHandle& handle) {
    if (handle != INVALID_FILE_HANDLE) close(handle);
    handle = INVALID_FILE_HANDLE;
}
