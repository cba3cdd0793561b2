// The log module's start: the trace starts, and day files left by an earlier run (the
// engine ended without stopping) are repaired, merged with their backup copies and removed.
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "engine/log/day_log_file.h"
#include "engine/log/log_module.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace LogModule {

namespace {

constexpr const char* TAG = "LogModule";
constexpr std::string_view DAY_FILE_SUFFIX = "-00.log";
constexpr std::string_view BACKUP_SUFFIX = ".backup";
constexpr std::string_view STORE_SUFFIX = ".store";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The names of the regular files in the folder (links and folders are left alone).
int list_files(const std::string& folder, std::vector<std::string>& names) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) close(fd);
        return 1;
    }
    while (const dirent* entry = readdir(dir)) {
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return 0;
}

uint64_t size_of(const std::string& path) {
    uint64_t size = 0;
    return file_get_size(path, size) == 0 ? size : 0;
}

// A day file of an earlier run: repaired, the longer of it and its backup kept, then removed.
// No copy of a day file is kept in the store, so nothing is handed on.
void retire_day_file(const std::string& path) {
    (void)repair_log_file(path);
    const std::string backup = path + std::string(BACKUP_SUFFIX);
    if (path_exists(backup)) {
        (void)repair_log_file(backup);
        if (size_of(backup) > size_of(path)) {
            (void)file_delete(path);
            (void)file_move(backup, path);
        } else {
            (void)file_delete(backup);
        }
    }
    (void)file_delete(path);
}

}  // namespace

int init() {
    trace_init();
    const std::string folder = log_folder();
    // Without a configured folder there is nothing of ours to clear: the working folder is
    // never cleared in its place.
    if (!folder.empty()) {
        std::vector<std::string> names;
        if (list_files(folder, names)) {
            set_last_error(ERR_FIND);
            trace_error(TAG, "Can't list folder %s", folder.c_str());
            trace_end(true);
            return 1;
        }
        const std::string prefix = folder + "/";
        for (const std::string& name : names)
            if (ends_with(name, std::string(DAY_FILE_SUFFIX) + std::string(BACKUP_SUFFIX))) {
                const std::string day_file = prefix + name.substr(0, name.size() - BACKUP_SUFFIX.size());
                if (!path_exists(day_file)) (void)file_move(prefix + name, day_file);
            }
        names.clear();
        if (list_files(folder, names) == 0) {
            for (const std::string& name : names)
                if (ends_with(name, DAY_FILE_SUFFIX)) retire_day_file(prefix + name);
            for (const std::string& name : names)
                if (ends_with(name, std::string(DAY_FILE_SUFFIX) + std::string(STORE_SUFFIX)))
                    (void)file_delete(prefix + name.substr(0, name.size() - STORE_SUFFIX.size()));
        }
    }
    initialised_flag() = true;
    return 0;
}

}  // namespace LogModule
