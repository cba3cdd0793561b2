// The newest copy of a store file against the older copies of containers that missed writes:
// which copy may stand in for a damaged one, and the start's look for a damaged newest copy
// that only older copies could replace.
#include "engine/store/store_newest_copies.h"

#include "codec/document_file.h"
#include "codec/envelope.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/trace.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/containers/container_handler.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_password_change.h"

#include <sys/stat.h>
#include <algorithm>
#include <set>
#include <vector>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr const char* TAG = "StoreHandler";

bool g_older_accepted = false;

std::string folder_of(xml& doc, int store, int container) {
    std::string folder = container_folder(doc, store, container);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// A store file of a known kind: day logs, traces and other files a container may hold are
// no store files, and a check of their envelope means nothing.
bool known_kind(const std::string& name) {
    if (!store_file_name_is_valid(name) || is_temp_store_file_name(name)) return false;
    for (const StoreFileKindName& k : STORE_FILE_KINDS) {
        if (k.fixed_name && name == k.fixed_name) return true;
        if (k.after_id && name.ends_with(k.after_id) &&
            name.size() > std::char_traits<char>::length(k.after_id))
            return true;
    }
    return false;
}

bool is_coffer_catalog(const std::string& name) {
    for (const StoreFileKindName& k : STORE_FILE_KINDS)
        if (k.kind == StoreFileKind::coffer_catalog) return name.ends_with(k.after_id);
    return false;
}

bool copy_present(xml& doc, int store, int container, const std::string& name) {
    struct stat st;
    const std::string path = store_file_path(folder_of(doc, store, container), name);
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool copy_whole(xml& doc, int store, int container, const std::string& name) {
    ContainerCursor c(doc, store, container);
    const LastErrorGuard keep;
    return c.ok() && ContainerHandler::verify_container_file(doc, c.get(), name) == 0;
}

// The container of the newest whole copy of the file among those given; -1 when none is.
int newest_whole(xml& doc, int store, std::vector<int> containers, const std::string& name) {
    std::stable_sort(containers.begin(), containers.end(), [&](int a, int b) {
        return copy_generation(doc, store, a) > copy_generation(doc, store, b);
    });
    for (const int j : containers)
        if (copy_whole(doc, store, j, name)) return j;
    return -1;
}

// The container's store files at their places, of the kinds a store holds. 1 when it cannot
// be listed.
int list_store_files(xml& doc, int store, int container, std::vector<TreeEntry>& out) {
    out.clear();
    std::vector<TreeEntry> files;
    {
        ContainerCursor c(doc, store, container);
        const LastErrorGuard keep;
        if (!c.ok() || ContainerHandler::list_container_files(doc, c.get(), files)) return 1;
    }
    const std::string folder = folder_of(doc, store, container);
    for (TreeEntry& f : files)
        if (known_kind(f.name) && f.folder == folder + "/" + store_file_folder(f.name))
            out.push_back(std::move(f));
    return 0;
}

// The pack files that the coffer catalogs of the main store's primary container name. 1 when
// a catalog cannot be listed or read: then none can be told removed from the store.
int packs_named_by_newest(xml& doc, std::set<std::string>& out) {
    const int store = find_store(doc, MAIN_STORE_ID);
    const int primary = store < 0 ? -1 : primary_container(doc, store);
    std::vector<TreeEntry> files;
    if (primary < 0 || list_store_files(doc, store, primary, files)) return 1;
    int rc = 0;
    const std::string folder = folder_of(doc, store, primary);
    for (const TreeEntry& f : files) {
        if (!is_coffer_catalog(f.name)) continue;
        xml catalog;
        const LastErrorGuard keep;
        if (xml_load_from_encrypted_file(catalog, nullptr, store_file_path(folder, f.name).c_str(),
                                         "coffer_catalog", nullptr)) {
            rc = 1;
            continue;
        }
        for (const xml::node* pack : xml_nodes::children(catalog.root(), "pack"))
            out.insert(pack_file_name(xml_nodes::child_text(pack, "pack_id")));
    }
    return rc;
}

// The folder of the newest whole copy among the containers; empty when none is whole.
std::string whole_folder(xml& doc, int store, const std::vector<int>& containers, const std::string& name) {
    const int intact = newest_whole(doc, store, containers, name);
    return intact < 0 ? std::string() : folder_of(doc, store, intact);
}

// The pack files the newest catalogs name, read when first needed; all when one of them does
// not read (a pack only it names must not pass for removed).
struct PackNames {
    std::set<std::string> names;
    bool read = false;
    bool all = false;
};

// The store files that a container behind the primary holds while neither the primary nor a
// container as new does: their newest copy is gone, and only older ones are left. A pack file
// that no newest catalog names was removed from the store, and one that a container behind
// still holds is left alone.
void find_gone(xml& doc, int store, const std::vector<int>& behind, const std::vector<int>& level,
               PackNames& packs, std::vector<DamagedNewest>& out) {
    const int primary = primary_container(doc, store);
    const std::string folder = folder_of(doc, store, primary);
    std::set<std::string> gone;
    const auto held_as_new = [&](const std::string& name) {
        return copy_present(doc, store, primary, name) || std::any_of(level.begin(), level.end(), [&](int k) {
                   return copy_present(doc, store, k, name);
               });
    };
    for (const int j : behind) {
        std::vector<TreeEntry> older;
        if (list_store_files(doc, store, j, older)) continue;
        for (const TreeEntry& f : older) {
            if (gone.count(f.name) || held_as_new(f.name)) continue;
            if (is_pack_file_name(f.name)) {
                if (!packs.read) packs.all = packs_named_by_newest(doc, packs.names) != 0;
                packs.read = true;
                if (!packs.all && !packs.names.count(f.name)) continue;
            }
            gone.insert(f.name);
            out.push_back({f.name, folder, whole_folder(doc, store, behind, f.name), true});
            trace_error(TAG, "The newest copy of %s is gone (%s); the others are older", f.name.c_str(),
                        folder.c_str());
        }
    }
}

// The most files the question names one by one; the rest are counted.
constexpr size_t QUESTION_FILES_MAX = 20;

// One file in the words of the question about it alone, or of its line in the list.
std::string described(const DamagedNewest& d, bool alone) {
    const int text =
        d.missing
            ? (d.intact.empty() ? (alone ? TEXT_NEWEST_COPY_MISSING_ALONE : TEXT_LOST_COPY_MISSING_ALONE)
                                : (alone ? TEXT_NEWEST_COPY_MISSING : TEXT_LOST_COPY_MISSING))
            : (d.intact.empty() ? (alone ? TEXT_NEWEST_COPY_DAMAGED_ALONE : TEXT_LOST_COPY_DAMAGED_ALONE)
                                : (alone ? TEXT_NEWEST_COPY_DAMAGED : TEXT_LOST_COPY_DAMAGED));
    return d.intact.empty() ? tr_format(text, d.name, d.folder)
                            : tr_format_args(text, {d.name, d.folder, d.intact});
}

// One question for every file: a yes accepts the loss for all of them.
std::string question_about(const std::vector<DamagedNewest>& files) {
    if (files.size() == 1) return described(files[0], true);
    std::string lines;
    for (size_t k = 0; k < files.size() && k < QUESTION_FILES_MAX; ++k)
        lines += (lines.empty() ? "" : "\n") + described(files[k], false);
    if (files.size() > QUESTION_FILES_MAX)
        lines += "\n" + tr_format(TEXT_LOST_COPIES_MORE, std::to_string(files.size() - QUESTION_FILES_MAX));
    return tr_format(TEXT_NEWEST_COPIES_LOST, lines);
}

}  // namespace

bool same_copy_version(xml& doc, int store, int a, int b, const std::string& name) {
    struct stat x, y;
    const std::string pa = store_file_path(folder_of(doc, store, a), name);
    const std::string pb = store_file_path(folder_of(doc, store, b), name);
    if (pa.empty() || pb.empty() || ::lstat(pa.c_str(), &x) != 0 || ::lstat(pb.c_str(), &y) != 0 ||
        !S_ISREG(x.st_mode) || !S_ISREG(y.st_mode) || x.st_size != y.st_size ||
        x.st_mtim.tv_sec != y.st_mtim.tv_sec || x.st_mtim.tv_nsec != y.st_mtim.tv_nsec)
        return false;
    if (x.st_size == 0) return true;
    // A file system that keeps whole seconds (or two) gives two writes of one second one
    // time: only the checksum in the header tells them apart.
    const LastErrorGuard keep;
    std::string ca, cb;
    return read_envelope_checksum(pa, ca) == 0 && read_envelope_checksum(pb, cb) == 0 && ca == cb;
}

bool may_stand_in(xml& doc, int store, int container, const std::string& name) {
    const int primary = primary_container(doc, store);
    return g_older_accepted || primary < 0 || container == primary ||
           !copy_behind(doc, store, container, primary) ||
           same_copy_version(doc, store, container, primary, name);
}

std::vector<DamagedNewest> find_damaged_newest(xml& doc) {
    std::vector<DamagedNewest> out;
    PackNames named;
    for (int i = 0; i < store_count(doc); ++i) {
        const int primary = primary_container(doc, i);
        if (primary < 0) continue;
        std::vector<int> behind, level;
        for (int j = 0; j < container_count(doc, i); ++j)
            if (j != primary) (copy_behind(doc, i, j, primary) ? behind : level).push_back(j);
        if (behind.empty()) continue;
        const std::string folder = folder_of(doc, i, primary);
        std::vector<TreeEntry> files;
        if (list_store_files(doc, i, primary, files)) continue;
        for (const TreeEntry& f : files) {
            // Only a container behind that holds another version of the file could put an older
            // one in its place: one that holds the same write's, or none, cannot.
            const bool older_there = std::any_of(behind.begin(), behind.end(), [&](int j) {
                return copy_present(doc, i, j, f.name) && !same_copy_version(doc, i, primary, j, f.name);
            });
            if (!older_there || copy_whole(doc, i, primary, f.name) ||
                newest_whole(doc, i, level, f.name) >= 0)
                continue;
            const bool same_write = std::any_of(behind.begin(), behind.end(), [&](int j) {
                return same_copy_version(doc, i, primary, j, f.name) && copy_whole(doc, i, j, f.name);
            });
            if (same_write) continue;
            out.push_back({f.name, folder, whole_folder(doc, i, behind, f.name), false});
            trace_error(TAG, "The newest copy of %s is damaged (%s); the others are older", f.name.c_str(),
                        folder.c_str());
        }
        find_gone(doc, i, behind, level, named, out);
    }
    return out;
}

void keep_damaged_newest(xml& doc) {
    const std::vector<DamagedNewest> files = find_damaged_newest(doc);
    if (files.empty()) return;
    if (ui_message_box(question_about(files), std::string(tr(TEXT_CAPTION_ERROR)),
                       MB_YESNO | MB_ICONWARNING) == ID_YES) {
        trace_error(TAG, "The user accepts the loss of what only the newest copies of %zu file(s) held",
                    files.size());
        accept_older_copies(true);
        return;
    }
    const bool damaged =
        std::any_of(files.begin(), files.end(), [](const DamagedNewest& d) { return !d.missing; });
    set_store_read_only(true, damaged ? TEXT_STORE_READ_ONLY_DAMAGED : TEXT_STORE_READ_ONLY_MISSING);
    for (const DamagedNewest& d : files)
        if (holds_passwords(d.name)) {
            note_replaced_passwords(d.folder);
            break;
        }
}

void accept_older_copies(bool accepted) {
    g_older_accepted = accepted;
}

}  // namespace StoreHandler
