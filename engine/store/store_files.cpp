// Store files over all containers of their store: put, get with verification and repair,
// delete, size and existence.
#include "codec/envelope.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "engine/containers/container_handler.h"
#include "engine/containers/store_file_name.h"
#include "engine/engine_errors.h"
#include "engine/store/store_accounting.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_ids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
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
    const int saved = get_last_error();
    (void)set_number(doc, store_path(store) + "/free_space", space.free_mb < 0 ? 0 : space.free_mb);
    (void)set_number(doc, store_path(store) + "/undersize", space.undersize);
    set_last_error(saved);
}

// The size of the file in the store's primary container; 0 when it is not there.
int64_t primary_size(xml& doc, int store, const std::string& name) {
    const int primary = primary_container(doc, store);
    if (primary < 0) return 0;
    ContainerCursor c(doc, store, primary);
    uint64_t size = 0;
    const int saved = get_last_error();
    if (!c.ok() || ContainerHandler::get_container_file_size(doc, c.get(), name, size)) size = 0;
    set_last_error(saved);
    return static_cast<int64_t>(size);
}

void write_error(xml& doc, const std::string& store_id, int store, int container, const std::string& name) {
    count_up(doc, container_path(store, container) + "/write_errors");
    trace_error("StoreHandler", "Write error (store id=%s, container=%d, store file name=%s)",
                store_id.c_str(), container, name.c_str());
}

// A copy is good when it is empty (an empty store file is written as such) or its
// envelope's checksum holds.
bool copy_verifies(const std::string& path) {
    uint64_t size = 0;
    if (file_get_size(path, size)) return false;
    return size == 0 || verify_encrypted_file(path) == 0;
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
    const int saved = get_last_error();
    for (Target& t : targets) {
        if (t.handle) (void)ContainerHandler::close_container_file(t.handle);
        if (t.cursor) (void)ContainerHandler::delete_container_file(doc, t.cursor->get(), temp);
    }
    set_last_error(saved);
}

// A copy that missed the write keeps its old file; its unfinished one goes and it takes no
// further part in this write.
void drop_copy(xml& doc, Target& t, const std::string& temp) {
    const int saved = get_last_error();
    (void)ContainerHandler::delete_container_file(doc, t.cursor->get(), temp);
    set_last_error(saved);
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

// Streams the local file into every target's open "-$" file, chunk by chunk.
int stream_to_targets(xml& doc, const std::string& store_id, int store, const std::string& local_path,
                      uint64_t size, std::vector<Target>& targets, const std::string& temp) {
    const int fd = ::open(local_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ERR_OPEN);
    const size_t chunk = size < CHUNK ? static_cast<size_t>(size) : CHUNK;
    std::unique_ptr<char[]> buffer(new char[chunk ? chunk : 1]);
    uint64_t done = 0;
    int rc = 0;
    while (rc == 0 && done < size) {
        const size_t n = size - done < chunk ? static_cast<size_t>(size - done) : chunk;
        if (read_chunk(fd, buffer.get(), n)) {
            rc = 1;
            break;
        }
        for (Target& t : targets) {
            if (ContainerHandler::write_container_file(t.handle, buffer.get(), n) ||
                ContainerHandler::flush_container_file(t.handle)) {
                write_error(doc, store_id, store, t.index, temp);
                rc = fail(ERR_WRITE);
                break;
            }
        }
        done += n;
    }
    ::close(fd);
    return rc;
}

}  // namespace

int put_store_file(const std::string& local_path, const std::string& name) {
    const int entry_error = get_last_error();
    std::string store_id;
    const int store = store_of(name, ERR_DISK_FULL, store_id);
    if (store < 0) return 1;
    xml& doc = store_catalog();
    uint64_t size = 0;
    if (file_get_size(local_path, size)) return fail(ERR_OPEN);
    const StoreSpace space = space_of(doc, store);
    if (!store_has_room(space, static_cast<int64_t>(size))) {
        trace("StoreHandler::put_store_file",
              "Store full!! pcLocalFileName=%s pcStoreShortFileName=%s uFileSize=%llu uStoreFreeSpace=%lld",
              local_path.c_str(), name.c_str(), static_cast<unsigned long long>(size),
              static_cast<long long>(space.free_mb));
        std::string text;
        (void)doc.to_string(0, "store_catalog", text, xml::TEXT_COMPACT);  // traced as far as it goes
        trace_error("StoreHandler", "Store full (%s) -- store_catalog=%s", store_id.c_str(), text.c_str());
        return fail(ERR_DISK_FULL);
    }
    const int64_t old_size = primary_size(doc, store, name);
    const std::string temp = name + std::string(TEMP_SUFFIX);

    // Every container gets the new file under the "-$" name first. A store never has more
    // containers than a write covers; one that somehow has is refused, not left stale.
    std::vector<Target> targets;
    const int count = container_count(doc, store);
    if (count > MAX_CONTAINERS) {
        trace_error("StoreHandler", "Too many containers (store id=%s, containers=%d)", store_id.c_str(),
                    count);
        return fail(ENGINE_INCOMPLETE_MESSAGE);
    }
    for (int j = 0; j < count; ++j) {
        Target t{j, std::make_unique<ContainerCursor>(doc, store, j)};
        if (!t.cursor->ok() || ContainerHandler::open_container_file(doc, t.cursor->get(), t.handle, temp)) {
            if (!t.cursor->ok()) set_last_error(ERR_CREATE);
            const int code = get_last_error();
            write_error(doc, store_id, store, j, temp);
            if (t.cursor->ok()) targets.push_back(std::move(t));
            abandon(doc, targets, temp);
            return fail(code);
        }
        targets.push_back(std::move(t));
    }
    if (targets.empty()) return fail(ERR_WRITE);
    if (stream_to_targets(doc, store_id, store, local_path, size, targets, temp)) {
        abandon(doc, targets, temp);
        return 1;
    }

    // Every copy of this write carries one modification time, so the consistency check can
    // tell from a listing that they agree.
    const uint64_t written_at = time_now();
    for (Target& t : targets) {
        const int saved = get_last_error();
        (void)ContainerHandler::stamp_container_file(t.handle, written_at);
        set_last_error(saved);
    }

    // Reads start at the primary: its copy is made durable and put in place before any
    // other container's, and its failure fails the write while every container still holds
    // its old copy whole. A copy's failure after that is counted and traced; the
    // consistency check gives that container the primary's copy.
    const int primary_index = primary_container(doc, store);
    std::stable_partition(targets.begin(), targets.end(), [&](const Target& t) {
        return t.index == (primary_index < 0 ? 0 : primary_index);
    });
    for (size_t k = 0; k < targets.size(); ++k) {
        Target& t = targets[k];
        if (ContainerHandler::close_container_file(t.handle) == 0) continue;
        write_error(doc, store_id, store, t.index, temp);
        if (k == 0) {
            const int code = get_last_error();
            abandon(doc, targets, temp);
            return fail(code ? code : ERR_WRITE);
        }
        drop_copy(doc, t, temp);
    }
    for (size_t k = 0; k < targets.size(); ++k) {
        Target& t = targets[k];
        if (!t.cursor) continue;
        if (ContainerHandler::replace_container_file(doc, t.cursor->get(), temp, name) == 0) continue;
        write_error(doc, store_id, store, t.index, name);
        if (k == 0) {
            const int code = get_last_error();
            abandon(doc, targets, temp);
            return fail(code ? code : ERR_RENAME);
        }
        drop_copy(doc, t, temp);
    }
    write_space(doc, store, account_store_write(space, static_cast<int64_t>(size), old_size));
    // A container that missed the write is traced and counted; the write itself succeeded.
    set_last_error(entry_error);
    return 0;
}

int get_store_file(const std::string& local_path, const std::string& name) {
    std::string store_id;
    const int store = store_of(name, ERR_READ, store_id);
    if (store < 0) return 1;
    xml& doc = store_catalog();
    const int primary = primary_container(doc, store);
    if (primary >= 0) {
        ContainerCursor c(doc, store, primary);
        if (c.ok() && ContainerHandler::get_container_file(doc, c.get(), local_path, name) == 0) {
            if (copy_verifies(local_path)) return 0;
            trace_error("StoreHandler", "Damaged copy (container=%d, store file name=%s)", primary,
                        name.c_str());
            (void)file_delete(local_path);
            set_last_error(ERR_BAD_DATA);
        }
        count_up(doc, container_path(store, primary) + "/read_errors");
    }
    int code = get_last_error() ? get_last_error() : ERR_READ;
    const int count = container_count(doc, store);
    if (count == 0) return fail(code);
    int source = -1;
    for (int j = 0; j < count && source < 0; ++j) {
        ContainerCursor c(doc, store, j);
        if (!c.ok()) continue;
        if (ContainerHandler::get_container_file(doc, c.get(), local_path, name)) {
            code = get_last_error();
            continue;
        }
        if (copy_verifies(local_path)) {
            source = j;
        } else {
            code = ERR_BAD_DATA;
            (void)file_delete(local_path);
        }
    }
    if (source < 0) return fail(code);

    // The good copy goes where a copy is missing or fails its checksum; never over a good one.
    const int saved = get_last_error();
    for (int j = 0; j < count; ++j) {
        if (j == source) continue;
        ContainerCursor c(doc, store, j);
        if (!c.ok()) continue;
        if (ContainerHandler::verify_container_file(doc, c.get(), name) == 0) continue;
        (void)ContainerHandler::put_container_file(doc, c.get(), local_path, name);
    }
    set_last_error(saved);
    return 0;
}

int delete_store_file(const std::string& name) {
    std::string store_id;
    const int saved = get_last_error();
    const int store = store_of(name, ERR_DELETE, store_id);
    set_last_error(saved);
    if (store < 0) return 0;
    xml& doc = store_catalog();
    const int64_t size = primary_size(doc, store, name);
    const int count = container_count(doc, store);
    for (int j = 0; j < count; ++j) {
        ContainerCursor c(doc, store, j);
        if (c.ok()) (void)ContainerHandler::delete_container_file(doc, c.get(), name);
    }
    set_last_error(saved);
    write_space(doc, store, account_store_delete(space_of(doc, store), size));
    return 0;
}

int get_store_file_size(const std::string& name, uint64_t& size) {
    size = 0;
    std::string store_id;
    const int store = store_of(name, ERR_READ, store_id);
    if (store < 0) return 1;
    xml& doc = store_catalog();
    const int primary = primary_container(doc, store);
    if (primary < 0) return fail(ERR_NO_DATA);
    ContainerCursor c(doc, store, primary);
    if (!c.ok()) return fail(ERR_NO_DATA);
    return ContainerHandler::get_container_file_size(doc, c.get(), name, size);
}

bool store_file_exists(const std::string& name) {
    const int saved = get_last_error();
    std::string store_id;
    const int store = store_of(name, ERR_READ, store_id);
    bool exists = false;
    if (store >= 0) {
        xml& doc = store_catalog();
        const int primary = primary_container(doc, store);
        if (primary >= 0) {
            ContainerCursor c(doc, store, primary);
            exists = c.ok() && ContainerHandler::container_file_exists(doc, c.get(), name);
        }
    }
    set_last_error(saved);
    return exists;
}

bool store_file_held_anywhere(const std::string& name) {
    xml& doc = store_catalog();
    const int saved = get_last_error();
    const int store = find_store(doc, MAIN_STORE_ID);
    bool held = false;
    for (int j = 0; store >= 0 && j < container_count(doc, store) && !held; ++j) {
        ContainerCursor c(doc, store, j);
        held = c.ok() && ContainerHandler::container_file_exists(doc, c.get(), name);
    }
    set_last_error(saved);
    return held;
}

}  // namespace StoreHandler
