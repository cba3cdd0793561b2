/*
 * Resolves the private temporary folder, makes fresh file names in it, and creates, deletes and
 * checks files there. make_temp_file_name only finds a name that no file has yet, so callers
 * create the file with create_file before asking for another name. The name counter is the one
 * state the calls share.
 */
#include "engine/exchange_files.h"

#include "core/last_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exchange_files {
namespace {

unsigned g_name_counter = 0;

// Our own folder, not a link, closed to others: anything else is not safe for temp files.
bool is_private_dir(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    // The mask 077 admits no group or other bits at all: 0700 passes, 0750 fails.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string system_temp_dir() {
    const char* over = std::getenv("COFFERETTE_TMP_DIR");
    if (over && *over) return over;
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/cofferette-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return is_private_dir(dir) ? dir : std::string();
}

std::string temp_dir() { return system_temp_dir(); }

std::string make_temp_file_name() {
    const std::string dir = temp_dir();
    if (dir.empty()) {
        set_last_error(2);
        return {};
    }
    g_name_counter = (g_name_counter + 1) % 1000000;
    // This is the millisecond processor clock plus the counter. At 1500 ms with counter 3 the
    // first try is 1503, for example "/4242_1503.~~~"; taken names step upward, wrapping from
    // 999999 to 0.
    unsigned n = (static_cast<unsigned>(clock() / (CLOCKS_PER_SEC / 1000)) + g_name_counter) % 1000000;
    for (;;) {
        char name[64];
        std::snprintf(name, sizeof name, "/%u_%u.~~~", static_cast<unsigned>(getpid()), n);
        std::string path = dir + name;
        if (!exists(path)) return path;
        n = (n + 1) % 1000000;
    }
}

int create_file(const std::string& path) {
    if (path.empty()) {
        set_last_error(ERR_CREATE);
        return -1;
    }
    // Whatever already has the name is removed first; O_EXCL with O_NOFOLLOW then fails rather
    // than open a file or link that appears in between.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) set_last_error(ERR_CREATE);
    return fd;
}

int delete_file(const std::string& path) {
    if (path.empty() || unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return fail(ERR_DELETE);
}

int make_dirs(const std::string& path) {
    // The search starts at 1 to skip the root slash: "/a/b/c" makes "/a", "/a/b", then "/a/b/c".
    // Failed steps are ignored and only the final check decides.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    mkdir(path.c_str(), 0700);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ERR_CREATE);
    return 0;
}

bool is_own_temp_file(const std::string& path) {
    const std::string dir = temp_dir();
    if (dir.empty() || path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 ||
        path[dir.size()] != '/')
        return false;
    const std::string name = path.substr(dir.size() + 1);
    if (name.find('/') != std::string::npos || name == "." || name == "..") return false;
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace exchange_files
