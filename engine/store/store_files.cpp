// Store files over all containers of their store: put, get with verification and repair,
// delete, size and existence.
#include "codec/envelope.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/text_ids.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "engine/containers/container_handler.h"
#include "engine/engine_errors.h"
#include "engine/store/store_accounting.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_ids.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_newest_copies.h"
#include "engine/store/store_password_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr size_t CHUNK = 1048576;

// The store id of a store file name: the last two characters of its base name, after a
// "-". ERR_BAD_PARAMETER for a name that is not a store file name.
int store_id_of(const std::string& name, std::string& store_id) {
    store_id.clear();
    if (!store_file_name_is_valid(name) || is_temp_store_file_name(name)) {
        trace_error("StoreHandler", "Invalid store file name (%s)", name.c_str());
        return fail(ERR_BAD_PARAMETER);
    }
    std::string base;
    path_split(name, nullptr, &base, nullptr);
    if (base.size() < 4 || base[base.size() - 3] != '-' || store_id_value(base.substr(base.size() - 2)) < 0) {
        trace_error("StoreHandler", "Invalid store file name (%s)", name.c_str());
        return fail(ERR_BAD_PARAMETER);
    }
    store_id = base.substr(base.size() - 2);
    return 0;
}

// The catalog index of the file's store; -1 with unknown_code when the catalog has none.
int store_of(const std::string& name, int unknown_code, std::string& store_id) {
    if (store_id_of(name, store_id)) return -1;
    const int store = is_loaded() ? find_store(store_catalog(), store_id) : -1;
    if (store < 0) fail(unknown_code);
    return store;
}

StoreSpace space_of(xml& doc, int store) {
    StoreSpace space;
    space.free_mb = number(doc, store_path(store) + "/free_space");
    space.undersize = number(doc, store_path(store) + "/undersize");
    return space;
}

void write_space(xml& doc, int store, const StoreSpace& space) {
    const LastErrorGuard keep;
    (void)set_number(doc, store_path(store) + "/free_space", space.free_mb < 0 ? 0 : space.free_mb);
    (void)set_number(doc, store_path(store) + "/undersize", space.undersize);
}

// The size of the file in the store's primary container; 0 when it is not there.
int64_t primary_size(xml& doc, int store, const std::string& name, bool* exists = nullptr) {
    if (exists) *exists = false;
    const int primary = primary_container(doc, store);
    if (primary < 0) return 0;
    ContainerCursor c(doc, store, primary);
    uint64_t size = 0;
    const LastErrorGuard keep;
    if (!c.ok() || ContainerHandler::get_container_file_size(doc, c.get(), name, size))
        size = 0;
    else if (exists)
        *exists = true;
    return static_cast<int64_t>(size);
}

// Set by every write error of this session: a container may hold an old copy since.
bool g_write_missed = false;
// The folders of the containers that missed a write the primary took this session: their
// copies may be older than the others'.
std::set<std::string> g_missed_folders;

void write_error(xml& doc, const std::string& store_id, int store, int container, const std::string& name) {
    g_write_missed = true;
    count_up(doc, container_path(store, container) + "/write_errors");
    trace_error("StoreHandler", "Write error (store id=%s, container=%d, store file name=%s)",
                store_id.c_str(), container, name.c_str());
}

constexpr int64_t MIB = 1048576;

// Keeps a container's used size and file count up to date as files come and go, so no
// command has to list the container to know them.
void add_to_figures(xml& doc, int store, int container, int64_t bytes, int64_t files) {
    const std::string path = container_path(store, container);
    int64_t total = number(doc, path + "/used_size") * MIB + number(doc, path + "/undersize") + bytes;
    int64_t count = number(doc, path + "/no_of_files") + files;
    const LastErrorGuard keep;
    (void)set_number(doc, path + "/used_size", total < 0 ? 0 : total / MIB);
    (void)set_number(doc, path + "/undersize", total < 0 ? 0 : total % MIB);
    (void)set_number(doc, path + "/no_of_files", count < 0 ? 0 : count);
}

// Pack files are written beside their final names and put in place together, just before
// the next catalog write (commit_pending): one run's packs share their flushes.
bool deferred_file(const std::string& name) {
    return is_pack_file_name(name);
}

// A pack file written under its "-$" name into these containers (by folder), not yet in place.
struct PendingFile {
    std::string store_id;
    std::string name;
    std::vector<std::string> folders;
};
std::vector<PendingFile> g_pending;
std::chrono::steady_clock::time_point g_pending_since;
// A run commits at least this often, so a crash late in a long run loses little.
constexpr size_t COMMIT_FILES = 2000;
constexpr auto COMMIT_AGE = std::chrono::seconds(5);

void note_missed(xml& doc, int store, int container) {
    g_missed_folders.insert(container_folder(doc, store, container));
}

void add_pending(const std::string& store_id, const std::string& name, std::vector<std::string> folders) {
    if (g_pending.empty()) g_pending_since = std::chrono::steady_clock::now();
    for (PendingFile& p : g_pending) {
        if (p.name == name) {
            p.folders = std::move(folders);
            return;
        }
    }
    g_pending.push_back(PendingFile{store_id, name, std::move(folders)});
}

bool is_pending(const std::string& name) {
    for (const PendingFile& p : g_pending)
        if (p.name == name) return true;
    return false;
}

// One container (store, index) of every file system that holds a pending file.
int pending_volumes(xml& doc, std::vector<std::pair<int, int>>& out) {
    out.clear();
    std::vector<uint64_t> seen;
    for (int i = 0; i < store_count(doc); ++i) {
        const std::string id = text(doc, store_path(i) + "/store_id");
        for (int j = 0; j < container_count(doc, i); ++j) {
            const std::string folder = container_folder(doc, i, j);
            const bool touched = std::any_of(g_pending.begin(), g_pending.end(), [&](const PendingFile& p) {
                return p.store_id == id &&
                       std::find(p.folders.begin(), p.folders.end(), folder) != p.folders.end();
            });
            if (!touched) continue;
            ContainerCursor c(doc, i, j);
            uint64_t volume = 0;
            if (!c.ok() || ContainerHandler::container_volume(doc, c.get(), volume)) return fail(ERR_WRITE);
            if (std::find(seen.begin(), seen.end(), volume) != seen.end()) continue;
            seen.push_back(volume);
            out.emplace_back(i, j);
        }
    }
    return 0;
}

// Flushes each of those file systems once.
int flush_volumes(xml& doc, const std::vector<std::pair<int, int>>& volumes) {
    for (const auto& [store, container] : volumes) {
        ContainerCursor c(doc, store, container);
        if (!c.ok() || ContainerHandler::flush_container_volume(doc, c.get())) {
            trace_error("StoreHandler", "Flush error (store=%d, container=%d)", store, container);
            return fail(ERR_WRITE);
        }
    }
    return 0;
}

// Renames the pending file into place in one container; true when it is there now.
bool place_pending(xml& doc, int store, int container, PendingFile& p) {
    const std::string folder = container_folder(doc, store, container);
    const auto at = std::find(p.folders.begin(), p.folders.end(), folder);
    if (at == p.folders.end()) return false;
    ContainerCursor c(doc, store, container);
    const std::string temp = temp_store_file_name(p.name);
    if (!c.ok() || ContainerHandler::replace_container_file(doc, c.get(), temp, p.name, false)) {
        write_error(doc, p.store_id, store, container, p.name);
        return false;
    }
    p.folders.erase(at);
    return true;
}

// Writes a copy held in memory into one container under its "-$" name, on this thread (the
// user is asked to retry a failing write); a failure is counted and the container misses
// the write.
int write_copy_here(xml& doc, const std::string& store_id, int store, int container, const std::string& temp,
                    const std::string& bytes, uint64_t written_at) {
    ContainerCursor c(doc, store, container);
    ContainerWriteHandle* handle = nullptr;
    int rc = !c.ok() || ContainerHandler::open_container_file(doc, c.get(), handle, temp);
    if (rc == 0) {
        rc = ContainerHandler::write_container_file(handle, bytes.data(), bytes.size());
        if (rc == 0) {
            const LastErrorGuard keep;
            (void)ContainerHandler::stamp_container_file(handle, written_at);
        }
        if (ContainerHandler::close_container_file(handle, false)) rc = 1;
    }
    if (rc == 0) return 0;
    const LastErrorGuard keep;
    write_error(doc, store_id, store, container, temp);
    note_missed(doc, store, container);
    if (c.ok()) (void)ContainerHandler::delete_container_file(doc, c.get(), temp);
    return 1;
}

// Copies being written on the background thread (ContainerHandler::start_copy), by "-$"
// name and container folder, with what their write added to the container's figures.
struct StartedCopy {
    std::string store_id;
    std::string name;
    std::string folder;
    int64_t grown;
    bool existed;
};
std::vector<StartedCopy> g_started;

int start_copy(xml& doc, const std::string& store_id, int store, int container, const std::string& name,
               const std::string& bytes, uint64_t written_at, int64_t grown, bool existed) {
    ContainerCursor c(doc, store, container);
    if (!c.ok() || ContainerHandler::start_copy(doc, c.get(), temp_store_file_name(name), bytes, written_at))
        return 1;
    g_started.push_back(StartedCopy{store_id, name, container_folder(doc, store, container), grown, existed});
    return 0;
}

// Waits for the copies of the background thread. One that failed is written again on this
// thread, where a failing write asks the user as any other does; failing again, its
// container misses the write: it keeps its old copy and takes no part in the commit.
void finish_copies() {
    if (g_started.empty()) return;
    const std::vector<ContainerHandler::FailedCopy> failed = ContainerHandler::finish_copies();
    std::vector<StartedCopy> started;
    started.swap(g_started);
    if (failed.empty() || !is_loaded()) return;
    xml& doc = store_catalog();
    for (const ContainerHandler::FailedCopy& f : failed) {
        const auto copy = std::find_if(started.begin(), started.end(), [&](const StartedCopy& c) {
            return c.folder == f.folder && temp_store_file_name(c.name) == f.name;
        });
        if (copy == started.end()) continue;
        const int store = find_store(doc, copy->store_id);
        int container = -1;
        for (int j = 0; store >= 0 && j < container_count(doc, store) && container < 0; ++j)
            if (container_folder(doc, store, j) == f.folder) container = j;
        trace_error("StoreHandler", "Background copy failed (%s, code %d)", f.name.c_str(), f.code);
        if (container >= 0 &&
            write_copy_here(doc, copy->store_id, store, container, f.name, f.bytes, f.modified) == 0)
            continue;
        if (container >= 0) add_to_figures(doc, store, container, -copy->grown, copy->existed ? 0 : -1);
        for (PendingFile& p : g_pending)
            if (p.name == copy->name) std::erase(p.folders, f.folder);
    }
}

// keep_copy_order for every store: 1 with its code when one store's order could not be kept.
int keep_every_copy_order(xml& doc) {
    int code = 0;
    for (int i = 0; i < store_count(doc); ++i)
        if (keep_copy_order(doc, i)) code = last_error_or(ERR_WRITE);
    return code ? fail(code) : 0;
}

}  // namespace

int commit_pending() {
    finish_copies();
    if (g_pending.empty() || !is_loaded()) return 0;
    xml& doc = store_catalog();
    const int entry_error = get_last_error();
    // No rename before the data is on disk: a crash then leaves the old name whole.
    std::vector<std::pair<int, int>> volumes;
    if (pending_volumes(doc, volumes) || flush_volumes(doc, volumes)) return 1;
    // A container that missed a pending file is behind the others before any of them holds
    // it under its name. When none can say so, nothing is put in place: the files stay
    // pending and every old copy whole, as for a write whose primary fails.
    if (keep_every_copy_order(doc)) return 1;
    // The primary containers first, then the others: the copy that is read first is the
    // first one in place. A file the primary could not take goes nowhere else yet: it stays
    // pending whole, as a write whose primary fails leaves every old copy.
    std::vector<bool> placed(g_pending.size(), false);
    std::vector<bool> held_back(g_pending.size(), false);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < g_pending.size(); ++k) {
            PendingFile& p = g_pending[k];
            const int store = find_store(doc, p.store_id);
            if (store < 0 || held_back[k]) continue;
            const int primary = primary_container(doc, store);
            for (int j = 0; j < container_count(doc, store); ++j) {
                if ((j == primary) != (pass == 0)) continue;
                const bool expected = std::find(p.folders.begin(), p.folders.end(),
                                                container_folder(doc, store, j)) != p.folders.end();
                if (place_pending(doc, store, j, p))
                    placed[k] = true;
                else if (pass == 0 && expected)
                    held_back[k] = true;
                else if (expected)
                    note_missed(doc, store, j);
            }
        }
    }
    // The folders that received the new names, all at once: only then may a catalog name them.
    const bool renames_flushed = flush_volumes(doc, volumes) == 0;
    const int order_error = keep_every_copy_order(doc) ? last_error_or(ERR_WRITE) : 0;
    std::vector<PendingFile> left;
    for (size_t k = 0; k < g_pending.size(); ++k) {
        if (placed[k]) continue;
        // In no container yet: kept, so the next commit tries again and no catalog names it
        // before it is somewhere.
        trace_error("StoreHandler", "Store file not put in place (%s)", g_pending[k].name.c_str());
        left.push_back(std::move(g_pending[k]));
    }
    g_pending = std::move(left);
    if (!renames_flushed) return 1;
    // In place, but a later start could take a copy that missed them for the newest.
    if (order_error) return fail(order_error);
    if (!g_pending.empty()) return fail(ERR_RENAME);
    set_last_error(entry_error);
    return 0;
}

bool commit_due() {
    return !g_pending.empty() && (g_pending.size() >= COMMIT_FILES ||
                                  std::chrono::steady_clock::now() - g_pending_since >= COMMIT_AGE);
}

void drop_pending() {
    // What the background thread writes meanwhile stays beside its names, as after a crash.
    (void)ContainerHandler::finish_copies();
    g_started.clear();
    g_pending.clear();
}

bool write_missed() {
    return g_write_missed;
}

void forget_missed_writes() {
    g_write_missed = false;
    g_missed_folders.clear();
}

bool container_missed_write(xml& doc, int store, int container) {
    return g_missed_folders.count(container_folder(doc, store, container)) != 0;
}

void forget_missed_write(xml& doc, int store, int container) {
    g_missed_folders.erase(container_folder(doc, store, container));
}

void note_missed_write(xml& doc, int store, int container) {
    g_write_missed = true;
    note_missed(doc, store, container);
}

namespace {
bool g_read_only = false;
int g_read_only_refusal = TEXT_STORE_READ_ONLY;
}  // namespace

bool store_read_only() {
    return g_read_only;
}

void set_store_read_only(bool read_only, int refusal) {
    g_read_only = read_only;
    g_read_only_refusal = refusal;
}

int refuse_when_read_only() {
    return g_read_only ? fail(g_read_only_refusal) : 0;
}

namespace {

// A copy is good when it is empty (an empty store file is written as such) or its
// envelope's checksum holds.
bool copy_verifies(const std::string& path) {
    uint64_t size = 0;
    if (file_get_size(path, size)) return false;
    return size == 0 || verify_encrypted_file(path) == 0;
}

// The check of a store file read whole into memory: empty, or an envelope whose checksum holds.
int content_verifies(std::string_view bytes) {
    return bytes.empty() || verify_envelope(bytes) == 0 ? 0 : fail(ERR_BAD_DATA);
}

// Fetches one container's copy to the local path and checks it: from the bytes the copy
// read where the file came in one piece (then the copy is remembered as checked, as
// verify_encrypted_file does, so a reader of it need not hash it again), else by reading
// the copy back. 0 when the copy is whole; 1 with ERR_BAD_DATA (no local file left) or the
// copy's code.
int fetch_checked(xml& doc, unsigned short cursor, const std::string& local_path, const std::string& name) {
    bool checked = false;
    if (ContainerHandler::get_container_file(doc, cursor, local_path, name, &content_verifies, &checked))
        return 1;
    if (checked) {
        struct stat st;
        if (::lstat(local_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            envelope_note_checked(st);
        return 0;
    }
    if (copy_verifies(local_path)) return 0;
    (void)file_delete(local_path);
    return fail(ERR_BAD_DATA);
}

// One container being written: its cursor and its open "-$" file.
struct Target {
    int index;
    std::unique_ptr<ContainerCursor> cursor;
    ContainerWriteHandle* handle = nullptr;
};

// Closes what is open and removes every "-$" made so far (an empty or partial file under
// that name is worth nothing).
void abandon(xml& doc, std::vector<Target>& targets, const std::string& temp) {
    const LastErrorGuard keep;
    for (Target& t : targets) {
        if (t.handle) (void)ContainerHandler::close_container_file(t.handle);
        if (t.cursor) (void)ContainerHandler::delete_container_file(doc, t.cursor->get(), temp);
    }
}

// A copy that missed the write keeps its old file; its unfinished one goes and it takes no
// further part in this write.
void drop_copy(xml& doc, int store, Target& t, const std::string& temp) {
    note_missed(doc, store, t.index);
    {
        const LastErrorGuard keep;
        (void)ContainerHandler::delete_container_file(doc, t.cursor->get(), temp);
    }
    t.cursor.reset();
}

int read_chunk(int fd, char* buffer, size_t length) {
    size_t got = 0;
    int failures = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || ++failures >= 8) return fail(ERR_READ);
    }
    return 0;
}

// Writes one piece of the file into every target's open "-$" file.
int write_to_targets(xml& doc, const std::string& store_id, int store, const char* data, size_t length,
                     std::vector<Target>& targets, const std::string& temp) {
    for (Target& t : targets) {
        if (ContainerHandler::write_container_file(t.handle, data, length) ||
            ContainerHandler::flush_container_file(t.handle)) {
            write_error(doc, store_id, store, t.index, temp);
            return fail(ERR_WRITE);
        }
    }
    return 0;
}

// Streams the source into every target's open "-$" file: the bytes already read first, then
// the rest chunk by chunk.
int stream_to_targets(xml& doc, const std::string& store_id, int store, const StoreSource& source,
                      std::vector<Target>& targets, const std::string& temp) {
    const uint64_t size = source.size;
    uint64_t done = std::min<uint64_t>(source.head.size(), size);
    if (done &&
        write_to_targets(doc, store_id, store, source.head.data(), static_cast<size_t>(done), targets, temp))
        return 1;
    if (done == size) return 0;
    const uint64_t rest = size - done;
    const size_t chunk = rest < CHUNK ? static_cast<size_t>(rest) : CHUNK;
    std::unique_ptr<char[]> buffer(new char[chunk]);
    while (done < size) {
        const size_t n = size - done < chunk ? static_cast<size_t>(size - done) : chunk;
        if (read_chunk(source.fd, buffer.get(), n) ||
            write_to_targets(doc, store_id, store, buffer.get(), n, targets, temp))
            return 1;
        done += n;
    }
    return 0;
}

// A local file opened for a store write, closed with the object.
class OpenedSource {
public:
    ~OpenedSource() {
        if (source.fd >= 0) ::close(source.fd);
    }
    int open(const std::string& local_path) {
        // Never waits: a pipe in place of the file is refused, not read.
        source.fd = ::open(local_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (source.fd < 0 || ::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(ERR_OPEN);
        source.size = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    StoreSource source;
};

// put_store_file from a local path (opened here) or an open source.
int put_from(const std::string* local_path, const StoreSource* given, const std::string& name) {
    const int entry_error = get_last_error();
    std::string store_id;
    const int store = store_of(name, ERR_DISK_FULL, store_id);
    if (store < 0) return 1;
    if (g_read_only) {
        // The login counters only live on for the session; nothing else is written.
        if (name == userstate_table_file_name()) return 0;
        return refuse_when_read_only();
    }
    const bool defer = deferred_file(name);
    // Every other store file is a catalog or database that may name pack files: those are
    // put in place first, and the identifier counter is kept with it.
    if (!defer) {
        if (commit_pending()) return 1;
        keep_pack_id_counter();
    } else if (is_pending(name) && commit_pending()) {
        return 1;  // a second write of a pending pack measures what it replaces
    }
    xml& doc = store_catalog();
    OpenedSource opened;
    if (!given && opened.open(*local_path)) return 1;
    const StoreSource& source = given ? *given : opened.source;
    const uint64_t size = source.size;
    const StoreSpace space = space_of(doc, store);
    if (!store_has_room(space, static_cast<int64_t>(size))) {
        trace("StoreHandler::put_store_file",
              "Store full!! pcLocalFileName=%s pcStoreShortFileName=%s uFileSize=%llu uStoreFreeSpace=%lld",
              local_path ? local_path->c_str() : "(open file)", name.c_str(),
              static_cast<unsigned long long>(size), static_cast<long long>(space.free_mb));
        std::string text;
        (void)doc.to_string(0, "store_catalog", text, xml::TEXT_COMPACT);  // traced as far as it goes
        trace_error("StoreHandler", "Store full (%s) -- store_catalog=%s", store_id.c_str(), text.c_str());
        return fail(ERR_DISK_FULL);
    }
    bool existed = false;
    const int64_t old_size = primary_size(doc, store, name, &existed);
    const std::string temp = temp_store_file_name(name);

    // Every container gets the new file under the "-$" name first. A store never has more
    // containers than a write covers; one that somehow has is refused, not left stale.
    std::vector<Target> targets;
    const int count = container_count(doc, store);
    if (count > MAX_CONTAINERS) {
        trace_error("StoreHandler", "Too many containers (store id=%s, containers=%d)", store_id.c_str(),
                    count);
        return fail(ENGINE_INCOMPLETE_MESSAGE);
    }
    const int primary_index = std::max(primary_container(doc, store), 0);
    // A pack held whole in memory goes into the further containers on the background
    // thread, once the primary has taken it; they are waited for before the run's flush.
    const bool in_background = defer && count > 1 && source.head.size() == size;
    std::vector<int> later;
    for (int j = 0; j < count; ++j) {
        if (in_background && j != primary_index) {
            later.push_back(j);
            continue;
        }
        Target t{j, std::make_unique<ContainerCursor>(doc, store, j)};
        if (!t.cursor->ok() || ContainerHandler::open_container_file(doc, t.cursor->get(), t.handle, temp)) {
            if (!t.cursor->ok()) set_last_error(ERR_CREATE);
            const LastErrorGuard keep;
            write_error(doc, store_id, store, j, temp);
            // Another container that cannot take the file (a disk that is gone) keeps its old
            // copy and misses this write, as a copy that fails later does: reads start at the
            // primary, and the check of the next start gives it the primary's copy. Only a
            // primary that cannot take it fails the write, and leaves every copy as it was.
            if (j != primary_index) {
                note_missed(doc, store, j);
                continue;
            }
            if (t.cursor->ok()) targets.push_back(std::move(t));
            abandon(doc, targets, temp);
            return 1;
        }
        targets.push_back(std::move(t));
    }
    if (targets.empty()) return fail(ERR_WRITE);
    if (stream_to_targets(doc, store_id, store, source, targets, temp)) {
        abandon(doc, targets, temp);
        return 1;
    }

    // Every copy of this write carries one modification time, so the consistency check can
    // tell from a listing that they agree. A store of one container has nothing to compare.
    const uint64_t written_at = time_now();
    for (Target& t : targets) {
        if (count == 1) break;
        const LastErrorGuard keep;
        (void)ContainerHandler::stamp_container_file(t.handle, written_at);
    }

    // Reads start at the primary: its copy is made durable and put in place before any
    // other container's, and its failure fails the write while every container still holds
    // its old copy whole. A copy's failure after that is counted and traced; the
    // consistency check gives that container the primary's copy.
    std::stable_partition(targets.begin(), targets.end(),
                          [&](const Target& t) { return t.index == primary_index; });

    const int64_t grown = static_cast<int64_t>(size) - old_size;
    if (defer) {
        // Flushed and put in place with the rest of the run (commit_pending), the primary's
        // copy first there too.
        std::vector<std::string> folders;
        for (size_t k = 0; k < targets.size(); ++k) {
            Target& t = targets[k];
            if (ContainerHandler::close_container_file(t.handle, false) == 0) {
                folders.push_back(container_folder(doc, store, t.index));
                add_to_figures(doc, store, t.index, grown, existed ? 0 : 1);
                continue;
            }
            write_error(doc, store_id, store, t.index, temp);
            if (k == 0) {
                const int code = last_error_or(ERR_WRITE);
                abandon(doc, targets, temp);
                return fail(code);
            }
            drop_copy(doc, store, t, temp);
        }
        if (!later.empty()) {
            const std::string bytes(source.head);
            for (const int j : later) {
                if (start_copy(doc, store_id, store, j, name, bytes, written_at, grown, existed) == 0 ||
                    write_copy_here(doc, store_id, store, j, temp, bytes, written_at) == 0) {
                    folders.push_back(container_folder(doc, store, j));
                    add_to_figures(doc, store, j, grown, existed ? 0 : 1);
                }
            }
        }
        add_pending(store_id, name, std::move(folders));
        write_space(doc, store, account_store_write(space, static_cast<int64_t>(size), old_size));
        set_last_error(entry_error);
        return 0;
    }
    for (size_t k = 0; k < targets.size(); ++k) {
        Target& t = targets[k];
        if (ContainerHandler::close_container_file(t.handle) == 0) continue;
        write_error(doc, store_id, store, t.index, temp);
        if (k == 0) {
            const int code = last_error_or(ERR_WRITE);
            abandon(doc, targets, temp);
            return fail(code);
        }
        drop_copy(doc, store, t, temp);
    }
    // A container that could not take the write, or whose copy did not reach the disk, is
    // behind the others before any of them holds it under its name. When none can say so,
    // the write fails with every old copy whole: done, it could be undone by the next start
    // from a copy that missed it.
    if (keep_copy_order(doc, store)) {
        const int code = last_error_or(ERR_WRITE);
        abandon(doc, targets, temp);
        return fail(code);
    }
    for (size_t k = 0; k < targets.size(); ++k) {
        Target& t = targets[k];
        if (!t.cursor) continue;
        if (ContainerHandler::replace_container_file(doc, t.cursor->get(), temp, name) == 0) {
            add_to_figures(doc, store, t.index, grown, existed ? 0 : 1);
            continue;
        }
        write_error(doc, store_id, store, t.index, name);
        if (k == 0) {
            const int code = last_error_or(ERR_RENAME);
            abandon(doc, targets, temp);
            return fail(code);
        }
        drop_copy(doc, store, t, temp);
    }
    write_space(doc, store, account_store_write(space, static_cast<int64_t>(size), old_size));
    // In place, but no container could record that it holds the newest copy: not reported
    // done, since a start from a copy that missed it would undo it.
    if (keep_copy_order(doc, store)) return 1;
    // The settings, and the records of the copies that missed it, know from now on that copies
    // older than this one hold replaced passwords.
    if (holds_passwords(name)) {
        std::vector<int> took;
        for (const Target& t : targets)
            if (t.cursor) took.push_back(t.index);
        remember_password_change(doc, store, took);
    }
    // A container that missed the write is traced and counted; the write itself succeeded.
    set_last_error(entry_error);
    return 0;
}

// Runs read on the primary container of the store that holds name, once a pending write of
// name is committed: what reading one file's bytes or size needs. missing: the error when the
// store has no usable primary container.
// The store that holds name, once a pending write of name is committed; -1 with the last
// error set when there is none or the commit fails.
int store_to_read(const std::string& name) {
    std::string store_id;
    const int store = store_of(name, ERR_READ, store_id);
    if (store < 0 || (is_pending(name) && commit_pending())) return -1;
    return store;
}

template <class Read>
int on_primary_container(const std::string& name, int missing, Read&& read) {
    const int store = store_to_read(name);
    if (store < 0) return 1;
    xml& doc = store_catalog();
    const int primary = primary_container(doc, store);
    if (primary < 0) return fail(missing);
    ContainerCursor c(doc, store, primary);
    if (!c.ok()) return fail(missing);
    return read(doc, c.get());
}

}  // namespace

int put_store_file(const std::string& local_path, const std::string& name) {
    return put_from(&local_path, nullptr, name);
}

int put_store_file(const StoreSource& source, const std::string& name) {
    return put_from(nullptr, &source, name);
}

int get_store_file(const std::string& local_path, const std::string& name, bool* no_whole_copy) {
    if (no_whole_copy) *no_whole_copy = false;
    const int store = store_to_read(name);
    if (store < 0) return 1;
    xml& doc = store_catalog();
    const int primary = primary_container(doc, store);
    if (primary >= 0) {
        ContainerCursor c(doc, store, primary);
        if (c.ok()) {
            if (fetch_checked(doc, c.get(), local_path, name) == 0) return 0;
            if (get_last_error() == ERR_BAD_DATA)
                trace_error("StoreHandler", "Damaged copy (container=%d, store file name=%s)", primary,
                            name.c_str());
        }
        count_up(doc, container_path(store, primary) + "/read_errors");
    }
    int code = last_error_or(ERR_READ);
    const int count = container_count(doc, store);
    if (count == 0) return fail(code);
    int source = -1;
    // Containers that took every write are asked first, the newest by their records first:
    // a copy in one that missed a write may be whole and still older. Every container is
    // asked once.
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool missed_a = container_missed_write(doc, store, a);
        if (missed_a != container_missed_write(doc, store, b)) return !missed_a;
        return copy_generation(doc, store, a) > copy_generation(doc, store, b);
    });
    // Containers whose answer is the file's own loss: a copy that fails its checksum, or no
    // file of the name in a folder that is there. A container or disk that did not answer
    // is not one of them.
    int lost = 0;
    for (const int j : order) {
        if (source >= 0) break;
        // An older copy is handed out only to read: a session that writes could save it
        // over the newest.
        if (!g_read_only && !may_stand_in(doc, store, j, name)) {
            trace_error("StoreHandler", "Only an older copy of %s is whole (container=%d): not used",
                        name.c_str(), j);
            continue;
        }
        ContainerCursor c(doc, store, j);
        if (!c.ok()) continue;
        if (fetch_checked(doc, c.get(), local_path, name)) {
            code = get_last_error();
            if (code == ERR_BAD_DATA || ContainerHandler::container_file_absent(doc, c.get(), name)) ++lost;
            continue;
        }
        source = j;
    }
    if (source < 0) {
        if (no_whole_copy) *no_whole_copy = lost == count;
        return fail(code);
    }
    if (g_read_only) return 0;

    // The good copy goes where a copy is missing or fails its checksum; never over a good one.
    const LastErrorGuard keep;
    for (int j = 0; j < count; ++j) {
        if (j == source) continue;
        ContainerCursor c(doc, store, j);
        if (!c.ok()) continue;
        if (ContainerHandler::verify_container_file(doc, c.get(), name) == 0) continue;
        (void)ContainerHandler::put_container_file(doc, c.get(), local_path, name);
    }
    return 0;
}

int read_store_file(const std::string& name, size_t limit, std::string& bytes) {
    bytes.clear();
    return on_primary_container(name, ERR_READ, [&](xml& doc, unsigned short container) {
        return ContainerHandler::read_container_file(doc, container, name, limit, &content_verifies, bytes);
    });
}

int delete_store_file(const std::string& name) {
    std::string store_id;
    if (refuse_when_read_only()) return 1;
    LastErrorGuard keep;
    const int store = store_of(name, ERR_DELETE, store_id);
    if (store < 0) return 0;
    if (is_pending(name)) (void)commit_pending();
    xml& doc = store_catalog();
    bool existed = false;
    const int64_t size = primary_size(doc, store, name, &existed);
    const int count = container_count(doc, store);
    bool failed = false;
    for (int j = 0; j < count; ++j) {
        ContainerCursor c(doc, store, j);
        if (c.ok() && existed && ContainerHandler::container_file_exists(doc, c.get(), name))
            add_to_figures(doc, store, j, -size, -1);
        if (c.ok() && ContainerHandler::delete_container_file(doc, c.get(), name)) failed = true;
    }
    write_space(doc, store, account_store_delete(space_of(doc, store), size));
    // A copy left behind is a failure with its own code, not with whatever came before.
    if (failed) {
        keep.dismiss();
        return fail(ERR_DELETE);
    }
    return 0;
}

int get_store_file_size(const std::string& name, uint64_t& size) {
    size = 0;
    return on_primary_container(name, ERR_NO_DATA, [&](xml& doc, unsigned short container) {
        return ContainerHandler::get_container_file_size(doc, container, name, size);
    });
}

bool store_file_exists(const std::string& name) {
    const LastErrorGuard keep;
    std::string store_id;
    const int store = store_of(name, ERR_READ, store_id);
    bool exists = store >= 0 && is_pending(name);
    if (store >= 0 && !exists) {
        xml& doc = store_catalog();
        const int primary = primary_container(doc, store);
        if (primary >= 0) {
            ContainerCursor c(doc, store, primary);
            exists = c.ok() && ContainerHandler::container_file_exists(doc, c.get(), name);
        }
    }
    return exists;
}

namespace {

// Whether any container of the file's store holds it where `holds` looks (or, with pending,
// it is a pending pack file).
bool any_container_holds(const std::string& name, bool (*holds)(xml&, unsigned short, const std::string&),
                         bool pending) {
    const LastErrorGuard keep;
    std::string store_id;
    const int store = store_of(name, ERR_READ, store_id);
    bool held = store >= 0 && pending && is_pending(name);
    xml& doc = store_catalog();
    for (int j = 0; store >= 0 && j < container_count(doc, store) && !held; ++j) {
        ContainerCursor c(doc, store, j);
        held = c.ok() && holds(doc, c.get(), name);
    }
    return held;
}

}  // namespace

bool store_file_held_anywhere(const std::string& name) {
    return any_container_holds(name, &ContainerHandler::container_file_exists, true);
}

bool store_file_set_aside_anywhere(const std::string& name) {
    return any_container_holds(name, &ContainerHandler::set_aside_file_exists, false);
}

}  // namespace StoreHandler
