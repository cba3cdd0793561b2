#include "codec/pack_stage.h"

#include "codec/placement_batch.h"
#include "core/dir_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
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

// Handles kept open at most: a pack of more folders opens the others for each use.
constexpr size_t kKeptFolders = 256;

std::string PackStage::Member::folder() const {
    return parent_of(name);
}

std::string PackStage::Member::leaf() const {
    return leaf_of(name);
}

PackStage::~PackStage() {
    rollback();
    close_folders();
}

PackStage::Folder::~Folder() {
    if (owned && fd >= 0) ::close(fd);
}

std::string PackStage::final_path(size_t i) const {
    return root_ + (root_.ends_with('/') ? "" : "/") + members_[i].name;
}

PackStage::Folder PackStage::open_folder(const std::string& folder) const {
    std::lock_guard<std::mutex> lock(folders_mutex_);
    return open_folder_locked(folder);
}

PackStage::Folder PackStage::open_folder_locked(const std::string& folder) const {
    if (folder.empty() && given_root_fd_ >= 0) return Folder(given_root_fd_, false);
    const auto kept = open_folders_.find(folder);
    if (kept != open_folders_.end()) return Folder(kept->second, false);
    int fd = -1;
    if (folder.empty()) {
        fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        const Folder parent = open_folder_locked(parent_of(folder));
        if (parent.fd < 0) return Folder();
        fd = ::openat(parent.fd, leaf_of(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return Folder();
    if (open_folders_.size() >= kKeptFolders) return Folder(fd, true);
    open_folders_.emplace(folder, fd);
    return Folder(fd, false);
}

void PackStage::close_folders() {
    std::lock_guard<std::mutex> lock(folders_mutex_);
    for (const auto& [folder, fd] : open_folders_) ::close(fd);
    open_folders_.clear();
}

int PackStage::plan(const std::string& root, std::vector<std::string> names) {
    close_folders();
    root_ = root;
    members_.clear();
    missing_.clear();
    struct stat st;
    times_.clear();
    const bool root_exists =
        given_root_fd_ >= 0 ? ::fstat(given_root_fd_, &st) == 0 : ::stat(root.c_str(), &st) == 0;
    if (root_exists && !S_ISDIR(st.st_mode)) return fail(ERR_CREATE);
    root_found_ = root_exists;
    if (root_exists) note_times("", st);

    // The names are looked at where the members hold them: a pack of many members holds no
    // second copy of every name (the members' places never move, the room made at once).
    members_.reserve(names.size());
    std::unordered_set<std::string_view> files;
    std::unordered_set<std::string> folders;
    for (size_t i = 0; i < names.size(); ++i) {
        Member m;
        m.name = std::move(names[i]);
        for (std::string f = m.folder(); !f.empty() && folders.insert(f).second; f = parent_of(f)) {
        }
        members_.push_back(std::move(m));
        if (!files.insert(members_.back().name).second)
            return refuse(i, "a second member of that name", ERR_BAD_DATA);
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
        const std::string member_folder = m.folder();
        for (const std::string& part :
             member_folder.empty() ? std::vector<std::string>{} : split(member_folder)) {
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
    // A target folder the plan found is not looked for again: taken away meanwhile, its
    // members cannot be made, which fails as a folder that cannot be made does.
    struct stat st;
    if (!root_found_ && ::stat(root_.c_str(), &st) != 0) {
        if (dir_create(root_)) return fail(ERR_CREATE);
        root_made_ = true;
    }
    for (const std::string& folder : missing_) {
        const Folder parent = open_folder(parent_of(folder));
        if (parent.fd < 0) return fail(ERR_CREATE);
        if (::mkdirat(parent.fd, leaf_of(folder).c_str(), 0700) != 0) return fail(ERR_CREATE);
        made_.push_back(folder);
    }
    return 0;
}

int PackStage::create_temp(size_t i, int& fd) {
    fd = -1;
    Member& m = members_[i];
    const Folder dir = open_folder(m.folder());
    if (dir.fd < 0) return fail(ERR_CREATE);
    // Unnamed while it is decoded, so a killed run leaves no half member behind.
    if (!named_temps_) return temp_create_beside(dir.fd, 0600, fd, m.temp_name) ? fail(ERR_CREATE) : 0;
    return temp_create_named_beside(dir.fd, 0600, fd, m.temp_name) ? fail(ERR_CREATE) : 0;
}

int PackStage::keep_temp(size_t i, int fd) {
    Member& m = members_[i];
    if (!m.temp_name.empty()) return 0;  // named from the start
    const Folder dir = open_folder(m.folder());
    if (dir.fd < 0) return fail(ERR_CREATE);
    return temp_link_beside(fd, dir.fd, m.temp_name) ? fail(ERR_CREATE) : 0;
}

int PackStage::commit() {
    std::set<std::string> folders;  // the folders that receive members
    for (const Member& m : members_)
        if (m.decoded && !m.temp_name.empty()) folders.insert(m.folder());
    // Every decoded file is on disk before any of them replaces what was there.
    if (flush_volumes(folders)) return 1;
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        if (!m.decoded || m.temp_name.empty()) continue;
        const Folder dir = open_folder(m.folder());
        if (dir.fd < 0 || ::renameat(dir.fd, m.temp_name.c_str(), dir.fd, m.leaf().c_str()) != 0) {
            trace_error(kTag, "member %zu cannot be put in place", i);
            return fail(ERR_RENAME);
        }
        m.temp_name.clear();
        placed_ = true;
    }
    // Until they are on disk the renames, and the folders made, may still be lost with power.
    if (!placed_) return 0;  // the folders made go again
    return flush_volumes(folders);
}

int PackStage::hand_over(PlacementBatch& batch) {
    for (Member& m : members_) {
        if (!m.decoded || m.temp_name.empty()) continue;
        const Folder dir = open_folder(m.folder());
        if (batch.note_folder(root_ + "\n" + m.folder(), dir.fd)) return 1;
        batch.add(root_, m.folder(), std::move(m.temp_name), m.leaf());
        m.temp_name.clear();
        placed_ = true;
    }
    // A target folder made new lies in its parent, which the run's flush must reach too.
    if (!root_made_ || !placed_) return 0;
    const std::string parent = root_parent();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int result = batch.note_folder(parent + "\n", fd);
    if (fd >= 0) ::close(fd);
    return result;
}

std::string PackStage::root_parent() const {
    const size_t slash = root_.find_last_of('/', root_.size() > 1 ? root_.size() - 2 : 0);
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : root_.substr(0, slash));
}

// One flush (syncfs) of each file system the target's folders lie on, the one holding the
// target folder (and, for a target made new, its parent) included: it writes every file and
// folder entry of the extraction at once and reports a write error of any of them.
int PackStage::flush_volumes(const std::set<std::string>& folders) const {
    std::vector<dev_t> flushed;
    bool ok = true;
    auto flush = [&](int fd) {
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            ok = false;
            return;
        }
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) return;
        flushed.push_back(st.st_dev);
        if (::syncfs(fd) != 0) ok = false;
    };
    flush(open_folder("").fd);
    for (const std::string& folder : folders) flush(open_folder(folder).fd);
    if (root_made_) {
        const int fd = ::open(root_parent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        flush(fd);
        if (fd >= 0) ::close(fd);
    }
    if (ok) return 0;
    trace_error(kTag, "the restored files cannot be flushed to the disk");
    return fail(ERR_WRITE);
}

void PackStage::note_times(const std::string& folder, const struct stat& st) {
    times_.push_back(FolderTimes{folder, st.st_atim, st.st_mtim});
}

// Making and removing the temporary files touched the folders' times; a run that changed
// nothing leaves them as they were.
void PackStage::restore_times() {
    for (auto it = times_.rbegin(); it != times_.rend(); ++it) {
        const Folder dir = open_folder(it->folder);
        if (dir.fd < 0) continue;
        const timespec times[2] = {it->accessed, it->modified};
        ::futimens(dir.fd, times);
    }
}

void PackStage::drop_temps() {
    for (Member& m : members_) {
        if (m.temp_name.empty()) continue;
        const Folder dir = open_folder(m.folder());
        if (dir.fd >= 0) ::unlinkat(dir.fd, m.temp_name.c_str(), 0);
        m.temp_name.clear();
    }
}

void PackStage::rollback() {
    drop_temps();
    // Innermost first; a folder that holds anything now (a file put in place) stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        const Folder parent = open_folder(parent_of(*it));
        if (parent.fd >= 0) ::unlinkat(parent.fd, leaf_of(*it).c_str(), AT_REMOVEDIR);
    }
    made_.clear();
    if (root_made_) ::rmdir(root_.c_str());
    root_made_ = false;
    if (!placed_) restore_times();
    times_.clear();
    close_folders();
}
