// The store catalog's life: load with the container probes, save, export, close, the
// statistics refresh and the store's lock.
#include "codec/document_file.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/lock_file.h"
#include "core/replacing_file.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/trace.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "engine/config.h"
#include "engine/containers/container_handler.h"
#include "engine/store/copy_progress.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_newest_copies.h"
#include "engine/store/store_password_change.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

void refresh_statistics(bool walk);

// Lies in the main store's primary container folder while an engine has the store open;
// found at a start, it tells of a run that did not stop cleanly. Its "$" keeps it out of
// container copies, and it is no store file name.
constexpr const char* OPEN_MARKER = STORE_OPEN_MARKER;

std::unique_ptr<xml> g_catalog;
// The folder that holds the marker of this run; empty when none was set.
std::string g_marker_folder;
// The path whose lock file ("<path>.(lock)") keeps a second engine off the store.
std::string g_lock_path;

int64_t mb(uint64_t value) {
    return static_cast<int64_t>(value);
}

// Separators normalised (no doubled or trailing '/') and compared without letter case.
std::string normal_path(std::string path) {
    std::string out;
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool same_path(const std::string& a, const std::string& b) {
    return strcasecmp(normal_path(a).c_str(), normal_path(b).c_str()) == 0;
}

void show_no_container() {
    ui_message_box(std::string(tr(TEXT_NO_CONTAINER)), std::string(tr(TEXT_CAPTION_ERROR)),
                   MB_OK | MB_ICONERROR);
}

// The user's answer for a container that cannot be reached or written.
enum class Reach { retry, drop, abort };

Reach ask_about_container(const std::string& path) {
    // A question for the user, not an error of the program.
    const std::string caption(tr(TEXT_CONTAINER_UNAVAILABLE_TITLE));
    const int answer = ui_message_box(tr_format(TEXT_CONTAINER_UNAVAILABLE, path), caption,
                                      MB_ABORTRETRYIGNORE | MB_ICONWARNING);
    if (answer == ID_RETRY) return Reach::retry;
    if (answer != ID_IGNORE) return Reach::abort;
    if (ui_message_box(tr_format(TEXT_CONTAINER_REMOVE, path), caption, MB_YESNO | MB_ICONWARNING) != ID_YES)
        return Reach::abort;
    return Reach::drop;
}

bool container_usable(xml& doc, int store, int container) {
    ContainerCursor c(doc, store, container);
    if (!c.ok() || !ContainerHandler::container_exists(doc, c.get())) return false;
    const LastErrorGuard keep;
    // Every copy of the main store holds its catalog: a folder without one is not the store's
    // (a damaged or forged catalog may name any folder), and nothing is written into it.
    if (text(doc, store_path(store) + "/store_id") == MAIN_STORE_ID &&
        !ContainerHandler::container_file_exists(doc, c.get(), store_catalog_file_name()))
        return false;
    const bool writable = ContainerHandler::check_container(doc, c.get()) == 0;
    return writable;
}

// A container dropped at the probe: its store's id and its folder.
struct Dropped {
    std::string store_id;
    std::string folder;
};

// Probes every container; an unusable one is retried, dropped for good or ends the load,
// as the user says. 1 when the load must end.
int probe_containers(xml& doc, std::vector<Dropped>& dropped) {
    for (int i = 0; i < store_count(doc); ++i) {
        for (int j = 0; j < container_count(doc, i);) {
            if (container_usable(doc, i, j)) {
                ++j;
                continue;
            }
            const std::string path = container_folder(doc, i, j);
            const Reach answer = ask_about_container(path);
            if (answer == Reach::abort) return fail(ERR_CANCELLED);
            if (answer == Reach::retry) continue;
            trace_error("StoreHandler", "Container removed from the store (%s)", path.c_str());
            dropped.push_back(Dropped{text(doc, store_path(i) + "/store_id"), path});
            (void)doc.delete_element(0, container_path(i, j).c_str());
        }
        if (text(doc, store_path(i) + "/store_id") != MAIN_STORE_ID) continue;
        if (container_count(doc, i) == 0) {
            show_no_container();
            return fail(ERR_NOT_EXIST);
        }
        if (primary_container(doc, i) < 0) (void)set_text(doc, container_path(i, 0) + "/primary", "yes");
    }
    return 0;
}

// The container of store "00" at the configured primary path becomes the primary.
int align_primary(xml& doc, const std::string& configured) {
    const int store = find_store(doc, MAIN_STORE_ID);
    if (store < 0) return fail(ERR_BAD_DATA);
    const int primary = primary_container(doc, store);
    if (primary >= 0 && same_path(container_folder(doc, store, primary), configured)) return 0;
    for (int j = 0; j < container_count(doc, store); ++j) {
        if (!same_path(container_folder(doc, store, j), configured)) continue;
        for (int k = 0; k < container_count(doc, store); ++k)
            (void)doc.delete_element(0, (container_path(store, k) + "/primary").c_str());
        return set_text(doc, container_path(store, j) + "/primary", "yes");
    }
    return fail(ERR_BAD_DATA);
}

std::string main_primary_folder(xml& doc) {
    const int store = find_store(doc, MAIN_STORE_ID);
    const int primary = store < 0 ? -1 : primary_container(doc, store);
    return primary < 0 ? std::string() : normal_path(container_folder(doc, store, primary));
}

// Whether every container has figures: a store that was never opened has none yet.
bool figures_present(xml& doc) {
    for (int i = 0; i < store_count(doc); ++i)
        for (int j = 0; j < container_count(doc, i); ++j)
            if (text(doc, container_path(i, j) + "/no_of_files").empty()) return false;
    return true;
}

bool marker_present(const std::string& folder) {
    struct stat st;
    return !folder.empty() && ::lstat((folder + "/" + OPEN_MARKER).c_str(), &st) == 0;
}

// The marker must be on disk before anything else is written, or a crash could hide.
int set_marker(const std::string& folder) {
    if (folder.empty()) return fail(ERR_CREATE);
    // Into the container folder as it is: one that is gone is never made again here.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(ERR_CREATE);
    ReplacingFile marker;
    if (marker.create_in(dir, OPEN_MARKER) || marker.commit()) return 1;
    g_marker_folder = folder;
    return 0;
}

void clear_marker() {
    if (g_marker_folder.empty()) return;
    ::unlink((g_marker_folder + "/" + OPEN_MARKER).c_str());
    g_marker_folder.clear();
}

// The main store's primary was dropped at the probe: the setting that names it and the
// store's lock follow the container that took its place.
void follow_dropped_primary(xml& doc, const std::string& configured) {
    const int store = find_store(doc, MAIN_STORE_ID);
    const int primary = store < 0 ? -1 : primary_container(doc, store);
    if (primary < 0) return;
    const std::string folder = container_folder(doc, store, primary);
    if (same_path(folder, configured)) return;
    const LastErrorGuard keep;
    if (settings_set_string(PRIMARY_CONTAINER_SETTING, utf8_to_utf16(folder)))
        trace_error("StoreHandler", "The setting %s could not be written (%s)", PRIMARY_CONTAINER_SETTING,
                    folder.c_str());
    if (move_store_lock(folder)) trace_error("StoreHandler", "The store's lock stays where it was");
}

// Folders for a message.
std::string joined(const std::vector<std::string>& folders) {
    std::string out;
    for (const std::string& folder : folders) out += (out.empty() ? "" : ", ") + folder;
    return out;
}

bool lists_folder(const std::vector<std::string>& folders, const std::string& folder) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& f) { return same_path(f, folder); });
}

// The index of the store's container in the folder; -1 when none is.
int container_in(xml& doc, int store, const std::string& folder) {
    for (int j = 0; j < container_count(doc, store); ++j)
        if (same_path(container_folder(doc, store, j), folder)) return j;
    return -1;
}

// Whether another container that the named folder's own catalog (doc) lists went on
// without it: its catalog no longer lists the folder, and by the records it is not behind
// it. A writer that keeps no record drops a container from the catalogs alone, and a
// record's word that a container left is worth nothing while the catalogs still list it.
// `live` gets the folders that the other container's catalog lists.
bool dropped_by_another_copy(xml& doc, int store, const std::string& named, std::vector<std::string>& live) {
    const LastErrorGuard keep;
    const int own = container_in(doc, store, named);
    for (int j = 0; own >= 0 && j < container_count(doc, store); ++j) {
        if (j == own || copy_behind(doc, store, j, own)) continue;
        const std::string folder = normal_path(container_folder(doc, store, j));
        xml other;
        if (load_start_document({folder}, store_catalog_file_name().c_str(), "store_catalog", other))
            continue;
        live = main_store_folders(other);
        if (lists_folder(live, folder) && !lists_folder(live, named)) return true;
    }
    live.clear();
    return false;
}

// The catalog of the newest copy by the records, in place of the one read; reloaded says
// whether it was taken. 1 when neither can be read.
int reload_newest_catalog(xml& doc, int store, std::string& source, bool& reloaded) {
    reloaded = false;
    const int newest = newest_container(doc, store);
    if (newest < 0) return 0;
    const std::string folder = normal_path(container_folder(doc, store, newest));
    if (same_path(folder, source)) return 0;
    trace("StoreHandler", "The store catalog is read from the newest copy (%s)", folder.c_str());
    if (load_start_document({folder}, store_catalog_file_name().c_str(), "store_catalog", doc) == 0) {
        source = folder;
        reloaded = true;
        return 0;
    }
    return load_start_document({source}, store_catalog_file_name().c_str(), "store_catalog", doc);
}

// The catalog is read from the newest copy of the main store: one that a container behind
// the others holds may name containers that left, or miss ones that came. The folder the
// start was given must still be a container of the store: one that left it is refused, and
// nothing is written anywhere. 1 when the load must end.
int take_newest_catalog(xml& doc, const std::string& named, std::string& source) {
    const int store = find_store(doc, MAIN_STORE_ID);
    if (store < 0) return 0;
    std::vector<std::string> live;
    bool left = same_path(source, named) && dropped_by_another_copy(doc, store, named, live);
    if (!left) {
        bool reloaded = false;
        if (reload_newest_catalog(doc, store, source, reloaded)) return 1;
        // A folder that the store's own catalog never named is no container of it
        // (align_primary says so); one that the newest copy no longer names left it.
        live = main_store_folders(doc);
        left = reloaded && find_store(doc, MAIN_STORE_ID) >= 0 && !lists_folder(live, named);
    }
    if (!left) return 0;
    trace_error("StoreHandler", "The container left the store (%s)", named.c_str());
    ui_message_box(tr_format(TEXT_CONTAINER_LEFT_STORE, named, joined(live)),
                   std::string(tr(TEXT_CAPTION_ERROR)), MB_OK | MB_ICONERROR);
    return fail(TEXT_CONTAINER_LEFT_STORE);
}

// The newest copy of each store becomes its primary; containers behind it make the start
// check the copies.
void follow_newest_copies(xml& doc, bool& unclean) {
    for (int i = 0; i < store_count(doc); ++i) {
        const int newest = newest_container(doc, i);
        if (newest < 0) continue;
        unclean = true;
        const int primary = primary_container(doc, i);
        if (primary < 0 || !copy_behind(doc, i, primary, newest)) continue;
        trace_error("StoreHandler", "The primary container is behind: %s becomes the primary",
                    container_folder(doc, i, newest).c_str());
        for (int k = 0; k < container_count(doc, i); ++k)
            (void)doc.delete_element(0, (container_path(i, k) + "/primary").c_str());
        (void)set_text(doc, container_path(i, newest) + "/primary", "yes");
    }
}

// The copy the records call the newest must hold the newest store files too. A record is
// plain text that whoever can write one copy can change: where another copy holds a file
// stamped later, the records are not believed, and the store opens read-only, saying so.
bool copies_disagree(xml& doc, int store) {
    const int newest = newest_container(doc, store);
    std::string file;
    const int ahead = newest < 0 ? -1 : copy_with_newer_files(doc, store, newest, file);
    if (ahead < 0) return false;
    const std::string claimed = container_folder(doc, store, newest);
    const std::string holder = container_folder(doc, store, ahead);
    trace_error("StoreHandler", "The copies disagree: %s is recorded as the newest, %s holds a newer %s",
                claimed.c_str(), holder.c_str(), file.c_str());
    ui_message_box(tr_format_args(TEXT_COPIES_DISAGREE, {claimed, holder, claimed}),
                   std::string(tr(TEXT_CAPTION_ERROR)), MB_OK | MB_ICONERROR);
    return true;
}

// The identity the records of the copies here give, and the newest generation among them.
struct CopiesHere {
    std::string id;
    uint64_t newest = 0;
};
CopiesHere copies_here(xml& doc, int main_store) {
    CopiesHere here;
    for (int j = 0; j < container_count(doc, main_store); ++j) {
        CopyRecord r;
        if (read_copy_record(doc, main_store, j, r) == 0 && r.present) here.id = r.store;
        here.newest = std::max(here.newest, copy_generation(doc, main_store, j));
    }
    return here;
}

// The folder of a copy newer than every copy here: as this program remembers it, or as the
// record of a copy that missed its writes says (so every account knows it, not only the one
// that wrote last); empty when none is known.
std::string newer_copy_away(xml& doc, int main_store, const std::vector<Dropped>& dropped) {
    const RememberedCopy seen = remembered_copy();
    const CopiesHere here = copies_here(doc, main_store);
    const std::string& id = here.id;
    const uint64_t newest = here.newest;
    // Records of another store never count; a store whose copies have none yet is this
    // one when the folder remembered was one of its containers.
    bool same_store = !seen.store.empty() && seen.store == id;
    if (!seen.store.empty() && id.empty()) {
        for (const std::string& folder : main_store_folders(doc))
            same_store = same_store || same_path(folder, seen.folder);
        for (const Dropped& d : dropped) same_store = same_store || same_path(d.folder, seen.folder);
    }
    if (same_store && seen.generation > newest) return seen.folder;
    const RememberedCopy noted = noted_newer_copy(doc, main_store);
    return noted.generation > newest ? noted.folder : std::string();
}

// The identifiers that a newer copy handed out, as the records of the copies behind it
// name them, are never handed out again: its packs keep their names and bytes.
void keep_newer_identifiers(xml& doc, int main_store) {
    const uint64_t given = noted_newer_copy(doc, main_store).counter;
    const std::string path = "store_catalog/pack_id_counter";
    if (given <= std::strtoull(text(doc, path).c_str(), nullptr, 10) || given > UINT32_MAX) return;
    const LastErrorGuard keep;
    if (set_text(doc, path, std::to_string(given))) {
        // Without the newer copy's counter a new pack could take one of its ids: nothing is written.
        trace_error("StoreHandler", "The identifier counter cannot follow the newer copy's");
        set_store_read_only(true);
    }
}

// A read-only opening from copies behind the last password change, as this account remembers
// it or as the record of a copy that missed it says (for every account), takes none of their
// passwords: the refusal names the folder of the newer copy.
void note_passwords_behind(xml& doc, int main_store, const std::string& away) {
    const CopiesHere here = copies_here(doc, main_store);
    const std::string id = here.id.empty() ? remembered_copy().store : here.id;
    if (passwords_may_be_replaced(id, here.newest) || missed_password_change(doc, main_store) > here.newest)
        note_replaced_passwords(away);
}

// A read-only opening from a copy that another holds newer passwords than takes none of its
// own: they may be ones a password change replaced.
void note_newer_passwords_elsewhere(xml& doc, int store) {
    const int primary = primary_container(doc, store);
    std::string file;
    const int holder = primary < 0 ? -1 : copy_with_newer_files(doc, store, primary, file, holds_passwords);
    if (holder >= 0) note_replaced_passwords(container_folder(doc, store, holder));
}

// After the probe: the store opens read-only when the copies' store files contradict their
// records, or when every container left is behind a newer copy that is away and the user
// does not accept losing what only that copy held. Otherwise the newest copy becomes the
// primary, and containers behind it make the start check the copies, once the user was asked
// about a damaged newest copy (which may keep the store read-only too); then the containers
// dropped are recorded as left.
void order_copies(xml& doc, const std::vector<Dropped>& dropped, bool& unclean) {
    const int main_store = find_store(doc, MAIN_STORE_ID);
    if (main_store >= 0 && copies_disagree(doc, main_store)) {
        set_store_read_only(true, TEXT_COPIES_DISAGREE_READ_ONLY);
        note_newer_passwords_elsewhere(doc, main_store);
        return;
    }
    const std::string away = main_store < 0 ? std::string() : newer_copy_away(doc, main_store, dropped);
    if (!away.empty()) {
        trace_error("StoreHandler", "The newest copy of the store is away (%s)", away.c_str());
        if (ui_message_box(tr_format(TEXT_NEWER_COPY_MISSING, away), std::string(tr(TEXT_CAPTION_ERROR)),
                           MB_YESNO | MB_ICONWARNING) != ID_YES) {
            set_store_read_only(true);
            note_passwords_behind(doc, main_store, away);
            return;
        }
        trace_error("StoreHandler", "The user accepts the loss of what only %s held", away.c_str());
        keep_newer_identifiers(doc, main_store);
    }
    follow_newest_copies(doc, unclean);
    // Asked before any record is written: a store opened read-only keeps them as they are.
    if (unclean) keep_damaged_newest(doc);
    if (store_read_only()) return;
    for (const Dropped& d : dropped) {
        const int store = find_store(doc, d.store_id);
        if (store >= 0 && note_container_left(doc, store, d.folder)) {
            trace_error("StoreHandler", "No container records that %s left", d.folder.c_str());
            record_leaving_later(doc, store, d.folder);
        }
    }
    // The records of the leavings raise the containers that took them past one that could
    // not (a primary pulled out during the start's questions): the newest one leads.
    if (!dropped.empty()) follow_newest_copies(doc, unclean);
}

// Unfinished writes of an earlier run: their final files were never touched, so they go.
void remove_unfinished_files(xml& doc) {
    const LastErrorGuard keep;
    for (int i = 0; i < store_count(doc); ++i) {
        for (int j = 0; j < container_count(doc, i); ++j) {
            ContainerCursor c(doc, i, j);
            std::vector<TreeEntry> files;
            if (!c.ok() || ContainerHandler::list_container_files(doc, c.get(), files)) continue;
            for (const TreeEntry& f : files)
                if (is_temp_store_file_name(f.name))
                    (void)ContainerHandler::delete_container_file(doc, c.get(), f.name);
        }
    }
}

// Saves the catalog encrypted into a temporary file and writes it into store "00".
int write_catalog_file() {
    std::string temp;
    if (make_temp_file_name(temp)) return 1;
    int rc = xml_save_to_encrypted_file(*g_catalog, 0, temp.c_str(), DOC_ENCRYPTED, nullptr);
    if (rc == 0) rc = put_store_file(temp, store_catalog_file_name());
    const LastErrorGuard keep;
    (void)file_delete(temp);
    if (rc) return rc;
    // The next start finds the copies even when the primary's catalog cannot be read.
    (void)remember_folders(*g_catalog);
    return 0;
}

void release_lock() {
    if (g_lock_path.empty()) return;
    (void)lock_release(g_lock_path);
    g_lock_path.clear();
}

}  // namespace

bool is_loaded() {
    return g_catalog && g_catalog->root();
}

xml& store_catalog() {
    if (!g_catalog) g_catalog = std::make_unique<xml>("StoreCatalog", 0u);
    return *g_catalog;
}

int load_store_catalog() {
    close_store_catalog();
    const std::string folder = config().get("main_store/container[0]/path");
    const std::string configured = config().get("main_store/container[primary=yes]/path");
    if (folder.empty()) {
        show_no_container();
        return fail(ERR_BAD_PARAMETER);
    }
    xml& doc = store_catalog();
    // The primary's copy, else a copy in another container of the store; the save below
    // gives the primary a whole one again.
    std::string source;
    if (load_catalog_for_start(normal_path(folder), doc, &source)) {
        const int code = last_error_or(ERR_OPEN);
        show_no_container();
        doc.clear();
        return fail(code);
    }
    // One engine per store: another program (or user, or machine on a shared disk) that
    // has it open keeps it until it stops. Store files are replaced by renames, so the
    // catalog read above was whole even if another engine holds the store. A primary that
    // cannot be reached holds no lock: the folder the catalog came from does.
    const std::string primary_folder = normal_path(configured.empty() ? folder : configured);
    const std::string lock_path = (dir_exists(primary_folder) ? primary_folder : normal_path(source)) + "/" +
                                  std::string(STORE_LOCK_NAME);
    if (lock_acquire(lock_path)) {
        trace_error("StoreHandler", "The store is in use by another program (%s)", lock_path.c_str());
        doc.clear();
        return fail(ERR_LOCK);
    }
    g_lock_path = lock_path;
    std::vector<Dropped> dropped;
    if (take_newest_catalog(doc, primary_folder, source) ||
        (!configured.empty() && align_primary(doc, configured)) || probe_containers(doc, dropped)) {
        const LastErrorGuard keep;
        doc.clear();
        forget_copy_records();
        release_lock();
        return 1;
    }
    bool behind = false;
    order_copies(doc, dropped, behind);
    if (store_read_only()) {
        // Nothing goes into the older copies: no mark, no save, no check.
        trace_error("StoreHandler", "The store is open read-only");
        refresh_store_statistics();
        return 0;
    }
    follow_dropped_primary(doc, primary_folder);
    // After a clean stop the catalog's figures are those of the containers and no unfinished
    // file is left: nothing needs listing. After a crash every container is listed: the
    // unfinished files go, every file is counted again and the copies are checked.
    // A store opened for the first time is looked at as closely, and so is one whose
    // containers are not all as new as the newest.
    const std::string marker_folder = main_primary_folder(doc);
    const bool unclean = marker_present(marker_folder) || !figures_present(doc) || behind;
    if (set_marker(marker_folder)) {
        const int code = last_error_or(ERR_CREATE);
        trace_error("StoreHandler", "The store cannot be marked open (%s)", marker_folder.c_str());
        doc.clear();
        release_lock();
        return fail(code);
    }
    if (unclean) {
        trace("StoreHandler", "The store was not closed cleanly (or is new): every container is checked");
        remove_unfinished_files(doc);
        refresh_all_store_statistics();
    } else {
        refresh_store_statistics();
    }
    if (write_catalog_file()) trace_error("StoreHandler", "The store catalog could not be saved");
    if (sync_pack_id_counter()) trace_error("StoreHandler", "The identifier counter could not be kept");
    if (unclean && check_store_consistency(nullptr)) {
        const LastErrorGuard keep;
        doc.clear();
        clear_marker();
        release_lock();
        return 1;
    }
    return 0;
}

int move_store_lock(const std::string& primary_folder) {
    const std::string lock_path = normal_path(primary_folder) + "/" + std::string(STORE_LOCK_NAME);
    if (lock_path == g_lock_path) return 0;
    if (lock_acquire(lock_path)) {
        trace_error("StoreHandler", "The store's lock could not be moved (%s)", lock_path.c_str());
        return 1;
    }
    release_lock();
    g_lock_path = lock_path;
    // The marker goes with the lock: the next start looks for it in the new primary.
    const std::string folder = normal_path(primary_folder);
    if (!g_marker_folder.empty() && folder != g_marker_folder) {
        const std::string old = g_marker_folder;
        if (set_marker(folder) == 0) ::unlink((old + "/" + OPEN_MARKER).c_str());
    }
    return 0;
}

void close_store_catalog() {
    if (is_loaded() && store_read_only()) {
        g_catalog->clear();
    } else if (is_loaded()) {
        // The counter reaches the disk, so no identifier is handed out twice.
        bool saved_ok = false;
        {
            const LastErrorGuard keep;
            saved_ok = save_store_catalog() == 0;
            if (!saved_ok) trace_error("StoreHandler", "The store catalog could not be saved at close");
        }
        // Only a stop that left everything on disk, in every container, is clean; otherwise
        // the next start checks.
        if (saved_ok && !write_missed()) clear_marker();
        g_marker_folder.clear();
        // Linux has no hidden or system attribute for the first-level folders to receive.
        g_catalog->clear();
    }
    g_catalog.reset();
    forget_missed_writes();
    forget_copy_records();
    set_store_read_only(false);
    accept_older_copies(false);
    note_replaced_passwords({});
    release_lock();
}

void abandon_store_catalog() {
    drop_pending();
    forget_missed_writes();
    forget_copy_records();
    set_store_read_only(false);
    accept_older_copies(false);
    note_replaced_passwords({});
    if (g_catalog) g_catalog->clear();
    g_catalog.reset();
    g_marker_folder.clear();
    release_lock();
}

int save_store_catalog() {
    if (!is_loaded()) return fail(ERR_BAD_PARAMETER);
    refresh_store_statistics();
    return write_catalog_file();
}

int export_store_catalog(std::string& out_path) {
    out_path.clear();
    if (!is_loaded()) return fail(ERR_BAD_PARAMETER);
    refresh_store_statistics();
    if (make_temp_file_name(out_path)) return 1;
    if (xml_save_to_encrypted_file(*g_catalog, 0, out_path.c_str(), DOC_ENCRYPTED, nullptr)) {
        const LastErrorGuard keep;
        (void)file_delete(out_path);
        out_path.clear();
        return 1;
    }
    return 0;
}

void refresh_all_store_statistics() {
    ContainerHandler::forget_statistics();
    refresh_statistics(true);
}

void refresh_store_statistics() {
    refresh_statistics(false);
}

namespace {

void refresh_statistics(bool walk) {
    if (!is_loaded()) return;
    xml& doc = *g_catalog;
    const LastErrorGuard keep;
    for (int i = 0; i < store_count(doc); ++i) {
        int64_t used = 0;
        int64_t rest = 0;
        bool any = false;
        std::vector<int64_t> drive_free;
        for (int j = 0; j < container_count(doc, i); ++j) {
            ContainerCursor c(doc, i, j);
            uint64_t total_mb = 0, free_mb = 0, used_mb = 0, files = 0;
            int64_t undersize = 0;
            const std::string path = container_path(i, j);
            // An unplugged disk says nothing about the store: it is skipped, not counted 0.
            // Without a walk the used size and count are those kept up to date by the writes.
            if (!c.ok() || ContainerHandler::get_container_statistics(
                               doc, c.get(), &total_mb, &free_mb, walk ? &used_mb : nullptr,
                               walk ? &undersize : nullptr, walk ? &files : nullptr))
                continue;
            if (!walk) {
                used_mb = static_cast<uint64_t>(number(doc, path + "/used_size"));
                undersize = number(doc, path + "/undersize");
                files = static_cast<uint64_t>(number(doc, path + "/no_of_files"));
            }
            (void)set_number(doc, path + "/no_of_files", mb(files));
            (void)set_number(doc, path + "/used_size", mb(used_mb));
            (void)set_number(doc, path + "/undersize", undersize);
            (void)set_number(doc, path + "/drive_total_size", mb(total_mb));
            (void)set_number(doc, path + "/drive_free_size", mb(free_mb));
            // The containers mirror one another: the last one that answers speaks for all.
            used = mb(used_mb);
            rest = undersize;
            drive_free.push_back(mb(free_mb));
            any = true;
        }
        if (!any) continue;
        int64_t size = number(doc, store_path(i) + "/store_size");
        for (int64_t d : drive_free)
            if (size <= 0 || size > used + d) size = used + d;
        const int64_t free = used < size ? size - used : 0;
        (void)set_number(doc, store_path(i) + "/store_size", size);
        (void)set_number(doc, store_path(i) + "/undersize", rest);
        (void)set_number(doc, store_path(i) + "/free_space", free);
    }
}

}  // namespace

}  // namespace StoreHandler
