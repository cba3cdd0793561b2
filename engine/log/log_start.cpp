// The log module's start: the trace starts, and day files left by an earlier run (the
// engine ended without stopping) are repaired, merged with their backup copies and removed.
#include "core/day_file_name.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "engine/log/day_log_file.h"
#include "engine/log/log_module.h"
#include "engine/store/store_handler.h"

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
constexpr std::string_view BACKUP_SUFFIX = ".backup";
constexpr std::string_view STORE_SUFFIX = ".store";

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only day log names of exactly the day file form are ours to retire: the folder may be the
// current one, where a user's own "notes-00.log" must survive an engine start.
bool is_day_log_name(std::string_view name) {
    return is_day_file_name(name, DAY_LOG_EXTENSION);
}

// The name without the suffix when it ends with it, else empty.
std::string_view without_suffix(std::string_view name, std::string_view suffix) {
    return ends_with(name, suffix) ? name.substr(0, name.size() - suffix.size()) : std::string_view();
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

// A day file whose copy in the store is shorter is closed with its footer before it goes.
void close_if_store_copy_is_shorter(const std::string& path, const std::string& name) {
    uint64_t stored = 0;
    const LastErrorGuard keep;
    if (StoreHandler::is_loaded() && StoreHandler::get_store_file_size(name, stored) == 0 &&
        stored < size_of(path)) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (write(fd, DAY_LOG_FOOTER.data(), DAY_LOG_FOOTER.size()) < 0)
                trace_error(TAG, "Can't write file %s", path.c_str());
            close(fd);
        }
    }
}

// A day file of an earlier run: repaired, the longer of it and its backup kept, then removed.
// No copy of a day file is written to the store by this program, so nothing is handed on.
void retire_day_file(const std::string& path, const std::string& name) {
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
    close_if_store_copy_is_shorter(path, name);
    (void)file_delete(path);
}

}  // namespace

int init() {
    trace_init();
    const std::string folder = log_folder();
    std::vector<std::string> names;
    if (list_files(folder, names)) {
        set_last_error(ERR_FIND);
        trace_error(TAG, "Can't list folder %s", folder.c_str());
        trace_end(true);
        return 1;
    }
    const std::string prefix = folder + "/";
    for (const std::string& name : names)
        if (const std::string_view day_name = without_suffix(name, BACKUP_SUFFIX);
            is_day_log_name(day_name)) {
            const std::string day_file = prefix + std::string(day_name);
            if (!path_exists(day_file)) (void)file_move(prefix + name, day_file);
        }
    names.clear();
    if (list_files(folder, names) == 0) {
        for (const std::string& name : names)
            if (is_day_log_name(name)) retire_day_file(prefix + name, name);
        for (const std::string& name : names)
            if (const std::string_view day_name = without_suffix(name, STORE_SUFFIX);
                is_day_log_name(day_name))
                (void)file_delete(prefix + std::string(day_name));
    }
    initialised_flag() = true;
    return 0;
}

}  // namespace LogModule
