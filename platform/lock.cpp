#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool same_file(int fd, const std::string& path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

int lock_file_try(const std::string& lock_path, int& fd) {
    fd = -1;
    int opened = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (opened < 0) return 1;
    // A file left by a process that ended holds no lock, so this takes it over.
    if (flock(opened, LOCK_EX | LOCK_NB) != 0 || !same_file(opened, lock_path)) {
        close(opened);
        return 1;
    }
    if (ftruncate(opened, 0) != 0) {
        // Nothing is kept in the file; a failed truncation does not matter.
    }
    fd = opened;
    return 0;
}

void lock_file_drop(const std::string& lock_path, int fd) {
    if (same_file(fd, lock_path)) unlink(lock_path.c_str());
    close(fd);
}
