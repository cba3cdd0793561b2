#include "core/temp_names.h"

#include "core/dir_ops.h"

#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/trace.h"
#include "platform/temp_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kDeleteAttempts = 9;
constexpr int CREATE_ATTEMPTS = 8;
// The plain system code the temporary-folder lookup has always reported (file not found).
constexpr int TEMP_FOLDER_UNKNOWN = 2;

std::string g_temp_dir;
// Any thread may make names (the backup's pack builders do): the counter is shared.
std::atomic<unsigned> g_name_counter{0};
// Shared by every thread that names files beside their targets (extraction workers too).
std::atomic<unsigned> g_beside_counter{0};
const auto g_process_start = std::chrono::steady_clock::now();

// The process id in every temporary name, asked of the kernel once: a restore names files
// by the thousand. A forked child asks again.
std::atomic<pid_t> g_own_pid{0};
void forget_own_pid() {
    g_own_pid.store(0, std::memory_order_relaxed);
}
const bool g_pid_reset_on_fork = pthread_atfork(nullptr, nullptr, &forget_own_pid) == 0;

pid_t own_pid() {
    pid_t pid = g_own_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        g_own_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

std::string without_trailing_separator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Components without empty and "." ones (path_is_inside has refused "..").
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") parts.push_back(part);
        pos = end + 1;
    }
    return parts;
}

int unlink_with_retries(int dir_fd, const char* name) {
    for (int attempt = 0; attempt < kDeleteAttempts; ++attempt)
        if (unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return 0;
    return 1;
}

// Empties and removes the folder name inside dir_fd. Entries are examined without following
// links: a link is removed as a link, whatever it points at.
int delete_folder_at(int dir_fd, const char* name) {
    int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 1;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) {
        std::string n = d->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    int rc = 0;
    for (const std::string& n : names) {
        struct stat st;
        if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            rc = 1;
            break;
        }
        rc = S_ISDIR(st.st_mode) ? delete_folder_at(fd, n.c_str()) : unlink_with_retries(fd, n.c_str());
        if (rc) break;
    }
    closedir(dir);
    if (rc == 0 && unlinkat(dir_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) rc = 1;
    return rc;
}

// The process id in a temporary name of this program, or 0 for any other name.
pid_t temp_name_owner(const std::string& name) {
    size_t at = 0;
    if (name.rfind(".~", 0) == 0) at = 2;
    size_t digits = at;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == at || digits - at > 9 || digits >= name.size() || name[digits] != '_') return 0;
    size_t tail = digits + 1;
    const size_t counter = tail;
    while (tail < name.size() && name[tail] >= '0' && name[tail] <= '9') ++tail;
    if (tail == counter) return 0;
    const bool ours = at == 2 ? tail == name.size() : name.compare(tail, std::string::npos, ".~~~") == 0;
    return ours ? static_cast<pid_t>(std::stol(name.substr(at, digits - at))) : 0;
}

bool process_is_gone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// beside_only: only the names of files made beside a target (".~<pid>_<n>"), for folders
// that are not the program's own.
size_t remove_stale_in(const std::string& folder, bool beside_only = false) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    std::vector<std::string> stale;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (beside_only && name.rfind(".~", 0) != 0) continue;
        if (process_is_gone(temp_name_owner(name))) stale.push_back(name);
    }
    size_t removed = 0;
    for (const std::string& name : stale) {
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        if (unlinkat(fd, name.c_str(), 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

// A new name ".~<pid>_<n>" made by make(name), which fails with EEXIST on a taken name.
// Empty when none could be made.
template <typename Make>
std::string new_temp_name(Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, ".~%d_%u", static_cast<int>(own_pid()), ++g_beside_counter);
        if (make(name)) return name;
        if (errno != EEXIST) break;
    }
    return {};
}

}  // namespace

bool fd_paths_available() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

std::string fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

int temp_create_beside(int dir_fd, unsigned mode, int& fd, std::string& name) {
    name.clear();
    fd = -1;
    if (fd_paths_available()) fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd < 0) return temp_create_named_beside(dir_fd, mode, fd, name);
    return 0;
}

int temp_create_named_beside(int dir_fd, unsigned mode, int& fd, std::string& name) {
    fd = -1;
    name = new_temp_name([&](const char* temp) {
        fd = ::openat(dir_fd, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd >= 0;
    });
    return fd < 0 ? fail(ERR_CREATE) : 0;
}

int temp_link_beside(int fd, int dir_fd, std::string& name) {
    const std::string source = fd_path(fd);
    name = new_temp_name([&](const char* temp) {
        return ::linkat(AT_FDCWD, source.c_str(), dir_fd, temp, AT_SYMLINK_FOLLOW) == 0;
    });
    return name.empty() ? fail(ERR_CREATE) : 0;
}

size_t temp_remove_stale() {
    std::string base, folder;
    const LastErrorGuard keep;
    size_t removed = 0;
    if (get_system_temp_dir(base) == 0) removed += remove_stale_in(base);
    if (get_temp_dir(folder) == 0 && folder != base) removed += remove_stale_in(folder);
    return removed;
}

size_t temp_remove_stale_beside(const std::string& folder) {
    return remove_stale_in(folder, true);
}

int get_system_temp_dir(std::string& out) {
    if (temp_base_dir(out) == 0) return 0;
    const int error = errno;
    const std::string folder = temp_base_refusal().folder;
    if (error == ENOTDIR || error == EPERM)
        trace_error("Files", "the temporary base folder %s is not a private folder of this user",
                    folder.c_str());
    else
        trace_error("Files", "cannot create the temporary base folder %s (errno %d)", folder.c_str(), error);
    return fail(TEMP_FOLDER_UNKNOWN);
}

int set_temp_dir(const std::string& folder) {
    if (folder.empty()) {
        g_temp_dir.clear();
        return 0;
    }
    std::string trimmed = without_trailing_separator(folder);
    if (!dir_exists(trimmed)) return fail(ERR_BAD_DATA);
    g_temp_dir = trimmed;
    return 0;
}

int get_temp_dir(std::string& out) {
    if (!g_temp_dir.empty()) {
        out = g_temp_dir;
        return 0;
    }
    return get_system_temp_dir(out);
}

bool temp_dir_holds(const std::string& path) {
    const LastErrorGuard keep;
    std::string folder;
    if (get_temp_dir(folder) || path_check(path) || !path_is_inside(path, folder)) return false;
    const std::size_t slash = path.rfind('/');
    return slash == folder.size() && path.compare(0, slash, folder) == 0;
}

bool temp_dir_holds_file(const std::string& path) {
    struct stat st {};
    return temp_dir_holds(path) && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Goes through the names '<folder>/<process id>_<n>.~~~' from this call's n on until take
// accepts one (true); false from take with EEXIST tries the next. 0; 1 with 2 when the
// folder is unknown, with ERR_CREATE when take fails otherwise or no name is left.
template <typename Take>
int next_temp_name(std::string& out, Take take) {
    out.clear();
    std::string folder;
    if (get_temp_dir(folder)) return fail(2);
    const unsigned counter = (g_name_counter.fetch_add(1, std::memory_order_relaxed) + 1) % 1000000;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - g_process_start);
    int n = static_cast<int>((static_cast<unsigned long long>(elapsed.count()) + counter) % 1000000);
    const unsigned pid = static_cast<unsigned>(own_pid());
    for (int tried = 0; tried < 1000000; ++tried, ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%u_%d.~~~", pid, n);
        std::string candidate;
        if (path_join(candidate, folder, {name})) return 1;
        errno = 0;
        if (take(candidate)) {
            out = std::move(candidate);
            return 0;
        }
        if (errno != EEXIST) return fail(ERR_CREATE);
    }
    return fail(ERR_CREATE);
}

}  // namespace

int make_temp_file_name(std::string& out) {
    return next_temp_name(out, [](const std::string& candidate) {
        if (!path_exists(candidate)) return true;
        errno = EEXIST;
        return false;
    });
}

int make_temp_name_without_file(std::string& out) {
    return next_temp_name(out, [](const std::string&) { return true; });
}

int temp_file_create(std::string& out, int& fd) {
    fd = -1;
    return next_temp_name(out, [&](const std::string& candidate) {
        // As file_create: a failure other than a taken name is tried again a few times, and
        // a folder removed meanwhile is made again.
        for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(file_create_mode(candidate)));
            if (fd >= 0 || errno == EEXIST) break;
            if (errno == ENOENT) dir_create_parents(candidate);
        }
        return fd >= 0;
    });
}

int temp_file_create_unnamed(int& fd) {
    fd = -1;
    std::string folder;
    if (get_temp_dir(folder)) return fail(ERR_CREATE);
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string name;
        if (make_temp_file_name(name)) return fail(ERR_CREATE);
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unlink(name.c_str());
        } else if (errno != EEXIST) {
            break;
        }
    }
    return fd < 0 ? fail(ERR_CREATE) : 0;
}

int temp_tree_delete(const std::string& folder) {
    // Files handed to viewers wait in the work base, which lies on disk apart from the base.
    std::string base;
    if (get_system_temp_dir(base) || !path_is_inside(folder, base)) base = work_base_path();
    if (base.empty() || path_check(folder) || !path_is_inside(folder, base)) return fail(ERR_BAD_PARAMETER);
    // Walk down from the base one component at a time, refusing links on the way, so the
    // deletion cannot be steered outside the base.
    std::vector<std::string> parts = components(folder);
    parts.erase(parts.begin(), parts.begin() + static_cast<long>(components(base).size()));
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(ERR_DELETE);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        if (next < 0) return errno == ENOENT ? 0 : fail(ERR_DELETE);
        fd = next;
    }
    const char* last = parts.back().c_str();
    struct stat st;
    int rc = 0;
    if (fstatat(fd, last, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        rc = errno == ENOENT ? 0 : 1;
    } else if (S_ISDIR(st.st_mode)) {
        rc = delete_folder_at(fd, last);
    } else {
        rc = unlink_with_retries(fd, last);  // a link (or file) in place of the folder
    }
    close(fd);
    return rc ? fail(ERR_DELETE) : 0;
}
