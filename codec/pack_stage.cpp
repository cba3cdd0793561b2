#include "codec/pack_stage.h"

#include "core/dir_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr const char* kTag = "PackFile::extract";

enum class Way { Folder, Missing };

// Names come from the encrypted pack_info, so the trace says which member, not its name.
int refuse(size_t index, const char* why, int code) {
    set_last_error(code);
    trace_error(kTag, "member %zu refused: %s", index, why);
    return 1;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

std::string parent_of(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string leaf_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PackStage::~PackStage() {
    rollback();
}

std::string PackStage::final_path(size_t i) const {
    return root_ + (root_.ends_with('/') ? "" : "/") + members_[i].name;
}

int PackStage::open_folder(const std::string& folder) const {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || folder.empty()) return fd;
    for (const std::string& part : split(folder)) {
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

int PackStage::plan(const std::string& root, const std::vector<std::string>& names) {
    root_ = root;
    members_.clear();
    missing_.clear();
    struct stat st;
    times_.clear();
    const bool root_exists = ::stat(root.c_str(), &st) == 0;
    if (root_exists && !S_ISDIR(st.st_mode)) return fail(ERR_CREATE);
    if (root_exists) note_times("", st);

    std::unordered_set<std::string> files, folders;
    for (size_t i = 0; i < names.size(); ++i) {
        Member m;
        m.name = names[i];
        m.folder = parent_of(m.name);
        m.leaf = leaf_of(m.name);
        if (!files.insert(m.name).second) return refuse(i, "a second member of that name", ERR_BAD_DATA);
        for (std::string f = m.folder; !f.empty() && folders.insert(f).second; f = parent_of(f)) {
        }
        members_.push_back(std::move(m));
    }
    for (size_t i = 0; i < members_.size(); ++i) {
        if (folders.count(members_[i].name))
            return refuse(i, "another member uses its name as a folder", ERR_BAD_DATA);
    }

    // What lies on the way, looked at once per folder.
    std::unordered_map<std::string, Way> ways;
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        bool missing = !root_exists;
        std::string folder;
        for (const std::string& part : m.folder.empty() ? std::vector<std::string>{} : split(m.folder)) {
            folder += (folder.empty() ? "" : "/") + part;
            auto known = ways.find(folder);
            if (known == ways.end()) {
                Way way = Way::Missing;
                if (!missing) {
                    const std::string path = root_ + "/" + folder;
                    if (::lstat(path.c_str(), &st) == 0) {
                        if (S_ISLNK(st.st_mode))
                            return refuse(i, "its path passes through a link", ERR_CREATE);
                        if (!S_ISDIR(st.st_mode))
                            return refuse(i, "a file stands where its folder goes", ERR_CREATE);
                        way = Way::Folder;
                        note_times(folder, st);
                    } else if (errno != ENOENT) {
                        return refuse(i, "its folder cannot be examined", ERR_CREATE);
                    }
                }
                if (way == Way::Missing) missing_.push_back(folder);
                known = ways.emplace(folder, way).first;
            }
            missing = known->second == Way::Missing;
        }
        if (missing) continue;
        const std::string path = root_ + "/" + m.name;
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return refuse(i, "no plain file stands where it goes", ERR_CREATE);
            m.replaces = true;
        } else if (errno != ENOENT) {
            return refuse(i, "its target cannot be examined", ERR_CREATE);
        }
    }
    return 0;
}

int PackStage::make_folders() {
    struct stat st;
    if (::stat(root_.c_str(), &st) != 0) {
        if (dir_create(root_)) return fail(ERR_CREATE);
        root_made_ = true;
    }
    for (const std::string& folder : missing_) {
        const int parent = open_folder(parent_of(folder));
        if (parent < 0) return fail(ERR_CREATE);
        const int made = ::mkdirat(parent, leaf_of(folder).c_str(), 0700);
        ::close(parent);
        if (made != 0) return fail(ERR_CREATE);
        made_.push_back(folder);
    }
    return 0;
}

int PackStage::create_temp(size_t i, int& fd) {
    fd = -1;
    Member& m = members_[i];
    const int dir = open_folder(m.folder);
    if (dir < 0) return fail(ERR_CREATE);
    // Unnamed while it is decoded, so a killed run leaves no half member behind.
    const int made = temp_create_beside(dir, 0600, fd, m.temp_name);
    ::close(dir);
    return made ? fail(ERR_CREATE) : 0;
}

int PackStage::keep_temp(size_t i, int fd) {
    Member& m = members_[i];
    if (!m.temp_name.empty()) return 0;  // named from the start
    const int dir = open_folder(m.folder);
    if (dir < 0) return fail(ERR_CREATE);
    const int linked = temp_link_beside(fd, dir, m.temp_name);
    ::close(dir);
    return linked ? fail(ERR_CREATE) : 0;
}

int PackStage::commit() {
    // One flush of the whole file system brings every decoded file to disk before any of
    // them replaces what was there; a flush per file would cost far more for many members.
    const int root = open_folder("");
    if (root < 0) return fail(ERR_RENAME);
    const bool synced = ::syncfs(root) == 0;
    ::close(root);
    if (!synced) return fail(ERR_WRITE);
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        if (!m.decoded || m.temp_name.empty()) continue;
        const int dir = open_folder(m.folder);
        if (dir < 0) return fail(ERR_RENAME);
        int result = ::renameat(dir, m.temp_name.c_str(), dir, m.leaf.c_str());
        if (result == 0) {
            m.temp_name.clear();
            placed_ = true;
            // Until its folder is on disk a rename may still be lost with power.
            const bool last_in_folder = i + 1 == members_.size() || members_[i + 1].folder != m.folder;
            if (last_in_folder) ::fsync(dir);
        }
        ::close(dir);
        if (result != 0) {
            trace_error(kTag, "member %zu cannot be put in place", i);
            return fail(ERR_RENAME);
        }
    }
    return 0;
}

void PackStage::note_times(const std::string& folder, const struct stat& st) {
    times_.push_back(FolderTimes{folder, st.st_atim, st.st_mtim});
}

// Making and removing the temporary files touched the folders' times; a run that changed
// nothing leaves them as they were.
void PackStage::restore_times() {
    for (auto it = times_.rbegin(); it != times_.rend(); ++it) {
        const int fd = open_folder(it->folder);
        if (fd < 0) continue;
        const timespec times[2] = {it->accessed, it->modified};
        ::futimens(fd, times);
        ::close(fd);
    }
}

void PackStage::drop_temps() {
    for (Member& m : members_) {
        if (m.temp_name.empty()) continue;
        const int dir = open_folder(m.folder);
        if (dir >= 0) {
            ::unlinkat(dir, m.temp_name.c_str(), 0);
            ::close(dir);
        }
        m.temp_name.clear();
    }
}

void PackStage::rollback() {
    drop_temps();
    // Innermost first; a folder that holds anything now (a file put in place) stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        const int parent = open_folder(parent_of(*it));
        if (parent < 0) continue;
        ::unlinkat(parent, leaf_of(*it).c_str(), AT_REMOVEDIR);
        ::close(parent);
    }
    made_.clear();
    if (root_made_) ::rmdir(root_.c_str());
    root_made_ = false;
    if (!placed_) restore_times();
    times_.clear();
}
