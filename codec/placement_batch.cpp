#include "codec/placement_batch.h"

#include "core/last_error.h"
#include "core/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <unordered_set>

namespace {

constexpr const char* kTag = "PackFile::extract";

// Opens root, then each part of folder without following a link; -1 on failure.
int open_below(const std::string& root, const std::string& folder) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (fd >= 0 && start < folder.size()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos) slash = folder.size();
        const std::string part = folder.substr(start, slash - start);
        const int sub = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = sub;
        start = slash + 1;
    }
    return fd;
}

// Whether something else stands at leaf now than what the plan found there. A place left
// empty (the old file deleted meanwhile) is no change: the restored file goes there.
bool changed_since_planned(int dir_fd, const std::string& leaf, const PlannedOver& over) {
    struct stat st;
    if (::fstatat(dir_fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT;
    return !over.file || st.st_ino != over.inode || st.st_size != over.size ||
           st.st_mtim.tv_sec != over.modified.tv_sec || st.st_mtim.tv_nsec != over.modified.tv_nsec;
}

std::string place_of(const std::string& root, const std::string& folder, const std::string& leaf) {
    return root + "/" + (folder.empty() ? "" : folder + "/") + leaf;
}

}  // namespace

// Entries come pack by pack, so keeping the last folder open serves nearly all of them.
class PlacementBatch::FolderCursor {
public:
    FolderCursor() = default;
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;
    ~FolderCursor() { close(); }

    int open(const std::string& root, const std::string& folder) {
        if (fd_ >= 0 && root == root_ && folder == folder_) return fd_;
        close();
        fd_ = open_below(root, folder);
        root_ = root;
        folder_ = folder;
        return fd_;
    }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string root_;
    std::string folder_;
};

PlacementBatch::~PlacementBatch() {
    rollback();
}

void PlacementBatch::add(const std::string& root, const std::string& folder, std::string temp_name,
                         std::string leaf, PlannedOver over) {
    entries_.push_back(Entry{root, folder, std::move(temp_name), std::move(leaf), over});
}

int PlacementBatch::note_folder(const std::string& key, int dir_fd) {
    if (noted_.count(key)) return 0;
    struct stat st;
    if (dir_fd < 0 || ::fstat(dir_fd, &st) != 0) return fail(ERR_WRITE);
    noted_.insert(key);
    if (std::find(devices_.begin(), devices_.end(), st.st_dev) != devices_.end()) return 0;
    const int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(ERR_WRITE);
    devices_.push_back(st.st_dev);
    volume_fds_.push_back(fd);
    return 0;
}

// One flush (syncfs) of each file system noted: every file and folder entry of the run at
// once, with a write error of any of them reported.
int PlacementBatch::flush() const {
    bool ok = true;
    for (const int fd : volume_fds_)
        if (::syncfs(fd) != 0) ok = false;
    if (ok) return 0;
    trace_error(kTag, "the restored files cannot be flushed to the disk");
    return fail(ERR_WRITE);
}

int PlacementBatch::commit() {
    if (entries_.empty()) {
        close_volumes();
        return 0;
    }
    // Every file is on disk before any of them replaces what was there.
    if (flush()) {
        const LastErrorGuard keep;
        rollback();
        return 1;
    }
    int result = 0;
    size_t done = 0;
    bool renamed = false;
    {
        FolderCursor dir;
        // A place this commit has filled already takes a later file of the same name.
        std::unordered_set<std::string> filled;
        for (; done < entries_.size(); ++done) {
            const Entry& e = entries_[done];
            const int fd = dir.open(e.root, e.folder);
            if (fd >= 0 && keep_changed_) {
                std::string place = place_of(e.root, e.folder, e.leaf);
                if (!filled.count(place) && changed_since_planned(fd, e.leaf, e.over)) {
                    (void)::unlinkat(fd, e.temp_name.c_str(), 0);
                    kept_.push_back(std::move(place));
                    continue;
                }
                filled.insert(std::move(place));
            }
            if (fd < 0 || ::renameat(fd, e.temp_name.c_str(), fd, e.leaf.c_str()) != 0) {
                trace_error(kTag, "a restored file cannot be put in place in %s", e.root.c_str());
                result = fail(ERR_RENAME);
                break;
            }
            renamed = true;
        }
    }
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(done));
    // Until they are on disk the renames, and the folders made, may still be lost with power.
    if (renamed && flush() && result == 0) result = 1;
    const LastErrorGuard keep;
    rollback();
    return result;
}

void PlacementBatch::rollback() {
    {
        FolderCursor dir;
        for (const Entry& e : entries_) {
            const int fd = dir.open(e.root, e.folder);
            if (fd >= 0) ::unlinkat(fd, e.temp_name.c_str(), 0);
        }
    }
    entries_.clear();
    close_volumes();
}

void PlacementBatch::close_volumes() {
    for (const int fd : volume_fds_) ::close(fd);
    volume_fds_.clear();
    devices_.clear();
    noted_.clear();
}
