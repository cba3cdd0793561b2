/*
 * Creates and removes folders. Folders inside the temporary or work base get mode 0700 and all
 * others 0777, both before the umask.
 */
#include "core/dir_ops.h"

#include "core/last_error.h"
#include "core/path_ops.h"
#include "platform/temp_base.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

mode_t folder_mode(const std::string& path) {
    return path_in_temp_base(path) ? 0700 : 0777;
}

}  // namespace

bool path_in_temp_base(const std::string& path) {
    return path_is_inside(path, temp_base_path()) || path_is_inside(path, work_base_path());
}

void dir_create_parents(const std::string& path) {
    const mode_t mode = folder_mode(path);
    // Starting at index 1 skips the root of an absolute path: "/a/b/c" makes "/a" and "/a/b", and
    // mkdir's failures, such as a folder that already exists, are ignored.
    for (size_t sep = path.find('/', 1); sep != std::string::npos; sep = path.find('/', sep + 1)) {
        if (path[sep - 1] == '/') continue;
        mkdir(path.substr(0, sep).c_str(), mode);
    }
}

int dir_create(const std::string& path) {
    return dir_create(path, folder_mode(path));
}

int dir_create(const std::string& path, unsigned mode) {
    if (path_check(path)) return 1;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    dir_create_parents(trimmed);
    if (mkdir(trimmed.c_str(), static_cast<mode_t>(mode)) != 0) return fail(ERR_CREATE);
    return 0;
}

int dir_remove(const std::string& path) {
    if (path_check(path)) return fail(ERR_DELETE);
    if (rmdir(path.c_str()) == 0 || errno == ENOENT) return 0;
    return fail(ERR_DELETE);
}
