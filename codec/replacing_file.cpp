/*
 * Writes go to a uniquely named file beside the target, made by create, and commit makes them
 * durable before renaming that file over the target; discard, also run by the destructor, closes
 * and unlinks whatever is unfinished. Calls come in the order create, writes, then commit or
 * discard, and create discards any earlier unfinished file first.
 */
#include "codec/replacing_file.h"

#include "core/last_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Reads the errno of the failed system call: a full disk gets its own code, anything else the
// general write code.
int write_error() { return fail(errno == ENOSPC ? ERR_NO_SPACE_ON_DISK : ERR_WRITE); }

void sync_folder_of(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // An empty parent, as for a bare file name, means the current folder; a folder that cannot be
    // opened is skipped, since the rename has already happened, and the fsync on the folder is
    // what makes the rename itself durable.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

ReplacingFile::~ReplacingFile() { discard(); }

int ReplacingFile::create(const std::string& target) {
    discard();
    target_ = target;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);  // a failure shows below
    temp_path_ = target + ".~XXXXXX";
    // mkostemp replaces the six X's in place, so temp_path_ ends up holding the real name, and
    // creates the file exclusively; being in the target's own folder keeps the later rename on one
    // file system.
    fd_ = ::mkostemp(temp_path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temp_path_.clear();
        return fail(ERR_CREATE);
    }
    return 0;
}

int ReplacingFile::write(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd_, p, length);
        if (n < 0) {
            // A signal before any byte was written just retries; short writes advance p and loop
            // until every byte is written.
            if (errno == EINTR) continue;
            return write_error();
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int ReplacingFile::write_at(const void* data, size_t length, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // pwrite leaves the descriptor's position alone, so write and write_at can be mixed on one
        // file.
        const ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return write_error();
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int ReplacingFile::commit() {
    if (fd_ < 0) return fail(ERR_WRITE);
    // Both steps run even when fsync fails, so the descriptor is always closed; fd_ is cleared
    // first so the discard below only unlinks the file.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        const int code = write_error();
        discard();
        return code;
    }
    if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
        discard();
        return fail(ERR_RENAME);
    }
    // Cleared so a later discard, including the destructor's, unlinks nothing under the old
    // temporary name.
    temp_path_.clear();
    sync_folder_of(target_);
    return 0;
}

void ReplacingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}
