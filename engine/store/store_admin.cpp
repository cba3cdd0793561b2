// Store and container administration: the catalog's stores and containers added, renamed
// and removed, and the primary container chosen.
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/utf.h"
#include "engine/config.h"
#include "engine/containers/container_folders.h"
#include "engine/containers/container_handler.h"
#include "engine/engine_errors.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_ids.h"
#include "engine/store/store_layout.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr const char* TAG = "StoreHandler";
constexpr int64_t STORE_SIZE_MIN = 5;
constexpr int64_t STORE_SIZE_MAX = 1048576;
constexpr int STORE_ID_LAST = 1295;
constexpr int ATTR_SIZE = 32;

std::string attr(xml& doc, const std::string& path) {
    char value[ATTR_SIZE] = {};
    const LastErrorGuard keep;
    if (doc.get_attr(0, path.c_str(), value, ATTR_SIZE)) value[0] = 0;
    return value;
}

// The index of the store's container whose "__id__" is the id; -1 when none is.
int find_container(xml& doc, int store, const std::string& container_id) {
    if (container_id.empty()) return -1;
    for (int j = 0; j < container_count(doc, store); ++j)
        if (attr(doc, container_path(store, j) + "/__id__") == container_id) return j;
    return -1;
}

int renumber_containers(xml& doc, int store) {
    for (int j = 0; j < container_count(doc, store); ++j)
        if (doc.set_attr(0, (container_path(store, j) + "/__id__").c_str(), std::to_string(j).c_str()))
            return 1;
    return 0;
}

std::string today() {
    return time_format(time_today());
}

// The administration commands add, copy and remove whole containers: their files are counted.
int save() {
    refresh_all_store_statistics();
    return save_store_catalog();
}

// Every folder a new container must keep clear of: the containers of all stores and the
// engine's home.
std::vector<std::string> occupied_folders(xml& doc) {
    std::vector<std::string> out;
    for (int i = 0; i < store_count(doc); ++i)
        for (int j = 0; j < container_count(doc, i); ++j) out.push_back(container_folder(doc, i, j));
    out.push_back(config().get("program/home_dir"));
    return out;
}

// New containers' folders must be absolute paths the engine can make folders of, not the
// folder of, inside or around another container or the engine's home.
// ENGINE_FOLDER_UNUSABLE otherwise.
int check_new_folders(const std::vector<std::string>& paths, xml& doc) {
    if (container_folders::first_unusable(paths, occupied_folders(doc)) >= 0)
        return fail(ENGINE_FOLDER_UNUSABLE);
    return 0;
}

bool directory_kind(const std::string& kind) {
    return kind.empty() || kind == "directory";
}

// A store size in MB as the document gives it: digits only, within the accepted range.
bool store_size_accepted(const std::string& text) {
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int64_t size = std::strtoll(text.c_str(), nullptr, 10);
    return size >= STORE_SIZE_MIN && size <= STORE_SIZE_MAX;
}

// The first store id from "01" on that no store has; empty when all are taken.
std::string free_store_id(xml& doc) {
    for (int v = 1; v <= STORE_ID_LAST; ++v) {
        const std::string id = store_id_from_value(v);
        if (find_store(doc, id) < 0) return id;
    }
    return {};
}

// The primary container of the main store now lies elsewhere: the settings value follows it
// so the next start finds the catalog there, and so does the store's lock.
void follow_primary(xml& doc, int store, int container) {
    if (text(doc, store_path(store) + "/store_id") != MAIN_STORE_ID) return;
    const std::string folder = container_folder(doc, store, container);
    if (settings_set_string(PRIMARY_CONTAINER_SETTING, utf8_to_utf16(folder)))
        trace_error(TAG, "The setting %s could not be written (%s)", PRIMARY_CONTAINER_SETTING,
                    folder.c_str());
    (void)move_store_lock(folder);
}

// Deletes a container's folder through a copy of its element (the element itself may be gone).
void delete_container_folder(xml& element) {
    const LastErrorGuard keep;
    unsigned short cursor = xml::NO_CURSOR;
    if (element.open_cursor(&cursor, 0, "container") == 0) {
        (void)ContainerHandler::delete_container(element, cursor);
        element.close_cursor(cursor);
    }
}

int copy_of_container(xml& doc, int store, int container, xml& out) {
    if (out.create(nullptr, "container")) return 1;
    return out.copy_element(0, "container", doc, 0, container_path(store, container).c_str());
}

// The container's folder is there and lists.
bool container_lists(xml& doc, int store, int container) {
    ContainerCursor c(doc, store, container);
    std::vector<TreeEntry> files;
    const LastErrorGuard keep;
    // A folder that is gone (a disk not there) would list as empty.
    const bool ok = c.ok() && ContainerHandler::container_exists(doc, c.get()) &&
                    ContainerHandler::list_container_files(doc, c.get(), files) == 0;
    return ok;
}

// Every container of the store lists and holds no file.
bool store_is_empty(xml& doc, int store) {
    for (int j = 0; j < container_count(doc, store); ++j) {
        ContainerCursor c(doc, store, j);
        std::vector<TreeEntry> files;
        if (!c.ok() || ContainerHandler::list_container_files(doc, c.get(), files) || !files.empty())
            return false;
    }
    return true;
}

bool folder_is_empty(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// A new container's folder that is there already. One that left this store, older than
// when it left, may be taken back (reuse), its files then brought in line as a new
// container's are; nothing else there is ever touched, and the refusal says what it holds.
// 0 when the folder is absent or is taken back; else 1 with the code that says why not.
int check_existing_folder(xml& doc, int store, const std::string& path, bool reuse) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : fail(TEXT_FOLDER_HOLDS_FILES);
    if (!S_ISDIR(st.st_mode)) return fail(TEXT_FOLDER_HOLDS_FILES);
    if (copy_left_store(doc, store, path)) return reuse ? 0 : fail(TEXT_CONTAINER_LEFT_REUSE);
    CopyRecord own;
    const bool store_files = read_copy_record_at(path, own) != 0 || own.present ||
                             path_exists(store_file_path(path, store_catalog_file_name()));
    if (store_files) return fail(TEXT_FOLDER_HOLDS_OTHER_CONTAINER);
    return fail(folder_is_empty(path) ? TEXT_FOLDER_EXISTS_EMPTY : TEXT_FOLDER_HOLDS_FILES);
}

}  // namespace

int new_store(xml& s) {
    if (!is_loaded()) return fail(ERR_BAD_PARAMETER);
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const int containers = [&] {
        int n = 0;
        const LastErrorGuard keep;
        if (s.count(0, "store/container", &n)) n = 0;
        return n;
    }();
    if (containers < 1 || containers > MAX_CONTAINERS || !store_size_accepted(text(s, "store/store_size")))
        return fail(ENGINE_INCOMPLETE_MESSAGE);
    // The engine hands out store ids: one brought by the client could name a store twice.
    if (!text(s, "store/store_id").empty()) return fail(ENGINE_INCOMPLETE_MESSAGE);
    std::vector<std::string> folders;
    for (int j = 0; j < containers; ++j) {
        const std::string path = xml::format_path("store/container[%d]", j);
        if (!directory_kind(attr(s, path + "/type"))) return fail(ENGINE_INCOMPLETE_MESSAGE);
        folders.push_back(text(s, path + "/path"));
    }
    if (check_new_folders(folders, doc)) return 1;
    const std::string id = free_store_id(doc);
    if (id.empty()) return fail(ENGINE_INCOMPLETE_MESSAGE);
    if (set_text(s, "store/created_on", today()) || set_text(s, "store/store_id", id)) return 1;

    const int store = store_count(doc);
    if (doc.add_element(0, "store_catalog/store") ||
        doc.copy_element(0, store_path(store).c_str(), s, 0, "store"))
        return 1;
    for (int j = 0; j < containers; ++j) {
        ContainerCursor c(doc, store, j);
        if (!c.ok() || ContainerHandler::create_container(doc, c.get())) {
            trace_error(TAG, "Container folder not created (%s)", container_folder(doc, store, j).c_str());
            (void)doc.delete_element(0, store_path(store).c_str());
            return fail(ERR_CREATE);
        }
        if (doc.set_attr(0, (container_path(store, j) + "/__id__").c_str(), std::to_string(j).c_str()))
            return 1;
    }
    if (set_text(doc, container_path(store, 0) + "/primary", "yes")) return 1;
    return save();
}

int modify_store(const std::string& store_id, const std::string& name) {
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const int store = find_store(doc, store_id);
    if (store < 0) return fail(ENGINE_UNDEFINED_STORE_ID);
    if (set_text(doc, store_path(store) + "/name", name)) return 1;
    return save();
}

int delete_store(const std::string& store_id) {
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const int store = find_store(doc, store_id);
    if (store < 0) return fail(ENGINE_UNDEFINED_STORE_ID);
    // Every container is asked, not only the primary: one that cannot be listed or that
    // still holds a file keeps the whole store.
    if (!store_is_empty(doc, store)) return fail(ERR_DELETE);
    for (int j = 0; j < container_count(doc, store); ++j) {
        ContainerCursor c(doc, store, j);
        if (c.ok()) (void)ContainerHandler::delete_container(doc, c.get());
    }
    if (doc.delete_element(0, store_path(store).c_str())) return 1;
    return save();
}

int new_container(const std::string& store_id, xml& c) {
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const std::string path = text(c, "container/path");
    if (path.empty()) return fail(ENGINE_INCOMPLETE_MESSAGE);
    const int store = find_store(doc, store_id);
    if (store < 0) return fail(ENGINE_UNDEFINED_STORE_ID);
    // Every write covers at most this many containers; a store with more takes no writes.
    if (container_count(doc, store) >= MAX_CONTAINERS || !directory_kind(attr(c, "container/type")))
        return fail(ENGINE_INCOMPLETE_MESSAGE);
    if (check_new_folders({path}, doc)) return 1;
    const bool reuse = text(c, "container/reuse") == "yes";
    if (check_existing_folder(doc, store, path, reuse)) return 1;
    const bool taken_back = reuse && path_exists(path);
    // The client marks no primary: the store keeps its own. The answer to take a folder
    // back is no part of the container.
    (void)c.delete_element(0, "container/primary");
    (void)c.delete_element(0, "container/reuse");

    const int added = container_count(doc, store);
    if (doc.add_element(0, (store_path(store) + "/container").c_str()) ||
        doc.copy_element(0, container_path(store, added).c_str(), c, 0, "container") ||
        renumber_containers(doc, store) ||
        set_text(doc, container_path(store, added) + "/created_on", today()))
        return 1;
    {
        ContainerCursor target(doc, store, added);
        if (!target.ok() || (!taken_back && ContainerHandler::create_container(doc, target.get()))) {
            trace_error(TAG, "Container folder not created (%s)", path.c_str());
            (void)doc.delete_element(0, container_path(store, added).c_str());
            return fail(ERR_CREATE);
        }
        const int primary = primary_container(doc, store);
        ContainerCursor source(doc, store, primary < 0 ? 0 : primary);
        if (source.ok() && ContainerHandler::copy_container(doc, source.get(), target.get()))
            trace_error(TAG, "Files not copied into the new container (%s)", path.c_str());
    }
    // A folder that once left the store comes back as a new container, as new as the rest,
    // and is struck from the others' lists of those that left.
    note_container_joined(doc, store, added);
    return save();
}

int modify_container(const std::string& store_id, const std::string& container_id, const std::string& name) {
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const int store = find_store(doc, store_id);
    if (store < 0) return fail(ENGINE_UNDEFINED_STORE_ID);
    const int container = find_container(doc, store, container_id);
    if (container < 0) return fail(ENGINE_UNDEFINED_CONTAINER_ID);
    if (set_text(doc, container_path(store, container) + "/name", name)) return 1;
    return save();
}

namespace {

// The element of a container whose removal failed comes back where it was, so no later save
// drops a container whose folder still holds the store. False when it could not.
bool put_container_back(xml& doc, int store, int container, xml& element) {
    const std::string place = container_path(store, container);
    const int made = container < container_count(doc, store)
                         ? doc.insert_element(0, place.c_str())
                         : doc.add_element(0, (store_path(store) + "/container").c_str());
    if (made || doc.copy_element(0, place.c_str(), element, 0, "container")) {
        trace_error(TAG, "Container element not put back (%s)", text(element, "container/path").c_str());
        return false;
    }
    return true;
}

}  // namespace

int delete_container(const std::string& store_id, const std::string& container_id) {
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const int store = find_store(doc, store_id);
    if (store < 0) return fail(ENGINE_UNDEFINED_STORE_ID);
    if (container_count(doc, store) < 2) return fail(ENGINE_CONTAINER_NEEDED);
    const int container = find_container(doc, store, container_id);
    if (container < 0) return fail(ENGINE_UNDEFINED_CONTAINER_ID);

    xml element;
    if (copy_of_container(doc, store, container, element)) return 1;
    const bool was_primary = primary_container(doc, store) == container;
    if (doc.delete_element(0, container_path(store, container).c_str())) return 1;
    // The others record that it left before a catalog without it is saved: named again, its
    // own older catalog never wins. Unrecorded, the removal is not done.
    if (note_container_left(doc, store, text(element, "container/path"))) {
        const int code = last_error_or(ERR_WRITE);
        trace_error(TAG, "No container records that %s left: it stays",
                    text(element, "container/path").c_str());
        (void)put_container_back(doc, store, container, element);
        refresh_all_store_statistics();
        return fail(code);
    }
    // The primary's place goes to the first container that took every write of this session:
    // one that missed a write holds older copies, which would win at the next check.
    int successor = 0;
    if (was_primary) {
        for (int j = 0; j < container_count(doc, store); ++j)
            if (!container_missed_write(doc, store, j)) {
                successor = j;
                break;
            }
        if (set_text(doc, container_path(store, successor) + "/primary", "yes")) return 1;
        follow_primary(doc, store, successor);
    }
    // The catalog that no longer names the container must be in the others before the
    // folder goes: otherwise the next start would look for the store in a deleted folder.
    if (save()) {
        const int code = last_error_or(ERR_WRITE);
        trace_error(TAG, "Catalog not saved: the container's folder is kept (%s)",
                    text(element, "container/path").c_str());
        if (was_primary) (void)doc.delete_element(0, (container_path(store, successor) + "/primary").c_str());
        if (put_container_back(doc, store, container, element)) {
            note_container_joined(doc, store, container);
            if (was_primary) follow_primary(doc, store, container);
        }
        refresh_all_store_statistics();
        return fail(code);
    }
    // A folder where another container or the engine's home also lies (another spelling, a
    // link, one inside the other: a store made before such places were refused) holds what
    // must stay, and so does a folder named by no absolute path: only the element goes.
    if (container_folders::first_unusable({text(element, "container/path")}, occupied_folders(doc)) >= 0) {
        trace_error(TAG, "Container folder kept: it is no place of its own (%s)",
                    text(element, "container/path").c_str());
        return 0;
    }
    delete_container_folder(element);
    return 0;
}

int set_as_primary_container(const std::string& store_id, const std::string& container_id) {
    if (refuse_when_read_only()) return 1;
    xml& doc = store_catalog();
    const int store = find_store(doc, store_id);
    if (store < 0) return fail(ENGINE_UNDEFINED_STORE_ID);
    const int container = find_container(doc, store, container_id);
    if (container < 0) return fail(ENGINE_UNDEFINED_CONTAINER_ID);
    const int former = primary_container(doc, store);
    if (former != container) {
        // The primary is every check's reference: a write the new one missed would make its
        // old copies win over the newer ones. While the current primary can be read, every
        // container is first brought in line with it, and the switch is refused when the new
        // one could not be. A primary that cannot be read (a dead disk) leaves nothing to
        // compare with: the switch goes ahead, unless the new one missed a write the others
        // took this session and no check has mended it since.
        const bool former_readable = former >= 0 && container_lists(doc, store, former);
        if (!former_readable && container_missed_write(doc, store, container)) {
            trace_error(TAG,
                        "Primary not changed: the container missed a write and the primary cannot be "
                        "read (store id=%s, container=%d)",
                        store_id.c_str(), container);
            return fail(ERR_WRITE);
        }
        if (former_readable) {
            ConsistencyReport report;
            if (check_store_consistency(store_id.c_str(), &report)) {
                trace_error(TAG, "Primary not changed: the containers could not be checked (store id=%s)",
                            store_id.c_str());
                return fail(last_error_or(ERR_FAILED));
            }
            const auto& unlike = report.left_unlike;
            if (std::find(unlike.begin(), unlike.end(), container) != unlike.end()) {
                trace_error(
                    TAG,
                    "Primary not changed: the container is unlike the primary (store id=%s, container=%d)",
                    store_id.c_str(), container);
                return fail(ERR_WRITE);
            }
        }
        if (set_text(doc, container_path(store, container) + "/primary", "yes")) return 1;
        follow_primary(doc, store, container);
        // Any other container marked primary is marked no longer.
        for (int j = 0; j < container_count(doc, store); ++j)
            if (j != container) (void)doc.delete_element(0, (container_path(store, j) + "/primary").c_str());
        // A switch that was not saved is undone: the next save would otherwise make it anyway.
        if (save()) {
            const int code = last_error_or(ERR_WRITE);
            (void)doc.delete_element(0, (container_path(store, container) + "/primary").c_str());
            if (former >= 0 && set_text(doc, container_path(store, former) + "/primary", "yes") == 0)
                follow_primary(doc, store, former);
            return fail(code);
        }
        return 0;
    }
    return save();
}

}  // namespace StoreHandler
