#include "platform/temp_base.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace {

std::string configured_base() {
    const char* override_dir = std::getenv("COFFERETTE_TMP_DIR");
    if (override_dir && *override_dir) return override_dir;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/cofferette-" + std::to_string(getuid());
}

}  // namespace

std::string temp_base_path() {
    std::string base = configured_base();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

int temp_base_dir(std::string& out) {
    out.clear();
    const std::string base = temp_base_path();
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return 1;
    struct stat st;
    if (lstat(base.c_str(), &st) != 0) return 1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return 1;
    }
    if (st.st_uid != getuid()) {
        errno = EPERM;
        return 1;
    }
    // Ours but too open (an old run, a test fixture): close it before anything goes in.
    if ((st.st_mode & 077) != 0 && chmod(base.c_str(), 0700) != 0) return 1;
    out = base;
    return 0;
}
