#include "engine/containers/dir_container_handler.h"

#include "codec/envelope.h"
#include "core/error_codes.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/replacing_file.h"
#include "core/text_ids.h"
#include "core/trace.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "engine/containers/container_faults.h"
#include "engine/store/store_layout.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <thread>
#include <unordered_map>

namespace {

constexpr int WRITE_TRIES = 8;
constexpr int CREATE_ATTEMPTS = 8;
constexpr size_t COPY_CHUNK = 1048576;
constexpr uint64_t MIB = 1048576;

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

int open_dir_at(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Sets a new file's or folder's mode exactly: the umask may have taken group bits the
// container's owner wants. A file system without modes (a removable FAT disk) refuses; so be it.
void set_mode(int fd, unsigned mode) {
    (void)::fchmod(fd, static_cast<mode_t>(mode));
}

// A folder descriptor that is closed when it goes out of scope, unless the kept folders
// (KeptFolders) hold it for the rest of the request.
class DirFd {
public:
    DirFd() = default;
    DirFd(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~DirFd() {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    DirFd(DirFd&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
    DirFd& operator=(DirFd&& other) noexcept {
        if (this != &other) {
            if (owned_ && fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            owned_ = other.owned_;
            other.fd_ = -1;
        }
        return *this;
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_ = -1;
    bool owned_ = false;
};

// The three levels of a name's folder, "k/k3/k3z" (or the first two), opened below the open
// container folder root in one call that refuses every link on the way (as the walk level
// by level does). -1 with errno; ENOSYS where the kernel has no such call or a sandbox
// refuses it.
int open_levels(int root, std::string_view name, size_t levels = 3) {
#ifdef SYS_openat2
    // Also asked on the background thread that writes store copies.
    static std::atomic<bool> unsupported{false};
    if (!unsupported) {
        std::string relative;
        relative.reserve(9);
        relative.append(name.substr(0, 1)).append("/").append(name.substr(0, 2));
        if (levels == 3) relative.append("/").append(name.substr(0, 3));
        struct open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        // Sandboxes that cannot inspect the call refuse it with EPERM (systemd's, older
        // container runtimes'): like a kernel without it, they get the walk.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        unsupported = true;
    }
#endif
    errno = ENOSYS;
    return -1;
}

// The same, level by level from root (not taken over) without following a link; with
// create, missing levels are made (store_modes, or folder_mode when the caller has looked
// it up already). When the last level is known to be missing (leaf_missing), its parent is
// opened in one call where it exists and the last level is made at once.
int walk_levels(int root, const std::string& folder, std::string_view name, bool create, unsigned folder_mode,
                bool leaf_missing = false) {
    Fd level;  // the level opened last
    int dir = root;
    size_t first = 1;
    if (leaf_missing && create && name.size() >= 3) {
        const int parent = open_levels(root, name, 2);
        if (parent >= 0) {
            level.reset(parent);
            dir = parent;
            first = 3;
        }
    }
    for (size_t length = first; length <= 3; ++length) {
        const std::string part(name.substr(0, length));
        int next = -1;
        if (length == 3 && first == 3)
            errno = ENOENT;
        else
            next = open_dir_at(dir, part.c_str());
        // Made only when missing: most levels exist, and a failed mkdir costs as much as an open.
        if (next < 0 && errno == ENOENT && create) {
            if (!folder_mode) folder_mode = DirContainerHandler::store_modes(folder).folder;
            const bool made = ::mkdirat(dir, part.c_str(), static_cast<mode_t>(folder_mode)) == 0;
            if (!made && errno != EEXIST) return -1;
            next = open_dir_at(dir, part.c_str());
            if (made && next >= 0) set_mode(next, folder_mode);
        }
        if (next < 0) return -1;
        level.reset(next);
        dir = next;
    }
    return level.release();
}

// Folders of containers opened during one engine request: a store write asks for the same
// file's folder several times (its size, its existence, the new file, the rename) and for
// the store catalog's mode. They stay open while a KeptFolders lives and are closed when
// the outermost one ends, or when the engine removes a container's folders.
struct KeptLeaf {
    std::string prefix;  // the name's first three characters
    int fd = -1;
};
struct KeptContainer {
    std::string folder;
    int root = -1;
    std::vector<KeptLeaf> leaves;  // the one used last at the end
    // Prefixes whose folder was found missing: a new store file's name is looked for (is the
    // id taken? what does the write replace?) before its folder is made.
    std::vector<std::string> missing;  // the one found last at the end
    bool modes_known = false;
    DirContainerHandler::StoreModes modes;
    dev_t device = 0;  // of root, when it was opened
    ino_t inode = 0;
};
// Enough for the folders one request touches; a commit's renames go through many more, so
// the one used longest ago is closed.
constexpr size_t KEPT_LEAVES = 16;
constexpr size_t KEPT_MISSING = 16;

bool known_missing(const KeptContainer* kept, std::string_view prefix) {
    return kept && std::find(kept->missing.begin(), kept->missing.end(), prefix) != kept->missing.end();
}

void note_missing(KeptContainer* kept, std::string_view prefix) {
    if (!kept || known_missing(kept, prefix)) return;
    if (kept->missing.size() >= KEPT_MISSING) kept->missing.erase(kept->missing.begin());
    kept->missing.emplace_back(prefix);
}

void forget_missing(KeptContainer* kept, std::string_view prefix) {
    if (!kept) return;
    const auto at = std::find(kept->missing.begin(), kept->missing.end(), prefix);
    if (at != kept->missing.end()) kept->missing.erase(at);
}
int g_keep_depth = 0;
std::list<KeptContainer> g_kept;  // entries stay where they are while others come
// Kept folders found removed: no longer handed out, but closed only with the rest, as the
// operation that found them may still hold one.
std::vector<int> g_retired;

void close_kept() {
    for (KeptContainer& k : g_kept) {
        for (KeptLeaf& leaf : k.leaves) ::close(leaf.fd);
        if (k.root >= 0) ::close(k.root);
    }
    g_kept.clear();
    for (int fd : g_retired) ::close(fd);
    g_retired.clear();
}

// Whether an open folder was removed since it was opened. The engine removes none while it
// keeps them, but someone else may, and a write must then make the folders again by path.
bool folder_removed(int fd) {
    struct stat st;
    return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

// The kept entry of a container folder, opened now if need be; null outside a request or
// when the folder cannot be opened.
KeptContainer* kept_container(const std::string& folder) {
    if (g_keep_depth == 0) return nullptr;
    for (KeptContainer& k : g_kept)
        if (k.folder == folder) return &k;
    const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return nullptr;
    struct stat st {};
    (void)::fstat(root, &st);  // unknown (0) never matches a folder found at the path later
    g_kept.push_back(KeptContainer{folder, root, {}, {}, false, {}, st.st_dev, st.st_ino});
    return &g_kept.back();
}

// Hands a kept container's folders to the retired ones and forgets it.
void retire(std::list<KeptContainer>::iterator kept) {
    for (KeptLeaf& leaf : kept->leaves) g_retired.push_back(leaf.fd);
    g_retired.push_back(kept->root);
    g_kept.erase(kept);
}

// Opens the folder that holds name in the container without following a link below the
// container folder; with create, missing levels are made (see walk_levels). Within a
// request the folder stays open for the next operation. -1 with errno on failure.
DirFd open_file_folder(const std::string& folder, std::string_view name, bool create,
                       unsigned folder_mode = 0) {
    KeptContainer* kept = name.size() >= 3 ? kept_container(folder) : nullptr;
    const std::string_view prefix = name.substr(0, 3);
    if (kept && create && folder_removed(kept->root)) {
        // The container folder was removed (and maybe made again): its kept folders go.
        for (auto k = g_kept.begin(); k != g_kept.end(); ++k) {
            if (&*k != kept) continue;
            retire(k);
            break;
        }
        kept = kept_container(folder);
    }
    if (kept) {
        for (size_t i = 0; i < kept->leaves.size(); ++i) {
            if (kept->leaves[i].prefix != prefix) continue;
            if (create && folder_removed(kept->leaves[i].fd)) {
                g_retired.push_back(kept->leaves[i].fd);
                kept->leaves.erase(kept->leaves.begin() + static_cast<long>(i));
                break;
            }
            std::rotate(kept->leaves.begin() + static_cast<long>(i),
                        kept->leaves.begin() + static_cast<long>(i) + 1, kept->leaves.end());
            return DirFd(kept->leaves.back().fd, false);
        }
    }
    // Only the engine makes a container's folders, and it does so through here within a
    // request: a folder found missing stays missing until it makes it.
    const bool missing = known_missing(kept, prefix);
    if (missing && !create) {
        errno = ENOENT;
        return DirFd();
    }
    Fd own_root;
    int root = kept ? kept->root : -1;
    if (!kept) {
        own_root.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (own_root.get() < 0) return DirFd();
        root = own_root.get();
    }
    int fd = -1;
    if (missing)
        errno = ENOENT;
    else if (name.size() >= 3)
        fd = open_levels(root, name);
    if (fd < 0 && (name.size() < 3 || errno == ENOSYS || (errno == ENOENT && create)))
        fd = walk_levels(root, folder, name, create, folder_mode, fd < 0 && errno == ENOENT);
    if (fd < 0) {
        if (errno == ENOENT && !create) note_missing(kept, prefix);
        return DirFd();
    }
    if (!kept) return DirFd(fd, true);
    forget_missing(kept, prefix);
    if (kept->leaves.size() >= KEPT_LEAVES) {
        ::close(kept->leaves.front().fd);
        kept->leaves.erase(kept->leaves.begin());
    }
    kept->leaves.push_back(KeptLeaf{std::string(prefix), fd});
    return DirFd(fd, false);
}

// A failure on one store file of the container: the code, and a trace line that names the
// file, which the messages further up no longer know. Returns 1.
int fail_on_file(int code, const char* operation, const char* what, const std::string& full_name) {
    set_last_error(code);
    trace_error(operation, "%s error (ContainerFullFileName=%s)", what, full_name.c_str());
    return 1;
}

// Message box ERR_WRITING_FILE with Retry and Cancel; true for Retry.
bool ask_retry(const std::string& full_name) {
    // While the user is asked, a disk may be plugged in again or a folder put right: a retry
    // opens the container's folders by path again.
    close_kept();
    return ui_message_box(tr_format(ERR_WRITING_FILE, full_name), std::string(tr(TEXT_CAPTION_ERROR)),
                          MB_RETRYCANCEL | MB_ICONERROR) == ID_RETRY;
}

// Larger single writes cost the kernel far more per byte than slices of this size.
constexpr size_t WRITE_SLICE = 131072;

int write_some(int fd, const char* data, size_t length, size_t& written) {
    const size_t slice = length - written < WRITE_SLICE ? length - written : WRITE_SLICE;
    const ssize_t n = container_faults::write(fd, data + written, slice);
    if (n <= 0) return 1;
    written += static_cast<size_t>(n);
    return 0;
}

// Streams a source descriptor into the container under name: "name-$" first, then synced,
// closed and renamed over name; without place only closed, and left beside the name. No
// questions are asked; the caller decides about retries.
int stream_into(const std::string& folder, int source_fd, const std::string& name, bool place = true) {
    const std::string temp = temp_store_file_name(name);
    ContainerWriteHandle* handle = nullptr;
    if (DirContainerHandler::open_container_file(folder, handle, temp)) return 1;
    std::unique_ptr<char[]> buffer(new char[COPY_CHUNK]);
    int rc = 0;
    for (;;) {
        const ssize_t n = ::read(source_fd, buffer.get(), COPY_CHUNK);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = fail(ERR_READ);
            break;
        }
        if (n == 0) break;
        size_t written = 0;
        int failed = 0;
        while (written < static_cast<size_t>(n) && failed < WRITE_TRIES)
            if (write_some(handle->fd, buffer.get(), static_cast<size_t>(n), written)) ++failed;
        if (written < static_cast<size_t>(n)) {
            rc = fail(ERR_WRITE);
            break;
        }
    }
    // The copy keeps its source's time: copies of one file that agree look alike in a listing.
    struct stat source_stat;
    if (rc == 0 && ::fstat(source_fd, &source_stat) == 0) {
        const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
        ::futimens(handle->fd, times);
    }
    if (DirContainerHandler::close_container_file(handle, place) && rc == 0) rc = 1;
    if (rc == 0 && place && DirContainerHandler::replace_container_file(folder, temp, name)) rc = 1;
    if (rc) {
        const LastErrorGuard keep;
        (void)DirContainerHandler::delete_container_file(folder, temp);
    }
    return rc;
}

// Opens a regular file of the container for reading, never through a link.
int open_store_file(const std::string& folder, const std::string& name, Fd& out, struct stat& st) {
    DirFd dir(open_file_folder(folder, name, false));
    if (dir.get() < 0) return fail(ERR_OPEN);
    out.reset(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (out.get() < 0) return fail(ERR_OPEN);
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.reset();
        return fail(ERR_OPEN);
    }
    return 0;
}

bool is_ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Names in UTF-16 code-unit order, as every listing of the program sorts them.
bool name_before(const std::string& a, const std::string& b) {
    if (is_ascii(a) && is_ascii(b)) return a < b;
    return utf8_to_utf16(a) < utf8_to_utf16(b);
}

struct Listed {
    std::string name;
    unsigned char type;  // DT_REG or DT_DIR
};

// Reads the open folder dir (taken over) and goes through its entries in name order:
// file(folder path, name, stat) for each regular file, enter(dir, name) for each folder.
// Links, pipes and devices are not store files and are never followed. A folder is told by
// its entry type where the file system gives one, so only files cost a stat: a refresh of
// the statistics walks every file of every container.
template <typename File, typename Enter>
int read_folder(int dir_fd, const std::string& path, File& file, Enter& enter) {
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return fail(ERR_OPEN);
    }
    std::vector<Listed> entries;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) break;
        if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
            continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG || type == DT_DIR) entries.push_back(Listed{d->d_name, type});
    }
    const bool read_failed = errno != 0;
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return name_before(a.name, b.name); });
    int rc = read_failed ? fail(ERR_OPEN) : 0;
    for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
        const Listed& item = entries[i];
        if (item.type == DT_DIR) {
            rc = enter(::dirfd(dir), item.name);
            continue;
        }
        // Gone or replaced by something else since the folder was read: not a store file now.
        struct stat st;
        if (::fstatat(::dirfd(dir), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        file(path, item.name, st);
    }
    ::closedir(dir);
    return rc;
}

// Visits the regular files below the open folder dir (taken over), depth first, each
// folder's entries in name order: visit(folder path, name, stat). Below a container folder
// (container_root), its set-aside folder is passed by.
template <typename Visit>
int walk_folder(int dir_fd, const std::string& path, Visit& visit, bool container_root = false) {
    auto enter = [&](int parent, const std::string& name) {
        if (container_root && name == UNREFERENCED_FOLDER_NAME) return 0;
        const int sub = open_dir_at(parent, name.c_str());
        return sub < 0 ? fail(ERR_OPEN) : walk_folder(sub, path + "/" + name, visit);
    };
    return read_folder(dir_fd, path, visit, enter);
}

// Walks the tree of a container folder (see walk_folder), but for the files set aside
// (UNREFERENCED_FOLDER_NAME), which are out of the store. ERR_NOT_EXIST without the folder.
template <typename Visit>
int walk_container(const std::string& folder, Visit& visit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(ERR_NOT_EXIST);
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return walk_folder(fd, root, visit, true);
}

// The used space of a container, summed file by file in the order of the listing (the
// remainder depends on it): folded only past a whole MiB, so it may be exactly 1 MiB.
struct UsedSpace {
    uint64_t used_mb = 0;
    uint64_t rest = 0;
    uint64_t files = 0;
    void add(uint64_t size) {
        rest += size;
        if (rest > MIB) {
            used_mb += rest / MIB;
            rest %= MIB;
        }
        ++files;
    }
};

// The statistics are asked at every save of the store catalog, and reading a tree costs a
// stat per file. What a walk learnt of a folder is used again while it is the same folder
// with the same change times: the engine adds, replaces and removes store files only
// through the folder (new names, renames, deletions), which changes them. A folder changed
// less than STATISTICS_SETTLE_SECONDS before it was read is read again the next time, as a
// change within the same clock tick would not show. Each load of the store catalog starts
// afresh (forget_statistics), so a file changed in place by another program counts from
// there.
constexpr long long STATISTICS_SETTLE_SECONDS = 2;
long long g_settle_seconds = STATISTICS_SETTLE_SECONDS;

// Seconds since 1970 on the clock the file system stamps folders with.
double wall_seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct FolderSnapshot {
    struct Entry {
        std::string name;
        bool folder = false;
        uint64_t size = 0;
    };
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    bool settled = false;
    std::vector<Entry> entries;  // in name order; only files and folders
};
using FolderSnapshots = std::unordered_map<std::string, FolderSnapshot>;  // by folder path

// The snapshots of each container folder.
std::unordered_map<std::string, FolderSnapshots>& statistics_cache() {
    static std::unordered_map<std::string, FolderSnapshots> cache;
    return cache;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class StatisticsWalk {
public:
    explicit StatisticsWalk(FolderSnapshots& known) : known_(known) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        settled_before_ = wall_seconds(now) - static_cast<double>(g_settle_seconds);
    }

    // The folder `name` in the open folder parent (for the container folder itself: its path
    // and AT_FDCWD) at path; its files are added to `space` and its snapshot kept in `seen`.
    int walk(int parent, const char* name, const std::string& path, bool root) {
        struct stat st;
        if (::fstatat(parent, name, &st, root ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return fail(root ? ERR_NOT_EXIST : ERR_OPEN);
        const auto known = known_.find(path);
        if (known != known_.end() && unchanged(known->second, st))
            return walk_known(parent, name, path, root, known->second);
        return walk_read(parent, name, path, root);
    }

    UsedSpace space;
    FolderSnapshots seen;

private:
    static bool unchanged(const FolderSnapshot& s, const struct stat& st) {
        return s.settled && s.device == st.st_dev && s.inode == st.st_ino &&
               same_time(s.modified, st.st_mtim) && same_time(s.changed, st.st_ctim);
    }

    static int open_folder(int parent, const char* name, bool root) {
        return root ? ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : open_dir_at(parent, name);
    }

    int walk_known(int parent, const char* name, const std::string& path, bool root, FolderSnapshot& known) {
        FolderSnapshot snapshot = std::move(known);
        Fd dir;  // opened only when there is a subfolder to look into
        int rc = 0;
        for (const FolderSnapshot::Entry& e : snapshot.entries) {
            if (!e.folder) {
                space.add(e.size);
                continue;
            }
            if (dir.get() < 0) dir.reset(open_folder(parent, name, root));
            rc = dir.get() < 0 ? fail(ERR_OPEN) : walk(dir.get(), e.name.c_str(), path + "/" + e.name, false);
            if (rc) break;
        }
        seen.emplace(path, std::move(snapshot));
        return rc;
    }

    int walk_read(int parent, const char* name, const std::string& path, bool root) {
        const int fd = open_folder(parent, name, root);
        if (fd < 0) return fail(root ? ERR_NOT_EXIST : ERR_OPEN);
        // The times are taken before the entries are read: a change while they are read
        // shows as a difference the next time.
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return fail(ERR_OPEN);
        }
        FolderSnapshot snapshot;
        snapshot.device = st.st_dev;
        snapshot.inode = st.st_ino;
        snapshot.modified = st.st_mtim;
        snapshot.changed = st.st_ctim;
        snapshot.settled =
            wall_seconds(st.st_mtim) < settled_before_ && wall_seconds(st.st_ctim) < settled_before_;
        auto add = [&](const std::string&, const std::string& file, const struct stat& file_st) {
            // The primary's lock file and open mark would count more files than its copies hold.
            if (root && (file == STORE_LOCK_FILE || file == STORE_OPEN_MARKER || file == COPY_RECORD_NAME ||
                         file == COPY_RECORD_TEMP_NAME))
                return;
            snapshot.entries.push_back({file, false, static_cast<uint64_t>(file_st.st_size)});
            space.add(static_cast<uint64_t>(file_st.st_size));
        };
        auto enter = [&](int dir_fd, const std::string& folder) {
            // Files set aside are out of the store: its figures count its copies only.
            if (root && folder == UNREFERENCED_FOLDER_NAME) return 0;
            snapshot.entries.push_back({folder, true, 0});
            return walk(dir_fd, folder.c_str(), path + "/" + folder, false);
        };
        const int rc = read_folder(fd, path, add, enter);
        seen.emplace(path, std::move(snapshot));
        return rc;
    }

    FolderSnapshots& known_;
    double settled_before_ = 0;  // folders changed before this (wall seconds) are settled
};

// Reads until the buffer is full or the file ends, or once `enough` bytes are in; got tells
// how far it came.
int read_piece(int fd, char* buffer, size_t size, size_t& got, size_t enough = SIZE_MAX) {
    got = 0;
    while (got < size && got < enough) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ERR_READ);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

// A copy into the program's temporary folder under a new name of its own (the engine's
// fetches): made under that name at once, without an unnamed file to name later, since
// nobody reads it before the fetch answers, and a run killed meanwhile leaves a name of
// its process that the next start removes. Removed on any failure. ERR_FILE_EXISTS when
// it is no such copy (another folder, or the name is taken): the caller writes it
// beside and puts it in place instead.
template <typename CopyTo>
int copy_into_own_temp(const std::string& local_path, const struct timespec (&times)[2], CopyTo copy_to) {
    const size_t slash = local_path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !in_private_temp_base(local_path.substr(0, slash)))
        return fail(ERR_FILE_EXISTS);
    Fd out(::open(local_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(file_create_mode(local_path))));
    if (out.get() < 0) return fail(ERR_FILE_EXISTS);
    int result = copy_to([&](const char* data, size_t n) { return file_write(out.get(), data, n); });
    int code = result ? get_last_error() : 0;
    if (result == 0) ::futimens(out.get(), times);
    if (::close(out.release()) != 0 && result == 0) {
        result = 1;
        code = ERR_WRITE;
    }
    if (result == 0) return 0;
    ::unlink(local_path.c_str());
    return fail(code == ERR_FILE_EXISTS ? ERR_WRITE : code);
}

// Whether the open file is still the one of that status: same device, inode, size and
// modification and change times.
bool still_the_same_file(int fd, const struct stat& was) {
    struct stat now;
    return ::fstat(fd, &now) == 0 && now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
           now.st_size == was.st_size && same_time(now.st_mtim, was.st_mtim) &&
           same_time(now.st_ctim, was.st_ctim);
}

int delete_tree_at(int parent_fd, const char* name) {
    const int fd = open_dir_at(parent_fd, name);
    if (fd < 0) return errno == ENOENT ? 0 : fail(ERR_DELETE);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return fail(ERR_DELETE);
    }
    std::vector<std::string> names;
    for (const dirent* d; (d = ::readdir(dir)) != nullptr;) {
        if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
            continue;
        names.emplace_back(d->d_name);
    }
    int rc = 0;
    for (const std::string& n : names) {
        struct stat st;
        if (::fstatat(::dirfd(dir), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            rc = delete_tree_at(::dirfd(dir), n.c_str());
        else if (::unlinkat(::dirfd(dir), n.c_str(), 0) != 0 && errno != ENOENT)
            rc = fail(ERR_DELETE);
        if (rc) break;
    }
    ::closedir(dir);
    if (rc) return rc;
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(ERR_DELETE);
    return 0;
}

// The folder that holds name at its place below the container's set-aside folder
// (UNREFERENCED_FOLDER_NAME), opened without following a link. With a folder mode, missing
// levels are made, but never the container folder itself: one that is gone stays gone.
// -1 on failure.
int open_set_aside_folder(const std::string& folder, std::string_view name, unsigned folder_mode = 0) {
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return -1;
    if (folder_mode &&
        ::mkdirat(root.get(), UNREFERENCED_FOLDER_NAME, static_cast<mode_t>(folder_mode)) != 0 &&
        errno != EEXIST)
        return -1;
    Fd base(open_dir_at(root.get(), UNREFERENCED_FOLDER_NAME));
    if (base.get() < 0) return -1;
    return walk_levels(base.get(), folder, name, folder_mode != 0, folder_mode);
}

}  // namespace

namespace DirContainerHandler {

int get_container_file(const std::string& folder, const std::string& local_path, const std::string& name,
                       int (*check)(std::string_view), bool* checked) {
    if (checked) *checked = false;
    Fd source;
    struct stat st;
    if (open_store_file(folder, name, source, st)) return 1;
    std::unique_ptr<char[]> buffer(new char[COPY_CHUNK]);
    // The first piece is read before the copy is made: a file that fits in it is checked
    // from these bytes, and one that fails leaves nothing behind. A store file is put in
    // place whole and never written again, so its size as opened is where it ends.
    size_t first = 0;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (read_piece(source.get(), buffer.get(), COPY_CHUNK, first, size < COPY_CHUNK ? size : SIZE_MAX))
        return 1;
    // A file this process has checked and that is still the very file it checked (identity,
    // size, times) holds the bytes that passed: it is not hashed a second time, provided it
    // is also unchanged once copied.
    const bool checked_before = check && envelope_checked_already(st);
    if (check && first < COPY_CHUNK && !checked_before) {
        if (check(std::string_view(buffer.get(), first))) return 1;
        if (checked) *checked = true;
    }
    const auto note_checked_before = [&] {
        if (checked && checked_before && still_the_same_file(source.get(), st)) *checked = true;
    };
    const auto copy_to = [&](auto write) {
        for (size_t n = first; n > 0;) {
            if (write(buffer.get(), n)) return 1;
            if (n < COPY_CHUNK) break;  // the piece ended at the file's end
            if (read_piece(source.get(), buffer.get(), COPY_CHUNK, n)) return 1;
        }
        return 0;
    };
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (copy_into_own_temp(local_path, times, copy_to) == 0) {
        note_checked_before();
        return 0;
    }
    if (get_last_error() != ERR_FILE_EXISTS) return 1;
    ReplacingFile target;
    ReplaceMode mode;
    mode.new_file = file_create_mode(local_path);
    if (target.create(local_path, mode)) return 1;
    if (copy_to([&](const char* data, size_t n) { return target.write(data, n); })) return 1;
    ::futimens(target.handle(), times);
    if (target.commit()) return 1;
    note_checked_before();
    return 0;
}

int read_container_file(const std::string& folder, const std::string& name, size_t limit,
                        int (*check)(std::string_view), std::string& bytes) {
    bytes.clear();
    Fd source;
    struct stat st;
    if (open_store_file(folder, name, source, st)) return 1;
    // A store file is put in place whole and never written again: its size as opened is
    // where it ends, and one read takes it.
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > limit) return fail(ERR_BUFFER_LENGTH);
    std::string read(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (read_piece(source.get(), read.data(), read.size(), got)) return 1;
    if (got != read.size()) return fail(ERR_READ);
    if (check(read)) return 1;
    bytes = std::move(read);
    return 0;
}

int put_container_file(const std::string& folder, const std::string& local_path, const std::string& name,
                       bool place) {
    const std::string full_name = store_file_path(folder, name);
    for (;;) {
        Fd source(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
        int rc = source.get() < 0 ? fail(ERR_OPEN) : stream_into(folder, source.get(), name, place);
        if (rc == 0) return 0;
        const int code = get_last_error();
        if (ask_retry(full_name)) continue;
        trace_error("ContainerHandler::put_container_file",
                    "Write error (LocalFileName=%s, ContainerFullFileName=%s)", local_path.c_str(),
                    full_name.c_str());
        if (!path_exists(local_path))
            trace_error("ContainerHandler::put_container_file", "Input file missing");
        return fail(code);
    }
}

int open_container_file(const std::string& folder, ContainerWriteHandle*& handle, const std::string& name) {
    handle = nullptr;
    const std::string full_name = store_file_path(folder, name);
    if (full_name.empty()) return fail(ERR_CREATE);
    // Looked up once for the file and any folder level it needs.
    const StoreModes modes = store_modes(folder);
    const unsigned file_mode = modes.file;
    DirFd dir(open_file_folder(folder, name, true, modes.folder));
    if (dir.get() < 0)
        return fail_on_file(ERR_CREATE, "ContainerHandler::open_container_file", "Create", full_name);
    int fd = -1;
    const auto create = [&] {
        return ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(file_mode));
    };
    for (int attempt = 0; attempt < CREATE_ATTEMPTS && fd < 0; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Mostly the name is free. An old file of the name goes first; a link is removed,
        // never written through.
        fd = create();
        if (fd >= 0 || errno != EEXIST) continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) continue;
        fd = create();
    }
    if (fd < 0) return fail_on_file(ERR_CREATE, "ContainerHandler::open_container_file", "Create", full_name);
    set_mode(fd, file_mode);
    handle = new ContainerWriteHandle;
    std::memcpy(handle->kind, "directory", 10);
    handle->full_name = full_name;
    handle->fd = fd;
    return 0;
}

int write_container_file(ContainerWriteHandle* handle, const void* data, size_t length) {
    if (length == 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    int failed = 0;
    for (;;) {
        while (written < length && failed < WRITE_TRIES)
            if (write_some(handle->fd, bytes, length, written)) ++failed;
        if (written == length) return 0;
        if (!ask_retry(handle->full_name)) break;
        failed = 0;
    }
    trace_error("ContainerHandler::put_container_file", "Write error (ContainerFullFileName=%s)",
                handle->full_name.c_str());
    return fail(ERR_WRITE);
}

namespace {

struct timespec timespec_of(uint64_t modified) {
    long long seconds = 0;
    long nanoseconds = 0;
    timestamp_to_timespec(modified, seconds, nanoseconds);
    struct timespec out;
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = nanoseconds;
    return out;
}

}  // namespace

int write_copy(const std::string& folder, const std::string& name, const std::string& bytes,
               uint64_t modified, StoreModes modes) {
    const std::string full_name = store_file_path(folder, name);
    if (full_name.empty() || name.size() < 3) return fail(ERR_CREATE);
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return fail(ERR_CREATE);
    Fd dir(open_levels(root.get(), name));
    if (dir.get() < 0 && (errno == ENOSYS || errno == ENOENT))
        dir.reset(walk_levels(root.get(), folder, name, true, modes.folder, errno == ENOENT));
    if (dir.get() < 0) return fail(ERR_CREATE);
    Fd file;
    for (int attempt = 0; attempt < CREATE_ATTEMPTS && file.get() < 0; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto create = [&] {
            return ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(modes.file));
        };
        file.reset(create());
        if (file.get() >= 0 || errno != EEXIST) continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) continue;
        file.reset(create());
    }
    if (file.get() < 0) return fail(ERR_CREATE);
    set_mode(file.get(), modes.file);
    size_t written = 0;
    int failed = 0;
    while (written < bytes.size() && failed < WRITE_TRIES)
        if (write_some(file.get(), bytes.data(), bytes.size(), written)) ++failed;
    const struct timespec times[2] = {{0, UTIME_OMIT}, timespec_of(modified)};
    int code = written < bytes.size() ? ERR_WRITE : ::futimens(file.get(), times) != 0 ? ERR_WRITE : 0;
    if (container_faults::close(file.release()) != 0 && code == 0)
        code = errno == ENOSPC ? ERR_NO_SPACE_ON_DISK : ERR_WRITE;
    if (code == 0) return 0;
    // Half a copy under the name is worth nothing.
    (void)container_faults::unlinkat(dir.get(), name.c_str(), 0);
    return fail(code);
}

int stamp_container_file(ContainerWriteHandle* handle, uint64_t modified) {
    if (!handle || handle->fd < 0) return fail(ERR_WRITE);
    const struct timespec times[2] = {{0, UTIME_OMIT}, timespec_of(modified)};
    if (::futimens(handle->fd, times) != 0) return fail(ERR_WRITE);
    return 0;
}

int set_container_file_time(const std::string& folder, const std::string& name, uint64_t modified) {
    DirFd dir(open_file_folder(folder, name, false));
    const struct timespec times[2] = {{0, UTIME_OMIT}, timespec_of(modified)};
    if (dir.get() < 0 || ::utimensat(dir.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(ERR_WRITE);
    return 0;
}

int close_container_file(ContainerWriteHandle*& handle, bool flush) {
    if (!handle) return fail(ERR_WRITE);
    int error = 0;
    if (handle->fd >= 0) {
        if (flush && container_faults::fsync(handle->fd) != 0) error = errno;
        if (container_faults::close(handle->fd) != 0 && error == 0) error = errno;
    }
    if (error)
        (void)fail_on_file(error == ENOSPC ? ERR_NO_SPACE_ON_DISK : ERR_WRITE,
                           "ContainerHandler::close_container_file", "Write", handle->full_name);
    delete handle;
    handle = nullptr;
    return error ? 1 : 0;
}

int delete_container_file(const std::string& folder, const std::string& name) {
    DirFd dir(open_file_folder(folder, name, false));
    if (dir.get() < 0) {
        // Nothing of the file's folders: nothing to delete.
        if (errno == ENOENT) return 0;
        return fail(ERR_DELETE);
    }
    for (int attempt = 0; attempt < 9; ++attempt) {
        if (container_faults::unlinkat(dir.get(), name.c_str(), 0) == 0 || errno == ENOENT) return 0;
    }
    return fail_on_file(ERR_DELETE, "ContainerHandler::delete_container_file", "Delete",
                        store_file_path(folder, name));
}

int rename_container_file(const std::string& folder, const std::string& old_name,
                          const std::string& new_name) {
    DirFd from(open_file_folder(folder, old_name, false));
    DirFd to(open_file_folder(folder, new_name, true));
    if (from.get() < 0 || to.get() < 0) return fail(ERR_RENAME);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::renameat2(from.get(), old_name.c_str(), to.get(), new_name.c_str(), RENAME_NOREPLACE) == 0) {
            ::fsync(to.get());
            return 0;
        }
        if (errno == EEXIST || errno == ENOENT) break;
    }
    return fail(ERR_RENAME);
}

int replace_container_file(const std::string& folder, const std::string& temp_name, const std::string& name,
                           bool flush_folder) {
    // The two names share their folder (the same first three characters): one open.
    DirFd to(open_file_folder(folder, name, true));
    if (to.get() < 0) return fail(ERR_RENAME);
    DirFd from_other;
    int from = to.get();
    if (temp_name.compare(0, 3, name, 0, 3) != 0) {
        from_other = open_file_folder(folder, temp_name, false);
        if (from_other.get() < 0) return fail(ERR_RENAME);
        from = from_other.get();
    }
    if (container_faults::renameat(from, temp_name.c_str(), to.get(), name.c_str()) != 0)
        return fail_on_file(ERR_RENAME, "ContainerHandler::replace_container_file", "Rename",
                            store_file_path(folder, name));
    // Until the folder is on disk the new name may still be lost with power.
    if (flush_folder && container_faults::fsync_folder(to.get()) != 0) return fail(ERR_WRITE);
    return 0;
}

int set_aside_container_file(const std::string& folder, const std::string& name, std::string& moved_to) {
    moved_to.clear();
    const std::string aside = folder + "/" + UNREFERENCED_FOLDER_NAME;
    const std::string target = store_file_path(aside, name);
    if (target.empty()) return fail(ERR_RENAME);
    DirFd from(open_file_folder(folder, name, false));
    if (from.get() < 0) return fail(errno == ENOENT ? ERR_NOT_EXIST : ERR_RENAME);
    // Only a file is taken out; anything else at its place stays, and so does the file.
    struct stat st;
    if (::fstatat(from.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno == ENOENT ? ERR_NOT_EXIST : ERR_RENAME);
    if (!S_ISREG(st.st_mode)) return fail(ERR_RENAME);
    Fd to(open_set_aside_folder(folder, name, store_modes(folder).folder));
    if (to.get() < 0) return fail(ERR_CREATE);
    // A file set aside earlier under the same name stays; this one then stays in place.
    if (container_faults::renameat(from.get(), name.c_str(), to.get(), name.c_str(), RENAME_NOREPLACE) != 0)
        return fail_on_file(ERR_RENAME, "ContainerHandler::set_aside_container_file", "Rename",
                            store_file_path(folder, name));
    // Moved: a crash before the names reach the disk leaves the file at one place or the
    // other, whole, so a failed flush is traced and the file named where it now lies.
    moved_to = target;
    if (container_faults::fsync_folder(to.get()) != 0 || container_faults::fsync_folder(from.get()) != 0)
        trace_error("ContainerHandler::set_aside_container_file", "Move not flushed (%s)", target.c_str());
    return 0;
}

int container_volume(const std::string& folder, uint64_t& volume) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return fail(ERR_NOT_EXIST);
    volume = static_cast<uint64_t>(st.st_dev);
    return 0;
}

int flush_container_volume(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || container_faults::syncfs(dir.get()) != 0) return fail(ERR_WRITE);
    return 0;
}

int get_container_file_size(const std::string& folder, const std::string& name, uint64_t& size) {
    size = 0;
    DirFd dir(open_file_folder(folder, name, false));
    struct stat st;
    if (dir.get() < 0 || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return fail(ERR_NO_DATA);
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

int verify_container_file(const std::string& folder, const std::string& name) {
    uint64_t size = 0;
    if (get_container_file_size(folder, name, size)) return 1;
    if (size == 0) return 0;
    // The size check above saw a regular file, not a link, at this place.
    return verify_encrypted_file(store_file_path(folder, name));
}

bool container_file_exists(const std::string& folder, const std::string& name) {
    DirFd dir(open_file_folder(folder, name, false));
    struct stat st;
    return dir.get() >= 0 && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

bool container_file_absent(const std::string& folder, const std::string& name) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::lstat(store_file_path(folder, name).c_str(), &st) != 0 && errno == ENOENT;
}

bool set_aside_file_exists(const std::string& folder, const std::string& name) {
    Fd dir(open_set_aside_folder(folder, name));
    struct stat st;
    return dir.get() >= 0 && ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

int check_container(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(ERR_CREATE);
    ::unlinkat(dir.get(), CHECK_FILE_NAME, 0);
    Fd probe(
        ::openat(dir.get(), CHECK_FILE_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (probe.get() < 0) return fail(ERR_CREATE);
    probe.reset();
    ::unlinkat(dir.get(), CHECK_FILE_NAME, 0);
    return 0;
}

int write_copy_record(const std::string& folder, const std::string& bytes) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(ERR_CREATE);
    (void)::unlinkat(dir.get(), COPY_RECORD_TEMP_NAME, 0);
    Fd file(::openat(dir.get(), COPY_RECORD_TEMP_NAME, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (file.get() < 0) return fail(ERR_CREATE);
    set_mode(file.get(), store_modes(folder).file);
    size_t written = 0;
    int failed = 0;
    while (written < bytes.size() && failed < WRITE_TRIES)
        if (write_some(file.get(), bytes.data(), bytes.size(), written)) ++failed;
    int code = written < bytes.size() ? ERR_WRITE : 0;
    // On disk before its name replaces the old record, and the name on disk before it counts.
    if (code == 0 && container_faults::fsync(file.get()) != 0)
        code = errno == ENOSPC ? ERR_NO_SPACE_ON_DISK : ERR_WRITE;
    if (container_faults::close(file.release()) != 0 && code == 0) code = ERR_WRITE;
    if (code == 0 &&
        container_faults::renameat(dir.get(), COPY_RECORD_TEMP_NAME, dir.get(), COPY_RECORD_NAME) != 0)
        code = ERR_RENAME;
    if (code) {
        (void)::unlinkat(dir.get(), COPY_RECORD_TEMP_NAME, 0);
        return fail(code);
    }
    if (container_faults::fsync_folder(dir.get()) != 0) return fail(ERR_WRITE);
    return 0;
}

int read_copy_record(const std::string& folder, std::string& bytes) {
    bytes.clear();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(ERR_OPEN);
    Fd file(::openat(dir.get(), COPY_RECORD_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return fail(errno == ENOENT ? ERR_NOT_EXIST : ERR_OPEN);
    struct stat st;
    // A record is a few lines; anything larger is not one.
    constexpr off_t LIMIT = 65536;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > LIMIT)
        return fail(ERR_BAD_DATA);
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(ERR_READ);
        got += static_cast<size_t>(n);
    }
    return 0;
}

int list_container_files(const std::string& folder, std::vector<TreeEntry>& out) {
    out.clear();
    auto add = [&](const std::string& path, const std::string& name, const struct stat& st) {
        FileStat fs;
        file_stat_fill(st, name, fs);
        TreeEntry entry;
        entry.attributes = fs.attributes;
        entry.size = fs.size;
        entry.created = fs.created;
        entry.accessed = fs.accessed;
        entry.modified = fs.modified;
        entry.folder = path;
        entry.name = name;
        out.push_back(std::move(entry));
    };
    if (walk_container(folder, add)) {
        out.clear();
        return 1;
    }
    return 0;
}

int get_container_statistics(const std::string& folder, uint64_t* drive_total_mb, uint64_t* drive_free_mb,
                             uint64_t* used_mb, int64_t* undersize, uint64_t* file_count) {
    if (drive_total_mb || drive_free_mb) {
        uint64_t total = 0;
        uint64_t free = 0;
        if (disk_space_mb(folder, total, free)) return 1;
        if (drive_total_mb) *drive_total_mb = total;
        if (drive_free_mb) *drive_free_mb = free;
    }
    if (!used_mb && !undersize && !file_count) return 0;
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    FolderSnapshots& known = statistics_cache()[root];
    StatisticsWalk walk(known);
    if (walk.walk(AT_FDCWD, root.c_str(), root, true)) {
        statistics_cache().erase(root);
        return 1;
    }
    known = std::move(walk.seen);
    if (used_mb) *used_mb = walk.space.used_mb;
    if (undersize) *undersize = static_cast<int64_t>(walk.space.rest);
    if (file_count) *file_count = walk.space.files;
    return 0;
}

void forget_statistics() {
    statistics_cache().clear();
}

void set_statistics_settle_seconds(long long seconds) {
    g_settle_seconds = seconds < 0 ? STATISTICS_SETTLE_SECONDS : seconds;
}

namespace {

StoreModes store_modes_read(const std::string& folder) {
    StoreModes modes;
    // The store catalog's mode tells whether the owner shares the container with a group.
    const std::string catalog = store_catalog_file_name();
    DirFd dir(open_file_folder(folder, catalog, false));
    struct stat st;
    if (dir.get() < 0 || ::fstatat(dir.get(), catalog.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !(st.st_mode & S_IRGRP))
        return modes;
    const unsigned group = st.st_mode & (S_IRGRP | S_IWGRP);
    modes.file |= group;
    modes.folder |= group | S_IXGRP;
    return modes;
}

}  // namespace

StoreModes store_modes(const std::string& folder) {
    KeptContainer* kept = kept_container(folder);
    if (kept && kept->modes_known) return kept->modes;
    StoreModes modes = store_modes_read(folder);
    if (kept) {
        kept->modes = modes;
        kept->modes_known = true;
    }
    return modes;
}

void keep_folders_begin() {
    ++g_keep_depth;
}

void keep_folders_end() {
    if (g_keep_depth > 0 && --g_keep_depth == 0) close_kept();
}

void forget_kept_folders() {
    close_kept();
}

void check_kept_folders() {
    for (auto k = g_kept.begin(); k != g_kept.end();) {
        struct stat st;
        const bool same = k->inode != 0 && ::stat(k->folder.c_str(), &st) == 0 && st.st_dev == k->device &&
                          st.st_ino == k->inode;
        const auto next = std::next(k);
        if (!same) retire(k);
        k = next;
    }
    // Called between requests: no operation holds a retired folder now.
    for (int fd : g_retired) ::close(fd);
    g_retired.clear();
}

int make_file_folder(const std::string& folder, const std::string& name) {
    DirFd dir(open_file_folder(folder, name, true));
    return dir.get() < 0 ? fail(ERR_CREATE) : 0;
}

int delete_container_folder(const std::string& folder) {
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (root.get() < 0 || ::fstatat(root.get(), UNREFERENCED_FOLDER_NAME, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode))
        return delete_directory_tree(folder);
    // Pack files set aside may be the only copy of what they hold: they and their folder stay.
    forget_kept_folders();
    std::vector<std::string> names;
    auto note = [&](const std::string&, const std::string& file, const struct stat&) {
        names.push_back(file);
    };
    auto enter = [&](int, const std::string& sub) {
        if (sub != UNREFERENCED_FOLDER_NAME) names.push_back(sub);
        return 0;
    };
    if (read_folder(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0), folder, note, enter)) return 1;
    for (const std::string& name : names) {
        if (::fstatat(root.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const int rc = S_ISDIR(st.st_mode) ? delete_tree_at(root.get(), name.c_str())
                       : ::unlinkat(root.get(), name.c_str(), 0) == 0 ? 0
                                                                      : fail(ERR_DELETE);
        if (rc) return 1;
    }
    return 0;
}

int copy_store_file(const std::string& source_folder, const std::string& target_folder,
                    const std::string& name) {
    Fd source;
    struct stat st;
    if (open_store_file(source_folder, name, source, st)) return 1;
    return stream_into(target_folder, source.get(), name);
}

}  // namespace DirContainerHandler

int delete_directory_tree(const std::string& folder) {
    if (path_check(folder)) return 1;
    // Folders kept open could be the ones removed now.
    DirContainerHandler::forget_kept_folders();
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail(ERR_BAD_PARAMETER);
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return errno == ENOENT ? 0 : fail(ERR_DELETE);
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    // A link in place of the folder is removed itself; what it points to stays.
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir.get(), name.c_str(), 0) == 0 ? 0 : fail(ERR_DELETE);
    return delete_tree_at(dir.get(), name.c_str());
}
