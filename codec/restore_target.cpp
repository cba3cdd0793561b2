#include "codec/restore_target.h"

#include "codec/file_io.h"
#include "core/last_error.h"
#include "core/path_ops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> split_segments(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// Opens (creating when missing) a subfolder without following a symlink; -1 on failure.
int open_subfolder(int dir_fd, const std::string& segment) {
    if (::mkdirat(dir_fd, segment.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return ::openat(dir_fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Creates the missing folders of an absolute or relative path, like mkdir -p.
void create_folders(const std::string& folder) {
    for (size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
        std::string part = folder.substr(0, at);
        if (!part.empty()) ::mkdir(part.c_str(), 0700);
        if (at == std::string::npos) return;
    }
}

std::string temp_name_for(const std::string& name) {
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) r ^= static_cast<uint64_t>(::getpid()) << 20;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx~", static_cast<unsigned long long>(r & 0xFFFFFFFFFFFFull));
    // Short enough for any file system's name limit whatever the final name's length.
    std::string temp = ".";
    temp.append(name, 0, 200);
    temp.append(suffix);
    return temp;
}

}  // namespace

bool stored_name_is_safe(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find(':') != std::string::npos) return false;
    for (const std::string& segment : split_segments(name)) {
        if (!path_component_is_valid(segment)) return false;
    }
    return true;
}

RestoreTarget::~RestoreTarget() { discard(); }

int RestoreTarget::open_in_folder(const std::string& folder, const std::string& stored_name) {
    if (!stored_name_is_safe(stored_name)) return fail(ERR_BAD_DATA);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(ERR_CREATE);
    std::vector<std::string> segments = split_segments(stored_name);
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        int sub = open_subfolder(dir, segments[i]);
        ::close(dir);
        if (sub < 0) return fail(ERR_CREATE);
        dir = sub;
    }
    final_path_ = folder + (folder.ends_with('/') ? "" : "/") + stored_name;
    return open_temp(dir, segments.back());
}

int RestoreTarget::open_path(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail(ERR_CREATE);
    create_folders(folder);
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(ERR_CREATE);
    final_path_ = path;
    return open_temp(dir, name);
}

int RestoreTarget::open_temp(int dir_fd, const std::string& name) {
    discard();
    dir_fd_ = dir_fd;
    final_name_ = name;
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temp_name_ = temp_name_for(name);
        fd_ = ::openat(dir_fd_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        temp_name_.clear();
        return fail(ERR_CREATE);
    }
    return 0;
}

bool RestoreTarget::final_exists() const {
    struct stat st {};
    return dir_fd_ >= 0 && ::fstatat(dir_fd_, final_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int RestoreTarget::restart() {
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 || !seek_to(fd_, 0)) return fail(ERR_CREATE);
    return 0;
}

int RestoreTarget::commit(Timestamp mtime) {
    if (fd_ < 0) return fail(ERR_WRITE);
    if (mtime != 0) {
        timespec times[2] = {{0, UTIME_OMIT}, timespec_from_timestamp(mtime)};
        if (::futimens(fd_, times) != 0) return fail(ERR_MODIFY);
    }
    if (::fsync(fd_) != 0) return fail(ERR_WRITE);
    int closing = fd_;
    fd_ = -1;
    if (::close(closing) != 0) return fail(ERR_WRITE);
    if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, final_name_.c_str()) != 0) {
        ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
        temp_name_.clear();
        return fail(ERR_RENAME);
    }
    temp_name_.clear();
    ::fsync(dir_fd_);
    ::close(dir_fd_);
    dir_fd_ = -1;
    return 0;
}

void RestoreTarget::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (dir_fd_ >= 0) {
        if (!temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
        ::close(dir_fd_);
    }
    dir_fd_ = -1;
    temp_name_.clear();
}
