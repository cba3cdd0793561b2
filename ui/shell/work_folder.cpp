#include "ui/shell/work_folder.h"

#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/temp_names.h"
#include "platform/path_component.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<unsigned> g_counter{0};

// mkdir -p with 0700 for what it makes.
int make_private_folders(const std::string& path) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return 1;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

}  // namespace

WorkFolder::~WorkFolder() {
    if (!kept_) remove();
}

int WorkFolder::create(const std::string& pack_id, const char* use) {
    remove();
    kept_ = false;
    if (!path_component_is_valid(pack_id)) return fail(ERR_BAD_PARAMETER);
    std::string base;
    if (get_temp_dir(base)) return fail(ERR_CANT_CREATE_DIR);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate =
            base + "/" + pack_id + "-" + use + "-" + std::to_string(g_counter.fetch_add(1) + 1);
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            (void)::chmod(candidate.c_str(), 0700);
            path_ = candidate;
            return 0;
        }
        if (errno != EEXIST) break;
    }
    return fail(ERR_CANT_CREATE_DIR);
}

void WorkFolder::remove() {
    if (path_.empty()) return;
    {
        const LastErrorGuard keep;
        (void)temp_tree_delete(path_);
    }
    path_.clear();
}

int member_path_in(const std::string& folder, const std::string& member, std::string& out) {
    out.clear();
    if (member.empty() || member.front() == '/' || member.front() == '\\') return fail(ERR_BAD_PARAMETER);
    std::string joined = folder;
    size_t at = 0;
    // Stored names use '/' (or '\' from older packs) between folders; every component must
    // be one valid name.
    while (at <= member.size()) {
        size_t end = member.find_first_of("/\\", at);
        if (end == std::string::npos) end = member.size();
        std::string part = member.substr(at, end - at);
        if (!path_component_is_valid(part)) return fail(ERR_BAD_PARAMETER);
        joined += "/" + part;
        at = end + 1;
    }
    out = joined;
    return 0;
}

int recovery_folder(std::string& out) {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return fail(ERR_CANT_CREATE_DIR);
    }
    out = base + "/Quillmark/Cofferette/Recovered";
    if (make_private_folders(out)) return fail(ERR_CANT_CREATE_DIR);
    (void)::chmod(out.c_str(), 0700);
    return 0;
}

int save_copy_into(const std::string& file, const std::string& folder, std::string& saved) {
    saved.clear();
    size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = folder + "/" + (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
        if (copy_file_private(file, candidate)) {
            if (get_last_error() == ERR_FILE_EXISTS) continue;
            return 1;
        }
        saved = candidate;
        return 0;
    }
    return fail(ERR_FILE_EXISTS);
}

int copy_file_private(const std::string& file, const std::string& target) {
    // Claimed first, so a file that appears meanwhile is never replaced; the copy keeps the
    // claimed file's mode.
    int fd = ::open(target.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno == EEXIST ? ERR_FILE_EXISTS : ERR_CANT_CREATE_FILE);
    ::close(fd);
    if (file_copy(file, target)) {
        const LastErrorGuard keep;
        ::unlink(target.c_str());
        return 1;
    }
    return 0;
}

FileMark mark_of(const std::string& path) {
    FileMark m;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return m;
    m.present = true;
    m.mtime_sec = st.st_mtim.tv_sec;
    m.mtime_nsec = st.st_mtim.tv_nsec;
    m.size = static_cast<uint64_t>(st.st_size);
    return m;
}

std::string extension_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return {};
    return path.substr(dot);
}
