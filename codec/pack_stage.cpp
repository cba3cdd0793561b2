#include "codec/pack_stage.h"

#include "codec/codec_workers.h"
#include "core/dir_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>
#include <thread>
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
    // Every decoded file is on disk before any of them replaces what was there.
    if (flush_decoded()) return 1;
    std::set<std::string> changed;  // folders whose entries the renames changed
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        if (!m.decoded || m.temp_name.empty()) continue;
        const int dir = open_folder(m.folder);
        if (dir < 0) return fail(ERR_RENAME);
        const int result = ::renameat(dir, m.temp_name.c_str(), dir, m.leaf.c_str());
        ::close(dir);
        if (result != 0) {
            trace_error(kTag, "member %zu cannot be put in place", i);
            return fail(ERR_RENAME);
        }
        m.temp_name.clear();
        placed_ = true;
        changed.insert(m.folder);
    }
    return flush_folders(changed);
}

// Each file is flushed through its own handle, which reports that file's own write errors
// whatever else happens on the file system and whichever file system the member's folder
// is on. The flushes run on the codec's workers together, so the file system can commit
// them in groups instead of one after the other.
int PackStage::flush_decoded() const {
    std::vector<size_t> files;
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i].decoded && !members_[i].temp_name.empty()) files.push_back(i);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto flush_some = [&] {
        for (size_t k = next++; k < files.size() && !failed.load(); k = next++)
            if (!flush_file(files[k])) failed = true;
    };
    const size_t threads = std::min<size_t>(codec_worker_count(), files.size());
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(flush_some);
    flush_some();
    for (std::thread& t : helpers) t.join();
    if (!failed) return 0;
    trace_error(kTag, "the restored files cannot be flushed to the disk");
    return fail(ERR_WRITE);
}

bool PackStage::flush_file(size_t i) const {
    const Member& m = members_[i];
    const int dir = open_folder(m.folder);
    if (dir < 0) return false;
    const int fd = ::openat(dir, m.temp_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// Until its folder is on disk a rename, or a folder made, may still be lost with power.
int PackStage::flush_folders(std::set<std::string> folders) const {
    if (!placed_) return 0;  // the folders made go again
    for (const std::string& made : made_) folders.insert(parent_of(made));
    bool flushed = true;
    for (const std::string& folder : folders) {
        const int fd = open_folder(folder);
        flushed = fd >= 0 && ::fsync(fd) == 0 && flushed;
        if (fd >= 0) ::close(fd);
    }
    if (root_made_) {
        const size_t slash = root_.find_last_of('/', root_.size() > 1 ? root_.size() - 2 : 0);
        const std::string parent =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : root_.substr(0, slash));
        const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        flushed = fd >= 0 && ::fsync(fd) == 0 && flushed;
        if (fd >= 0) ::close(fd);
    }
    if (flushed) return 0;
    trace_error(kTag, "the restored files' folders cannot be flushed to the disk");
    return fail(ERR_WRITE);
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
