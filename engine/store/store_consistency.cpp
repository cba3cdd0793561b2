// The consistency check of the stores' copies: every file a store must hold is compared
// across its containers by their listings, and a copy that is missing or differs is
// repaired from a copy that passes its checksum.
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "core/day_file_name.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_ids.h"
#include "core/trace.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/containers/container_handler.h"
#include "engine/containers/dir_container_handler.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_newest_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr const char* TAG = "StoreHandler";
// The desktop edition's coffer: every store holds its catalog.
constexpr const char* DESKTOP_COFFER = "Cofferette";

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The one order of the expected list and of every container's listing: ASCII letters
// folded to lower case, then the bytes themselves, so two names differing only in case
// still have a fixed order.
bool before(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The file's place in a directory container, as the expected list names it.
std::string rel_file_name(const std::string& name) {
    return std::string(1, name[0]) + "\\" + name.substr(0, 2) + "\\" + name.substr(0, 3) + "\\" + name;
}

bool ends_with_folded(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (fold(name[name.size() - suffix.size() + i]) != suffix[i]) return false;
    return true;
}

bool contains_folded(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && fold(text[i + k]) == fold(part[k])) ++k;
        if (k == part.size()) return true;
    }
    return false;
}

struct Expected {
    std::string rel;
    std::string name;
};

struct Listed {
    std::string rel;
    uint64_t size;
    uint64_t modified;
    std::string name;
};

// One container of the store being checked, with its sorted listing and its place in it.
struct Copy {
    int index;
    std::unique_ptr<ContainerCursor> cursor;
    std::vector<Listed> files;
    size_t at = 0;
    const Listed* current = nullptr;  // its copy of the expected file being looked at
};

void show_no_container() {
    ui_message_box(std::string(tr(TEXT_NO_CONTAINER)), std::string(tr(TEXT_CAPTION_ERROR)),
                   MB_OK | MB_ICONERROR);
}

// Fetches a store document and loads it. 0; 1 when the file is held but cannot be
// fetched (fetch_failed) or does not load; absent when no container holds it at all.
int load_document(const char* name, const char* root, xml& doc, bool& fetch_failed, bool& absent) {
    fetch_failed = false;
    absent = false;
    std::string local;
    if (make_temp_file_name(local)) return 1;
    bool fetched = false;
    {
        const LastErrorGuard keep;
        fetched = get_store_file(local, name) == 0;
        if (!fetched) {
            (void)file_delete(local);
            absent = !store_file_held_anywhere(name);
            fetch_failed = !absent;
        }
    }
    if (!fetched) return absent ? 0 : 1;
    const int result = xml_load_from_encrypted_file(doc, nullptr, local.c_str(), root, nullptr);
    (void)file_delete(local);
    return result;
}

void add_expected(std::vector<Expected>& list, const std::string& name) {
    // A name from a forged catalog or database never becomes a path.
    if (!store_file_name_is_valid(name) || is_temp_store_file_name(name)) {
        trace_error(TAG, "Consistency check: invalid store file name (%s)", name.c_str());
        return;
    }
    list.push_back({rel_file_name(name), name});
}

// The files the stores must hold, sorted. 1 as the check fails.
int build_expected(std::vector<Expected>& list) {
    xml catalog;
    bool fetch_failed = false;
    bool absent = false;
    if (load_document(coffer_catalog_file_name(DESKTOP_COFFER).c_str(), "coffer_catalog", catalog,
                      fetch_failed, absent)) {
        if (fetch_failed) return fail(ERR_FAILED);
        show_no_container();
        return 1;
    }
    // A store whose desktop catalog is not written yet (the first-run setup writes it after
    // this load) expects no packs.
    if (!absent)
        for (const xml::node* pack : xml_nodes::children(catalog.root(), "pack"))
            if (xml_nodes::child_text(pack, "pack_type") == "pack")
                add_expected(list, pack_file_name(xml_nodes::child_text(pack, "pack_id")));
    add_expected(list, authent_database_file_name());

    xml database;
    if (load_document(authent_database_file_name().c_str(), "authent_database", database, fetch_failed,
                      absent) ||
        absent) {
        show_no_container();
        return fail(last_error_or(ERR_NOT_EXIST));
    }
    for (const xml::node* user : xml_nodes::children(xml_nodes::child(database.root(), "users"), "user"))
        add_expected(list, user_key_file_name(xml_nodes::child_text(user, "user_id")));
    add_expected(list, userstate_table_file_name());
    add_expected(list, store_catalog_file_name());
    add_expected(list, coffer_catalog_file_name(DESKTOP_COFFER));
    std::stable_sort(list.begin(), list.end(),
                     [](const Expected& a, const Expected& b) { return before(a.rel, b.rel); });
    return 0;
}

// Day logs, traces and state files may lie in a container; they are no store files.
bool ignored(const std::string& name) {
    return ends_with_folded(name, DAY_LOG_EXTENSION) || ends_with_folded(name, TRACE_EXTENSION) ||
           ends_with_folded(name, ".sta");
}

// The container's files at their places, sorted like the expected list. 1 when it cannot be
// listed (it is then left out of the check).
int list_copies(xml& doc, unsigned short cursor, const std::string& folder, std::vector<Listed>& out) {
    std::vector<TreeEntry> entries;
    if (ContainerHandler::list_container_files(doc, cursor, entries)) return 1;
    for (const TreeEntry& e : entries) {
        if (ignored(e.name) || !store_file_name_is_valid(e.name) ||
            e.folder != folder + "/" + store_file_folder(e.name))
            continue;
        out.push_back({rel_file_name(e.name), e.size, e.modified, e.name});
    }
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return before(a.rel, b.rel); });
    return 0;
}

// Moves the container's place up to the expected file: files sorting before it are not
// expected and are left alone.
void advance(Copy& copy, const std::string& rel) {
    while (copy.at < copy.files.size() && before(copy.files[copy.at].rel, rel)) ++copy.at;
    copy.current =
        copy.at < copy.files.size() && copy.files[copy.at].rel == rel ? &copy.files[copy.at] : nullptr;
}

bool same_listing(const Listed* a, const Listed* b) {
    return a && b && a->size == b->size && a->modified == b->modified;
}

// Listings that agree prove little for a copy of a container behind the other: a file system
// that keeps whole seconds gives the write it missed its older copy's size and time. The
// checksum in the header tells.
bool alike(xml& doc, int store, const Copy& c, const Copy& other, const std::string& name) {
    if (!same_listing(c.current, other.current)) return false;
    if (&c == &other || !copy_behind(doc, store, c.index, other.index)) return true;
    return same_copy_version(doc, store, c.index, other.index, name);
}

// The copy fetched into a local file and checked: an empty file or a whole envelope.
bool fetch_verified(xml& doc, Copy& copy, const std::string& name, const std::string& local,
                    ConsistencyReport& report) {
    ++report.verified;
    if (ContainerHandler::get_container_file(doc, copy.cursor->get(), local, name)) return false;
    uint64_t size = 0;
    if (file_get_size(local, size)) return false;
    return size == 0 || verify_encrypted_file(local) == 0;
}

bool files_equal(const std::string& a, const std::string& b) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool equal = fa >= 0 && fb >= 0;
    std::vector<char> x(65536), y(65536);
    while (equal) {
        const ssize_t n = ::read(fa, x.data(), x.size());
        if (n < 0) {
            equal = false;
            break;
        }
        size_t got = 0;
        while (got < static_cast<size_t>(n)) {
            const ssize_t m = ::read(fb, y.data() + got, static_cast<size_t>(n) - got);
            if (m <= 0) break;
            got += static_cast<size_t>(m);
        }
        if (got != static_cast<size_t>(n) || std::memcmp(x.data(), y.data(), got) != 0) {
            equal = false;
            break;
        }
        if (n == 0) {
            char extra;
            equal = ::read(fb, &extra, 1) == 0;
            break;
        }
    }
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    return equal;
}

// The container's copy holds exactly the bytes of the local file.
bool same_bytes(xml& doc, Copy& copy, const std::string& name, const std::string& local) {
    std::string mine;
    if (make_temp_file_name(mine)) return false;
    const bool equal = ContainerHandler::get_container_file(doc, copy.cursor->get(), mine, name) == 0 &&
                       files_equal(mine, local);
    (void)file_delete(mine);
    return equal;
}

void mark_unlike(ConsistencyReport& report, int container) {
    auto& list = report.left_unlike;
    const auto at = std::lower_bound(list.begin(), list.end(), container);
    if (at == list.end() || *at != container) list.insert(at, container);
}

// The repairs of one store's check share their flushes, as a backup run's packs do: each
// copy is written beside its name without a flush of its own; at the end every file system
// that took one is flushed once, the copies are renamed into place (the primary container's
// first) and the file systems are flushed once more. A crash leaves every old copy or the
// new one, and at most "-$" files, which the start after it removes.
class RepairBatch {
public:
    // A copy written beside its name; counted as repaired unless putting it in place fails.
    void add(Copy& copy, const std::string& name) { staged_.push_back({&copy, name}); }
    // The file's other copies could not all be written: it is counted unrepairable already.
    void counted_unrepairable(const std::string& name) { counted_.insert(name); }

    void commit(xml& doc, const Copy* primary, ConsistencyReport& report) {
        if (staged_.empty()) return;
        std::stable_partition(staged_.begin(), staged_.end(),
                              [&](const Staged& s) { return s.copy == primary; });
        std::vector<Copy*> volumes;
        const bool flushed = volumes_of(doc, volumes) && flush(doc, volumes);
        std::vector<bool> placed(staged_.size(), false);
        for (size_t k = 0; k < staged_.size(); ++k) {
            const Staged& s = staged_[k];
            const std::string temp = temp_store_file_name(s.name);
            if (flushed && ContainerHandler::replace_container_file(doc, s.copy->cursor->get(), temp, s.name,
                                                                    false) == 0) {
                placed[k] = true;
                ++report.repaired;
                continue;
            }
            (void)ContainerHandler::delete_container_file(doc, s.copy->cursor->get(), temp);
            not_repaired(s, report);
        }
        // Until the renames are on disk no repair counts: a crash could still undo them.
        const bool renames_flushed = flushed && flush(doc, volumes);
        for (size_t k = 0; k < staged_.size(); ++k) {
            if (!placed[k]) continue;
            if (renames_flushed) {
                trace(TAG, "Consistency check: copy repaired (container=%d, store file name=%s)",
                      staged_[k].copy->index, staged_[k].name.c_str());
                continue;
            }
            --report.repaired;
            not_repaired(staged_[k], report);
        }
        staged_.clear();
    }

private:
    struct Staged {
        Copy* copy;
        std::string name;
    };

    void not_repaired(const Staged& s, ConsistencyReport& report) {
        trace_error(TAG, "Consistency check: copy not repaired (container=%d, store file name=%s)",
                    s.copy->index, s.name.c_str());
        if (counted_.insert(s.name).second) ++report.unrepairable;
        mark_unlike(report, s.copy->index);
    }
    // One container of every file system that took a copy.
    bool volumes_of(xml& doc, std::vector<Copy*>& out) {
        std::vector<uint64_t> seen;
        for (const Staged& s : staged_) {
            uint64_t volume = 0;
            if (ContainerHandler::container_volume(doc, s.copy->cursor->get(), volume)) return false;
            if (std::find(seen.begin(), seen.end(), volume) != seen.end()) continue;
            seen.push_back(volume);
            out.push_back(s.copy);
        }
        return true;
    }
    static bool flush(xml& doc, const std::vector<Copy*>& volumes) {
        for (Copy* c : volumes)
            if (ContainerHandler::flush_container_volume(doc, c->cursor->get())) {
                trace_error(TAG, "Consistency check: flush error (container=%d)", c->index);
                return false;
            }
        return true;
    }

    std::vector<Staged> staged_;
    std::set<std::string> counted_;
};

// False when the copy could not be written: it stays as it was.
bool put_copy(xml& doc, Copy& copy, const std::string& local, const std::string& name, RepairBatch& batch,
              ConsistencyReport& report) {
    if (ContainerHandler::put_container_file(doc, copy.cursor->get(), local, name, false)) {
        trace_error(TAG, "Consistency check: copy not repaired (container=%d, store file name=%s)",
                    copy.index, name.c_str());
        mark_unlike(report, copy.index);
        return false;
    }
    batch.add(copy, name);
    return true;
}

// The primary lacks the file: the newest other copy by the records takes its place, but one
// of a container behind only where it may stand in (else the newest copy is gone and only
// older ones are left: they are kept out and stay behind). False when none may.
bool newest_holder(xml& doc, int store, std::vector<Copy>& copies, const std::string& name, Copy*& reference,
                   ConsistencyReport& report) {
    std::vector<Copy*> holders;
    for (Copy& c : copies)
        if (c.current) holders.push_back(&c);
    std::stable_sort(holders.begin(), holders.end(), [&](const Copy* a, const Copy* b) {
        return copy_generation(doc, store, a->index) > copy_generation(doc, store, b->index);
    });
    for (Copy* c : holders)
        if (may_stand_in(doc, store, c->index, name)) {
            reference = c;
            return true;
        }
    if (holders.empty()) return true;
    trace_error(TAG, "Consistency check: the newest copy of %s is gone; only older ones are left",
                name.c_str());
    ++report.unrepairable;
    for (Copy* c : holders) mark_unlike(report, c->index);
    return false;
}

// One expected file over the store's containers (the primary first when it lists the file).
void reconcile(xml& doc, int store, std::vector<Copy>& copies, int primary, const Expected& e, bool thorough,
               ConsistencyReport& report, RepairBatch& batch) {
    Copy* reference = nullptr;
    if (primary >= 0 && copies[primary].current) reference = &copies[primary];
    if (!reference && primary >= 0 && !newest_holder(doc, store, copies, e.name, reference, report)) return;
    for (size_t k = 0; !reference && k < copies.size(); ++k)
        if (copies[k].current) reference = &copies[k];
    if (!reference) {
        trace_error(TAG, "Consistency check: no copy of %s", e.name.c_str());
        ++report.unrepairable;
        return;
    }
    bool agree = true;
    for (const Copy& c : copies) agree = agree && alike(doc, store, c, *reference, e.name);
    if (agree && !thorough) return;

    // Only a copy that passes its checksum is spread: the reference when it does, else the
    // newest other copy that does and may stand in for it. A whole copy that is older stays
    // out unless the loss was accepted: the damaged copy is kept, and so is the order.
    std::string local;
    if (make_temp_file_name(local)) return;
    Copy* source = nullptr;
    if (fetch_verified(doc, *reference, e.name, local, report)) source = reference;
    std::vector<Copy*> others;
    for (Copy& c : copies)
        if (&c != reference && c.current) others.push_back(&c);
    std::stable_sort(others.begin(), others.end(), [&](const Copy* a, const Copy* b) {
        return copy_generation(doc, store, a->index) > copy_generation(doc, store, b->index);
    });
    bool older_kept_out = false;
    for (Copy* c : others) {
        if (source) break;
        if (!may_stand_in(doc, store, c->index, e.name)) {
            older_kept_out = true;
            continue;
        }
        if (fetch_verified(doc, *c, e.name, local, report)) source = c;
    }
    if (!source) {
        trace_error(TAG, "Consistency check: no whole copy of %s%s", e.name.c_str(),
                    older_kept_out ? " but older ones" : "");
        ++report.unrepairable;
        // The containers behind stay behind: their copy of the file is not the newest.
        for (Copy* c : others)
            if (!may_stand_in(doc, store, c->index, e.name)) mark_unlike(report, c->index);
        (void)file_delete(local);
        return;
    }
    // A copy that could not be repaired leaves the file unrepairable, once however many.
    bool unrepaired = false;
    for (Copy& c : copies) {
        if (&c == source) continue;
        if (alike(doc, store, c, *source, e.name)) {
            // A copy that looks like the source is read only by a thorough check.
            if (!thorough) continue;
            ++report.verified;
            if (ContainerHandler::verify_container_file(doc, c.cursor->get(), e.name) == 0) continue;
            if (!put_copy(doc, c, local, e.name, batch, report)) unrepaired = true;
            continue;
        }
        if (c.current && c.current->size == source->current->size) {
            // Same size, another time: a copy with the source's very bytes is left alone and
            // given the source's time, so the next check need not read it again. An older
            // version of the file (a write that this container missed) can have the same
            // size and a whole envelope too: only the bytes tell.
            ++report.verified;
            if (same_bytes(doc, c, e.name, local)) {
                (void)ContainerHandler::set_container_file_time(doc, c.cursor->get(), e.name,
                                                                source->current->modified);
                continue;
            }
        }
        if (!put_copy(doc, c, local, e.name, batch, report)) unrepaired = true;
    }
    if (unrepaired) {
        ++report.unrepairable;
        batch.counted_unrepairable(e.name);
    }
    (void)file_delete(local);
}

// The pack ids every coffer catalog of the authentication database names. unread gets the
// first catalog that is held but cannot be read (then the set is not the whole truth).
void referenced_packs(std::set<std::string>& ids, std::string& unread) {
    xml database;
    bool fetch_failed = false;
    bool absent = false;
    if (load_document(authent_database_file_name().c_str(), "authent_database", database, fetch_failed,
                      absent) ||
        absent) {
        unread = authent_database_file_name();
        return;
    }
    for (const xml::node* coffer :
         xml_nodes::children(xml_nodes::child(database.root(), "coffers"), "coffer")) {
        const std::string name = coffer_catalog_file_name(xml_nodes::child_text(coffer, "coffer_id"));
        if (!store_file_name_is_valid(name)) continue;
        xml catalog;
        // A coffer without a catalog file (one never opened) names no pack.
        if (load_document(name.c_str(), "coffer_catalog", catalog, fetch_failed, absent)) {
            if (unread.empty()) unread = name;
            continue;
        }
        if (absent) continue;
        for (const xml::node* pack : xml_nodes::children(catalog.root(), "pack"))
            ids.insert(xml_nodes::child_text(pack, "pack_id"));
    }
}

// The store's pack files, as any of its containers lists them, that no catalog names.
void find_unreferenced(const std::vector<Copy>& copies, const std::string& store_id,
                       const std::set<std::string>& referenced, std::set<std::string>& out) {
    for (const Copy& c : copies)
        for (const Listed& f : c.files) {
            const std::string id = pack_id_of_file(f.name, store_id);
            if (id.empty() || referenced.count(id) || id_held_elsewhere(id)) continue;
            out.insert(f.name);
        }
}

// Whether the folder holds this store's copy, by what lies in it: a record of the store's
// identity where the primary and it both have one, and at their places the store catalog
// (the main store's containers all hold it) or, for another store, a file of the store. A
// folder a damaged or forged catalog names is the user's: the check neither writes into it
// nor takes anything out of it.
bool holds_this_store(xml& doc, int store, const Copy& copy, int primary_index) {
    CopyRecord mine;
    CopyRecord reference;
    if (primary_index >= 0 && primary_index != copy.index &&
        read_copy_record(doc, store, copy.index, mine) == 0 &&
        read_copy_record(doc, store, primary_index, reference) == 0 && mine.present && reference.present &&
        mine.store != reference.store)
        return false;
    const std::string store_id = text(doc, store_path(store) + "/store_id");
    const std::string marker = "-" + store_id + ".";
    const std::string catalog = store_catalog_file_name();
    return std::any_of(copy.files.begin(), copy.files.end(), [&](const Listed& f) {
        return store_id == MAIN_STORE_ID ? f.name == catalog : contains_folded(f.rel, marker);
    });
}

void check_store(xml& doc, int store, const std::vector<Expected>& expected, bool thorough,
                 ConsistencyReport& report, const std::set<std::string>* referenced,
                 std::set<std::string>& unreferenced, std::vector<std::pair<int, int>>& own_copies) {
    const std::string store_id = text(doc, store_path(store) + "/store_id");
    const std::string marker = "-" + store_id + ".";
    // The same containers as every write: all of them, up to the most a write covers.
    std::vector<Copy> listed;
    const int count = std::min(container_count(doc, store), MAX_CONTAINERS);
    for (int j = 0; j < count; ++j) {
        Copy copy{j, std::make_unique<ContainerCursor>(doc, store, j), {}};
        std::string folder = container_folder(doc, store, j);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (!copy.cursor->ok() || list_copies(doc, copy.cursor->get(), folder, copy.files)) {
            trace_error(TAG, "Consistency check: container not listed (store id=%s, container=%d)",
                        store_id.c_str(), j);
            mark_unlike(report, j);
            continue;
        }
        listed.push_back(std::move(copy));
    }
    // A store that holds no file yet has nothing to tell its folders by, nor to write.
    const bool store_holds_files = std::any_of(
        listed.begin(), listed.end(), [&](const Copy& c) { return holds_this_store(doc, store, c, -1); });
    std::vector<Copy> copies;
    int primary = -1;
    for (Copy& copy : listed) {
        if (store_holds_files && !holds_this_store(doc, store, copy, primary_container(doc, store))) {
            trace_error(
                TAG, "Consistency check: the folder holds no copy of the store (store id=%s, container=%d)",
                store_id.c_str(), copy.index);
            mark_unlike(report, copy.index);
            continue;
        }
        if (primary < 0 && xml::read_bool(text(doc, container_path(store, copy.index) + "/primary").c_str()))
            primary = static_cast<int>(copies.size());
        own_copies.emplace_back(store, copy.index);
        copies.push_back(std::move(copy));
    }
    if (copies.empty()) return;
    if (referenced) find_unreferenced(copies, store_id, *referenced, unreferenced);
    std::vector<Expected> own;
    for (const Expected& e : expected)
        if (contains_folded(e.rel, marker)) own.push_back(e);
    // Every other file the primary holds is expected too, packs aside: catalogs of other
    // coffers, backup definitions. Such a file is rewritten in place, so a container that
    // missed a write (a disk that was gone) holds an old copy that reads as whole; it gets
    // the primary's, as the files of the list do, before it can ever become the reference.
    // A pack file is never rewritten: one a container misses is read from another.
    if (primary >= 0) {
        const size_t listed = own.size();
        for (const Listed& f : copies[primary].files) {
            if (is_pack_file_name(f.name) || is_temp_store_file_name(f.name) ||
                !contains_folded(f.rel, marker))
                continue;
            const bool known = std::any_of(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(listed),
                                           [&](const Expected& e) { return e.rel == f.rel; });
            if (!known) own.push_back({f.rel, f.name});
        }
        std::stable_sort(own.begin(), own.end(),
                         [](const Expected& a, const Expected& b) { return before(a.rel, b.rel); });
    }
    RepairBatch batch;
    for (const Expected& e : own) {
        for (Copy& c : copies) advance(c, e.rel);
        reconcile(doc, store, copies, primary, e, thorough, report, batch);
    }
    batch.commit(doc, primary >= 0 ? &copies[primary] : nullptr, report);
    // A container that missed writes and now agrees with the primary holds no older copy.
    if (primary < 0) return;
    const auto& unlike = report.left_unlike;
    for (const Copy& c : copies)
        if (std::find(unlike.begin(), unlike.end(), c.index) == unlike.end())
            forget_missed_write(doc, store, c.index);
    // Those are as new as the primary now, and their records say so.
    settle_copy_order(doc, store, unlike);
}

// Whether nothing is at the path: a folder away, a file never written. Anything else (a
// file there, or a path that cannot be looked at) may hold what a catalog names.
bool nothing_at(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The coffer catalogs a folder holds, of every coffer (one the current database no longer
// names too: its packs may still be the only copy of what the folder's catalog lists).
// 1 when the folder is there but cannot be listed.
int coffer_catalogs_in(const std::string& folder, std::vector<std::string>& out) {
    out.clear();
    std::string_view suffix;
    for (const StoreFileKindName& k : STORE_FILE_KINDS)
        if (k.kind == StoreFileKind::coffer_catalog) suffix = k.after_id;
    std::vector<TreeEntry> files;
    const LastErrorGuard keep;
    if (DirContainerHandler::list_container_files(folder, files)) return nothing_at(folder) ? 0 : 1;
    for (const TreeEntry& f : files) {
        const std::string_view name = f.name;
        if (name.size() <= suffix.size() || !name.ends_with(suffix) || !store_file_name_is_valid(name))
            continue;
        if (coffer_catalog_file_name(name.substr(0, name.size() - suffix.size())) == name)
            out.push_back(f.name);
    }
    return 0;
}

// A catalog of another place: 0 with the document, or absent when no such file is there; 1
// when it is there but does not load.
int load_catalog_at(const std::string& path, const char* root, xml& doc, bool& absent) {
    absent = false;
    const LastErrorGuard keep;
    if (!path.empty() && xml_load_from_encrypted_file(doc, nullptr, path.c_str(), root, nullptr) == 0)
        return 0;
    absent = !path.empty() && nothing_at(path);
    return absent ? 0 : 1;
}

// The pack files that the copies of the coffers' catalogs in other places name: each
// container of the main store but the primary, and each container that left a store (as
// the records name them) whose folder is still there. newer gets those of catalogs whose
// container is ahead of the primary. unread gets the first catalog of those places (store
// or coffer catalog) that is there but cannot be read: what only it names is not known.
void packs_named_elsewhere(xml& doc, std::set<std::string>& named, std::set<std::string>& newer,
                           std::string& unread) {
    const int main_store = find_store(doc, MAIN_STORE_ID);
    if (main_store < 0) return;
    const int primary = primary_container(doc, main_store);
    const uint64_t reference = primary < 0 ? 0 : copy_generation(doc, main_store, primary);
    std::vector<std::pair<std::string, uint64_t>> places;
    for (int j = 0; j < container_count(doc, main_store); ++j)
        if (j != primary)
            places.emplace_back(container_folder(doc, main_store, j), copy_generation(doc, main_store, j));
    for (int i = 0; i < store_count(doc); ++i)
        for (int j = 0; j < container_count(doc, i); ++j) {
            CopyRecord r;
            if (read_copy_record(doc, i, j, r)) continue;
            // A left container whose own record does not read is looked at all the same.
            for (const CopyRecord::Left& l : r.left) {
                CopyRecord own;
                (void)read_copy_record_at(l.folder, own);
                places.emplace_back(l.folder, own.generation);
            }
        }
    const auto note_unread = [&](const std::string& what) {
        trace_error(TAG, "Consistency check: a catalog of another container cannot be read (%s)",
                    what.c_str());
        if (unread.empty()) unread = what;
    };
    std::set<std::string> seen;
    for (const auto& [folder, generation] : places) {
        if (!seen.insert(folder).second || nothing_at(folder)) continue;
        xml store_catalog_copy;
        bool absent = false;
        const std::string store_catalog_path = store_file_path(folder, store_catalog_file_name());
        if (load_catalog_at(store_catalog_path, "store_catalog", store_catalog_copy, absent))
            note_unread(store_catalog_path);
        std::vector<std::string> catalogs;
        if (coffer_catalogs_in(folder, catalogs)) {
            note_unread(folder);
            continue;
        }
        for (const std::string& catalog_name : catalogs) {
            const std::string path = store_file_path(folder, catalog_name);
            xml catalog;
            if (load_catalog_at(path, "coffer_catalog", catalog, absent)) {
                note_unread(path);
                continue;
            }
            if (absent) continue;
            for (const xml::node* pack : xml_nodes::children(catalog.root(), "pack")) {
                const std::string id = xml_nodes::child_text(pack, "pack_id");
                if (id.empty()) continue;
                const std::string name = pack_file_name(id);
                if (!store_file_name_is_valid(name)) continue;
                named.insert(name);
                if (generation > reference) newer.insert(name);
            }
        }
    }
}

// An unreferenced pack file leaves the store but is never deleted: each copy that a
// container of the store holds moves into that container's set-aside folder, where it keeps
// its place. Counted as removed when every copy moved and at least one was there to move.
void set_aside(xml& doc, const std::vector<std::pair<int, int>>& own_copies, const std::string& name,
               ConsistencyReport& out) {
    const LastErrorGuard keep;
    bool kept = false;
    bool moved = false;
    for (const auto& [store, container] : own_copies) {
        if (pack_id_of_file(name, text(doc, store_path(store) + "/store_id")).empty()) continue;
        ContainerCursor c(doc, store, container);
        if (!c.ok()) continue;
        std::string moved_to;
        if (ContainerHandler::set_aside_container_file(doc, c.get(), name, moved_to)) {
            if (get_last_error() == ERR_NOT_EXIST) continue;
            trace_error(TAG, "Consistency check: unreferenced pack file not set aside (container=%d, %s)",
                        container, name.c_str());
            kept = true;
            continue;
        }
        trace(TAG, "Consistency check: unreferenced pack file set aside (%s)", moved_to.c_str());
        out.set_aside.push_back(moved_to);
        moved = true;
    }
    if (kept)
        out.not_removed.push_back(name);
    else if (moved)
        ++out.removed;
}

}  // namespace

int check_store_consistency(const char* store_id, ConsistencyReport* report, CheckOptions options) {
    const Unreferenced unreferenced = options.unreferenced;
    ConsistencyReport own;
    ConsistencyReport& out = report ? *report : own;
    out = {};
    if (!is_loaded()) return fail(ERR_BAD_PARAMETER);
    if (refuse_when_read_only()) return 1;
    // What the check repairs or cannot repair is in the report; it fails only without its list.
    LastErrorGuard keep;
    // Pack files still beside their names are put in place first, so they are seen.
    if (commit_pending())
        trace_error("StoreHandler", "Pending store files not put in place before the check");
    std::vector<Expected> expected;
    if (build_expected(expected)) {
        keep.dismiss();
        return 1;
    }
    std::set<std::string> referenced;
    xml& doc = store_catalog();
    // Read before the check repairs anything: what older copies and containers that left
    // the store still name is kept, and what a newer copy names must be there. A catalog of
    // theirs that cannot be read leaves what it names unknown, as one of the store's does.
    std::set<std::string> named_elsewhere, named_by_newer;
    if (unreferenced != Unreferenced::ignore) {
        referenced_packs(referenced, out.unread_catalog);
        packs_named_elsewhere(doc, named_elsewhere, named_by_newer, out.unread_catalog);
    }
    const bool look = unreferenced != Unreferenced::ignore && out.unread_catalog.empty();
    std::set<std::string> found;
    std::vector<std::pair<int, int>> own_copies;  // (store, container) holding the store's copy
    for (int i = 0; i < store_count(doc); ++i) {
        if (store_id && text(doc, store_path(i) + "/store_id") != store_id) continue;
        check_store(doc, i, expected, options.thorough, out, look ? &referenced : nullptr, found, own_copies);
    }
    for (const std::string& name : named_elsewhere)
        if (found.erase(name)) out.kept.push_back(name);
    for (const std::string& name : named_by_newer)
        if (!store_file_held_anywhere(name)) out.missing.push_back(name);
    out.unreferenced.assign(found.begin(), found.end());
    if (unreferenced == Unreferenced::remove)
        for (const std::string& name : out.unreferenced) set_aside(doc, own_copies, name, out);
    // The check has listed every container anyway; its repairs changed the counts.
    refresh_all_store_statistics();
    return 0;
}

}  // namespace StoreHandler
