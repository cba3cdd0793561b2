#include "core/replacing_file.h"

#include "core/dir_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "platform/temp_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {

int write_error(int error) {
    return fail(error == ENOSPC ? ERR_NO_SPACE_ON_DISK : ERR_WRITE);
}

}  // namespace

bool in_private_temp_base(const std::string& folder) {
    const std::string base = temp_base_path();
    if (base.empty() || base == "/" || folder.compare(0, base.size(), base) != 0) return false;
    if (folder.size() != base.size() && folder[base.size()] != '/') return false;
    // The names are compared, not the folders: a ".." below the base may lead out of it, to
    // files that must keep their flush and their rename.
    for (size_t at = base.size(); at < folder.size();) {
        const size_t start = at + 1;
        size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        if (folder.compare(start, end - start, "..") == 0) return false;
        at = end;
    }
    return true;
}

ReplacingFile::~ReplacingFile() {
    discard();
}

int ReplacingFile::create(const std::string& target, ReplaceMode mode) {
    discard();
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 && errno == ENOENT) {
        dir_create_parents(target);  // a failure shows when the folder is opened
        dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir_fd < 0) return fail(ERR_CREATE);
    if (in_private_temp_base(folder)) mode.private_base = true;
    return create_in(dir_fd, name, mode);
}

int ReplacingFile::create_in(int dir_fd, const std::string& name, ReplaceMode mode) {
    discard();
    dir_fd_ = dir_fd;
    if (dir_fd_ < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        discard();
        return fail(ERR_CREATE);
    }
    name_ = name;
    flush_ = mode.flush && !mode.private_base;
    private_ = mode.private_base;
    struct stat old;
    const bool keep = mode.keep_existing &&
                      ::fstatat(dir_fd_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(old.st_mode);
    // Never wider at first than the file it replaces: whoever opens it while it is wider
    // keeps reading what is written into it afterwards.
    const mode_t open_mode = keep ? mode.new_file & old.st_mode & 0777 : mode.new_file;
    // Unnamed while it is written, so a run killed before the commit leaves no file (and no
    // plain content) behind; a named one where the file system has no unnamed files.
    if (temp_create_beside(dir_fd_, open_mode, fd_, temp_name_)) {
        discard();
        return fail(ERR_CREATE);
    }
    unnamed_ = temp_name_.empty();
    struct stat made;
    if (keep && (::fstat(fd_, &made) != 0 || ((made.st_mode & 07777) != (old.st_mode & 07777) &&
                                              ::fchmod(fd_, old.st_mode & 07777) != 0))) {
        discard();
        return fail(ERR_CREATE);
    }
    return 0;
}

bool ReplacingFile::target_exists() const {
    struct stat st;
    return dir_fd_ >= 0 && ::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int ReplacingFile::write(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return write_error(n < 0 ? errno : ENOSPC);
        p += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int ReplacingFile::write_at(const void* data, size_t length, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return write_error(n < 0 ? errno : ENOSPC);
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// Gives the unnamed file a name while its descriptor is still open (the one way to name
// it): straight under the target's name when nothing may be replaced, or in the private base
// when nothing has it yet (the link fails on a taken name), else a temporary name that the
// commit puts over the target once the file is closed.
int ReplacingFile::link_unnamed(bool replace) {
    if (!replace || private_) {
        if (::linkat(AT_FDCWD, fd_path(fd_).c_str(), dir_fd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (!replace || errno != EEXIST) return 1;
    }
    return temp_link_beside(fd_, dir_fd_, temp_name_);
}

// A private temporary file is nobody else's to read while it is replaced, but it is not
// renamed over the old one: ext4 starts writing a file's data to disk when it is renamed
// over another, which a file about to be read and unlinked must not cost. It is exchanged
// with the old one, which then goes, so a failure at any step leaves the old file under
// its name.
int ReplacingFile::exchange_private() {
    if (::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(), RENAME_EXCHANGE) != 0) {
        // A file system that cannot exchange names still replaces the old file by a rename;
        // where there is no old file (a named file written beside it) the rename places it.
        if ((errno == EINVAL || errno == ENOSYS || errno == ENOENT) &&
            ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) == 0)
            return 0;
        return 1;
    }
    // The temporary name holds the old file now.
    if (::unlinkat(dir_fd_, temp_name_.c_str(), 0) == 0) return 0;
    // A folder under the name is never replaced: it gets its name back, and the new file
    // goes with the temporary name.
    if (errno == EISDIR)
        (void)::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(), RENAME_EXCHANGE);
    return 1;
}

int ReplacingFile::commit(bool replace) {
    if (fd_ < 0) return fail(ERR_WRITE);
    int error = !flush_ || ::fsync(fd_) == 0 ? 0 : errno;
    bool placed = false;
    if (error == 0 && unnamed_) {
        if (link_unnamed(replace)) {
            discard();
            return fail(ERR_RENAME);
        }
        placed = temp_name_.empty();  // under the target's name, where nothing was
    }
    // Closed before it takes the place of an old file: a failed close (data the file system
    // could not write) must leave the old file, not neither.
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error) {
        if (placed) ::unlinkat(dir_fd_, name_.c_str(), 0);
        discard();
        return write_error(error);
    }
    if (!placed) {
        const int renamed =
            replace && private_ ? exchange_private()
            : replace           ? ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str())
                      : ::renameat2(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0) {
            discard();
            return fail(ERR_RENAME);
        }
    }
    temp_name_.clear();
    // Until the folder is on disk the rename may still be lost with power.
    const bool synced = !flush_ || ::fsync(dir_fd_) == 0;
    discard();
    return synced ? 0 : fail(ERR_WRITE);
}

void ReplacingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (dir_fd_ >= 0) {
        if (!temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
        ::close(dir_fd_);
    }
    dir_fd_ = -1;
    temp_name_.clear();
    unnamed_ = false;
    flush_ = true;
    private_ = false;
}
