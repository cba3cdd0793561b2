// The order of a store's copies: each container's record of its generation, raised in the
// containers that took the writes another container missed, and the containers that left.
#include "engine/store/store_generations.h"

#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/containers/container_handler.h"
#include "engine/containers/dir_container_handler.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "platform/random.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

#include <sys/stat.h>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr const char* TAG = "StoreHandler";
constexpr const char* HEADER = "cofferette copy record 1";
constexpr const char* SETTING_ROOT = "store_generation";

// What this session knows of each container's record, by folder.
std::map<std::string, CopyRecord> g_records;
// The containers dropped whose leaving no record holds yet: store id and folder.
std::vector<std::pair<std::string, std::string>> g_leavings;

std::string folder_key(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string folder_of(xml& doc, int store, int container) {
    return folder_key(container_folder(doc, store, container));
}

bool is_identity(const std::string& id) {
    return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A folder is kept on one line: one with a line break or another control character is not
// named (such a container is known as left only by its absence from the catalog).
bool one_line(const std::string& folder) {
    return !folder.empty() && std::none_of(folder.begin(), folder.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// Whether the folder holds a record, readable or not (a folder that cannot be reached holds
// none that counts: it is a container away).
bool record_there(const std::string& folder) {
    struct stat st;
    return ::lstat((folder_key(folder) + "/" + COPY_RECORD_NAME).c_str(), &st) == 0;
}

// Digits alone, at most 19 of them, so that any fits in 64 bits.
bool read_digits(const std::string& text, uint64_t& out) {
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// A generation as records and the setting write it: digits, at most MAX_COPY_GENERATION.
bool read_number(const std::string& text, uint64_t& out) {
    uint64_t value = 0;
    if (!read_digits(text, value) || value > MAX_COPY_GENERATION) return false;
    out = value;
    return true;
}

// The generation after the newest one; 1 at the bound, where no raise can order the copies.
int next_generation(uint64_t newest, uint64_t& out) {
    if (newest >= MAX_COPY_GENERATION) {
        trace_error(TAG, "The copies' generation is at its bound and cannot be raised");
        return fail(ERR_BAD_DATA);
    }
    out = newest + 1;
    return 0;
}

// Whether a record of the container knows its age: one that reads, or a damaged one the
// setting witnesses.
bool has_age(const CopyRecord& r) {
    return !r.damaged || r.witnessed;
}

// A damaged record in the folder the setting remembers as the holder of the newest generation
// this program saw: that copy held it, and nothing this program wrote since passed it (a raise
// past it moves the setting), unless the records that read belong to another store.
void witness(xml& doc, int store, const std::string& folder, CopyRecord& record) {
    if (text(doc, store_path(store) + "/store_id") != MAIN_STORE_ID) return;
    const RememberedCopy seen = remembered_copy();
    if (seen.store.empty() || folder_key(seen.folder) != folder) return;
    for (int j = 0; j < container_count(doc, store); ++j) {
        const auto at = g_records.find(folder_of(doc, store, j));
        if (at != g_records.end() && at->second.present && at->second.store != seen.store) return;
    }
    record.generation = seen.generation;
    record.witnessed = true;
}

// The record this session knows; read from the container the first time. A record that is
// there but cannot be read leaves the age unknown (not 0: that would rank the copy oldest).
CopyRecord& known(xml& doc, int store, int container) {
    const std::string folder = folder_of(doc, store, container);
    auto at = g_records.find(folder);
    if (at != g_records.end()) return at->second;
    CopyRecord record;
    if (read_copy_record(doc, store, container, record)) {
        const bool damaged = record.damaged;
        record = CopyRecord{};
        record.damaged = damaged;
    }
    if (!record.damaged) return g_records[folder] = record;
    // The others first, so the witness knows whose store the records are.
    g_records[folder] = record;
    for (int j = 0; j < container_count(doc, store); ++j)
        if (j != container) (void)known(doc, store, j);
    witness(doc, store, folder, record);
    return g_records[folder] = record;
}

// The identity the store's records carry: the primary's first; empty when none has one.
std::string recorded_identity(xml& doc, int store) {
    const int primary = primary_container(doc, store);
    if (primary >= 0 && known(doc, store, primary).present) return known(doc, store, primary).store;
    for (int j = 0; j < container_count(doc, store); ++j)
        if (known(doc, store, j).present) return known(doc, store, j).store;
    return {};
}

// The record as the order counts it: one that carries another store's identity is worth no
// more than none, whatever generation it names.
const CopyRecord& ranked(xml& doc, int store, int container) {
    static const CopyRecord none;
    const CopyRecord& r = known(doc, store, container);
    return !r.present || r.store == recorded_identity(doc, store) ? r : none;
}

// The store's identity: the one its records carry (the primary's first), else a new one.
std::string identity_of(xml& doc, int store) {
    if (std::string id = recorded_identity(doc, store); !id.empty()) return id;
    // Only copies without a record are left of the main store (the loss of the newest was
    // accepted): they carry on its identity, so the copy that had it is known when it returns.
    if (text(doc, store_path(store) + "/store_id") == MAIN_STORE_ID) {
        const RememberedCopy seen = remembered_copy();
        if (!seen.store.empty()) return seen.store;
    }
    unsigned char bytes[8] = {};
    if (random_bytes(bytes, sizeof bytes)) return {};
    std::string id;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

uint64_t newest_known(xml& doc, int store) {
    uint64_t newest = 0;
    for (int j = 0; j < container_count(doc, store); ++j)
        newest = std::max(newest, known(doc, store, j).generation);
    for (const auto& [folder, record] : g_records) {
        for (const CopyRecord::Left& l : record.left) newest = std::max(newest, l.generation);
        newest = std::max(newest, std::max(record.newer, record.passwords));
    }
    return newest;
}

int write_record(xml& doc, int store, int container, const CopyRecord& record) {
    ContainerCursor c(doc, store, container);
    if (!c.ok() || ContainerHandler::write_copy_record(doc, c.get(), format_copy_record(record))) {
        trace_error(TAG, "The copy record could not be written (%s)",
                    folder_of(doc, store, container).c_str());
        return fail(last_error_or(ERR_WRITE));
    }
    g_records[folder_of(doc, store, container)] = record;
    return 0;
}

// The main store's newest generation and a folder that holds it, kept in the settings, so
// a start that finds only older copies knows a newer one exists.
void remember_newest(xml& doc, int store) {
    if (text(doc, store_path(store) + "/store_id") != MAIN_STORE_ID) return;
    uint64_t newest = 0;
    int holder = -1;
    for (int j = 0; j < container_count(doc, store); ++j) {
        const CopyRecord& r = known(doc, store, j);
        if (r.present && r.generation > newest) {
            newest = r.generation;
            holder = j;
        }
    }
    if (holder < 0) return;
    const RememberedCopy before = remembered_copy();
    const std::string id = known(doc, store, holder).store;
    if (before.store == id && before.generation >= newest) return;
    xml setting;
    const LastErrorGuard keep;
    if (setting.create(nullptr, SETTING_ROOT) ||
        xml_nodes::set_child_text(setting, setting.root(), "store", id) ||
        xml_nodes::set_child_text(setting, setting.root(), "generation", std::to_string(newest)) ||
        xml_nodes::set_child_text(setting, setting.root(), "container", folder_of(doc, store, holder)) ||
        settings_save_xml(COPY_ORDER_SETTING, setting))
        trace_error(TAG, "The setting %s could not be written", COPY_ORDER_SETTING);
}

// Raises the containers (of one identity) to the generation, with the left entries given.
void raise(xml& doc, int store, const std::vector<int>& containers, uint64_t generation,
           const std::string& id, const std::vector<CopyRecord::Left>& also_left) {
    for (const int j : containers) {
        CopyRecord r = known(doc, store, j);
        if (!r.present || r.store != id) r = CopyRecord{true, id, 0, {}};
        for (const CopyRecord::Left& l : also_left) {
            std::erase_if(r.left, [&](const CopyRecord::Left& o) { return o.folder == l.folder; });
            if (one_line(l.folder)) r.left.push_back(l);
        }
        r.generation = generation;
        // A container whose record cannot be written still holds what it took: it is behind
        // only by its record, and the next raise tries it again. Counted as one that missed
        // the write, it would leave none that took it, and a write would pass unordered.
        (void)write_record(doc, store, j, r);
    }
    remember_newest(doc, store);
}

// The containers that missed a write learn, where they still take a record, which copy is
// newer; one that takes nothing stays as it is (it counts as missed already).
// The identifiers it handed out go with it: a start through such a copy that accepts the
// loss never hands them out again, so the newer copy's packs keep their names.
void tell_behind(xml& doc, int store, const std::vector<int>& missed, uint64_t generation,
                 const std::string& newer_folder, const std::string& id) {
    const LastErrorGuard keep;
    const uint64_t counter = std::strtoull(text(doc, "store_catalog/pack_id_counter").c_str(), nullptr, 10);
    for (const int j : missed) {
        CopyRecord r = known(doc, store, j);
        if (!r.present || r.store != id) r = CopyRecord{true, id, r.generation, {}};
        if (r.newer >= generation && r.newer_counter >= counter) continue;
        r.newer = std::max(r.newer, generation);
        r.newer_counter = std::max(r.newer_counter, counter);
        r.newer_folder = newer_folder;
        (void)write_record(doc, store, j, r);
    }
}

}  // namespace

std::string format_copy_record(const CopyRecord& record) {
    std::string out = std::string(HEADER) + "\nstore " + record.store + "\ngeneration " +
                      std::to_string(record.generation) + "\n";
    for (const CopyRecord::Left& l : record.left)
        if (one_line(l.folder)) out += "left " + std::to_string(l.generation) + " " + l.folder + "\n";
    if (record.newer > record.generation && one_line(record.newer_folder))
        out += "newer " + std::to_string(record.newer) + " " + std::to_string(record.newer_counter) + " " +
               record.newer_folder + "\n";
    if (record.passwords > record.generation) out += "passwords " + std::to_string(record.passwords) + "\n";
    return out;
}

int parse_copy_record(const std::string& text, CopyRecord& out) {
    out = CopyRecord{};
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != HEADER) return fail(ERR_BAD_DATA);
    bool have_store = false, have_generation = false, have_passwords = false;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        // A line said twice is no record: which of the two would count is anyone's guess.
        if (key == "store" && !have_store && is_identity(value)) {
            out.store = value;
            have_store = true;
        } else if (key == "generation" && !have_generation && read_number(value, out.generation)) {
            have_generation = true;
        } else if (key == "passwords" && !have_passwords && read_number(value, out.passwords)) {
            have_passwords = true;
        } else if (key == "left" || (key == "newer" && out.newer_folder.empty())) {
            const size_t gap = value.find(' ');
            CopyRecord::Left l{0, gap == std::string::npos ? std::string() : value.substr(gap + 1)};
            if (gap == std::string::npos || !read_number(value.substr(0, gap), l.generation) ||
                l.folder.empty())
                return fail(ERR_BAD_DATA);
            if (key == "newer") {
                // "newer <generation> <identifier counter> <folder>"
                const size_t next = l.folder.find(' ');
                if (next == std::string::npos || !read_number(l.folder.substr(0, next), out.newer_counter) ||
                    next + 1 == l.folder.size())
                    return fail(ERR_BAD_DATA);
                out.newer = l.generation;
                out.newer_folder = l.folder.substr(next + 1);
            } else {
                out.left.push_back(std::move(l));
            }
        } else {
            return fail(ERR_BAD_DATA);
        }
    }
    if (!have_store || !have_generation) {
        out = CopyRecord{};
        return fail(ERR_BAD_DATA);
    }
    out.present = true;
    return 0;
}

int read_copy_record_at(const std::string& folder, CopyRecord& out) {
    out = CopyRecord{};
    std::string bytes;
    if (DirContainerHandler::read_copy_record(folder_key(folder), bytes)) {
        if (get_last_error() == ERR_NOT_EXIST) return 0;
        out.damaged = record_there(folder);
        return 1;
    }
    if (parse_copy_record(bytes, out)) {
        trace_error(TAG, "Damaged copy record (%s)", folder.c_str());
        out.damaged = true;
        return 1;
    }
    return 0;
}

int read_copy_record(xml& doc, int store, int container, CopyRecord& out) {
    const LastErrorGuard keep;
    out = CopyRecord{};
    ContainerCursor c(doc, store, container);
    if (!c.ok()) return 1;
    std::string bytes;
    if (ContainerHandler::read_copy_record(doc, c.get(), bytes)) {
        if (get_last_error() == ERR_NOT_EXIST) return 0;
        out.damaged = record_there(folder_of(doc, store, container));
        return 1;
    }
    if (parse_copy_record(bytes, out)) {
        trace_error(TAG, "Damaged copy record (%s)", folder_of(doc, store, container).c_str());
        out.damaged = true;
        return 1;
    }
    return 0;
}

int keep_copy_order(xml& doc, int store) {
    const std::string store_id = text(doc, store_path(store) + "/store_id");
    const std::vector<std::pair<std::string, std::string>> leavings = g_leavings;
    for (const auto& [of, folder] : leavings)
        if (of == store_id && note_container_left(doc, store, folder)) return 1;
    std::vector<int> took, missed;
    for (int j = 0; j < container_count(doc, store); ++j)
        (container_missed_write(doc, store, j) ? missed : took).push_back(j);
    if (missed.empty() || took.empty()) return 0;
    uint64_t ahead_of = 0;
    for (const int j : missed) ahead_of = std::max(ahead_of, known(doc, store, j).generation);
    const std::string id = identity_of(doc, store);
    const bool in_order = std::all_of(took.begin(), took.end(), [&](int j) {
        const CopyRecord& r = known(doc, store, j);
        return r.present && r.store == id && r.generation > ahead_of;
    });
    uint64_t generation = 0;
    if (in_order) {
        // Raised already; the copies behind still learn of the identifiers handed out since.
        for (const int j : took) generation = std::max(generation, known(doc, store, j).generation);
    } else {
        if (id.empty()) return fail(ERR_WRITE);
        if (next_generation(newest_known(doc, store), generation)) return 1;
        const LastErrorGuard keep;
        raise(doc, store, took, generation, id, {});
    }
    const auto holder = std::find_if(took.begin(), took.end(), [&](int j) {
        return !container_missed_write(doc, store, j) && known(doc, store, j).generation == generation;
    });
    if (holder != took.end()) {
        tell_behind(doc, store, missed, generation, folder_of(doc, store, *holder), id);
        return 0;
    }
    trace_error(TAG, "No container could record that it holds the newest copy");
    return fail(TEXT_COPY_ORDER_NOT_RECORDED);
}

void note_missed_passwords(xml& doc, int store, const std::vector<int>& took) {
    const std::string id = recorded_identity(doc, store);
    // Without records no copy fell behind: every one took the change.
    if (id.empty()) return;
    // The oldest copy that missed no write holds the change; keep_copy_order put every copy
    // that missed one behind it.
    uint64_t oldest = MAX_COPY_GENERATION;
    for (int j = 0; j < container_count(doc, store); ++j)
        if (!container_missed_write(doc, store, j)) oldest = std::min(oldest, copy_generation(doc, store, j));
    const LastErrorGuard keep;
    for (int j = 0; j < container_count(doc, store); ++j) {
        if (std::find(took.begin(), took.end(), j) != took.end()) continue;
        CopyRecord r = known(doc, store, j);
        if (!r.present || r.store != id) r = CopyRecord{true, id, r.generation, {}};
        if (oldest <= r.generation || oldest <= r.passwords) continue;
        r.passwords = oldest;
        (void)write_record(doc, store, j, r);
    }
}

int note_container_left(xml& doc, int store, const std::string& folder) {
    const std::string id = identity_of(doc, store);
    if (id.empty()) return fail(ERR_WRITE);
    // The newest of the containers that stay go past every generation known; one that is
    // behind them stays behind (the check brings it in line), but knows of the leaving too.
    std::vector<int> newest, behind;
    uint64_t top = 0;
    for (int j = 0; j < container_count(doc, store); ++j)
        if (folder_of(doc, store, j) != folder_key(folder))
            top = std::max(top, known(doc, store, j).generation);
    for (int j = 0; j < container_count(doc, store); ++j) {
        if (folder_of(doc, store, j) == folder_key(folder)) continue;
        const bool is_newest =
            known(doc, store, j).generation == top && !container_missed_write(doc, store, j);
        (is_newest ? newest : behind).push_back(j);
    }
    // Past what this program saw last too: a start that accepted the loss of a newer copy
    // puts the copies it kept ahead of that one.
    const RememberedCopy seen = remembered_copy();
    uint64_t newest_seen = newest_known(doc, store);
    if (seen.store == id && text(doc, store_path(store) + "/store_id") == MAIN_STORE_ID)
        newest_seen = std::max(newest_seen, seen.generation);
    uint64_t generation = 0;
    if (next_generation(newest_seen, generation)) return 1;
    const CopyRecord::Left left{generation, folder_key(folder)};
    {
        const LastErrorGuard keep;
        raise(doc, store, newest, generation, id, {left});
    }
    const bool any = std::any_of(newest.begin(), newest.end(), [&](int j) {
        return !container_missed_write(doc, store, j) && known(doc, store, j).generation == generation;
    });
    // Unrecorded by the newest, the leaving is not done: no copy behind them may name the
    // folder as left while it is still a container.
    if (!any) {
        trace_error(TAG, "No container could record that %s left", folder.c_str());
        return fail(TEXT_COPY_ORDER_NOT_RECORDED);
    }
    std::erase(g_leavings, std::pair{text(doc, store_path(store) + "/store_id"), folder_key(folder)});
    const LastErrorGuard keep;
    for (const int j : behind) {
        CopyRecord r = known(doc, store, j);
        if (!r.present || r.store != id) r = CopyRecord{true, id, r.generation, {}};
        std::erase_if(r.left, [&](const CopyRecord::Left& o) { return o.folder == left.folder; });
        if (one_line(left.folder)) r.left.push_back(left);
        if (write_record(doc, store, j, r)) note_missed_write(doc, store, j);
    }
    return 0;
}

void record_leaving_later(xml& doc, int store, const std::string& folder) {
    const std::pair<std::string, std::string> leaving{text(doc, store_path(store) + "/store_id"),
                                                      folder_key(folder)};
    if (std::find(g_leavings.begin(), g_leavings.end(), leaving) == g_leavings.end())
        g_leavings.push_back(leaving);
}

void note_container_joined(xml& doc, int store, int container) {
    const std::string folder = folder_of(doc, store, container);
    std::vector<int> naming;
    bool any_record = false;
    for (int j = 0; j < container_count(doc, store); ++j) {
        if (j == container) continue;
        const CopyRecord& r = known(doc, store, j);
        any_record = any_record || r.present;
        if (std::any_of(r.left.begin(), r.left.end(),
                        [&](const CopyRecord::Left& l) { return l.folder == folder; }))
            naming.push_back(j);
    }
    g_records.erase(folder);
    // A leaving still to be recorded is no more: recorded later, it would name a container.
    std::erase(g_leavings, std::pair{text(doc, store_path(store) + "/store_id"), folder});
    if (!any_record) return;  // a store without records stays without
    const std::string id = identity_of(doc, store);
    const LastErrorGuard keep;
    for (const int j : naming) {
        CopyRecord r = known(doc, store, j);
        std::erase_if(r.left, [&](const CopyRecord::Left& l) { return l.folder == folder; });
        if (write_record(doc, store, j, r)) note_missed_write(doc, store, j);
    }
    const int reference = std::max(primary_container(doc, store), 0);
    CopyRecord joined{true, id, known(doc, store, reference).generation, known(doc, store, reference).left};
    if (write_record(doc, store, container, joined)) note_missed_write(doc, store, container);
}

void settle_copy_order(xml& doc, int store, const std::vector<int>& left_unlike) {
    const int reference = primary_container(doc, store);
    if (reference < 0) return;
    const LastErrorGuard keep;
    // A witnessed reference gets its record back first, with what the others know of the
    // containers that left.
    if (known(doc, store, reference).witnessed) {
        CopyRecord mended{true, identity_of(doc, store), known(doc, store, reference).generation, {}};
        for (int j = 0; j < container_count(doc, store); ++j)
            for (const CopyRecord::Left& l : known(doc, store, j).left)
                if (std::none_of(mended.left.begin(), mended.left.end(),
                                 [&](const CopyRecord::Left& o) { return o.folder == l.folder; }))
                    mended.left.push_back(l);
        if (mended.store.empty() || write_record(doc, store, reference, mended)) return;
    }
    if (!known(doc, store, reference).present) return;
    const CopyRecord ref = known(doc, store, reference);
    for (int j = 0; j < container_count(doc, store); ++j) {
        if (j == reference || container_missed_write(doc, store, j)) continue;
        if (std::find(left_unlike.begin(), left_unlike.end(), j) != left_unlike.end()) continue;
        const CopyRecord& r = known(doc, store, j);
        if (r.present && r.store == ref.store && r.generation >= ref.generation) continue;
        CopyRecord like = ref;
        (void)write_record(doc, store, j, like);
    }
}

bool copy_behind(xml& doc, int store, int container, int than) {
    const CopyRecord& a = ranked(doc, store, container);
    const CopyRecord& b = ranked(doc, store, than);
    if (!has_age(b)) return false;
    if (!has_age(a)) return b.present || b.witnessed;
    return a.generation < b.generation;
}

int newest_container(xml& doc, int store) {
    // Only a record that reads (or a witnessed one) can name the newest: without one, a
    // damaged record is no reason to prefer a copy that has none.
    int newest = -1;
    for (int j = 0; j < container_count(doc, store); ++j) {
        const CopyRecord& r = ranked(doc, store, j);
        if (!r.present && !r.witnessed) continue;
        if (newest < 0) {
            newest = j;
            continue;
        }
        const CopyRecord& best = ranked(doc, store, newest);
        // Of two as new, the one whose record reads.
        if (r.generation > best.generation ||
            (r.generation == best.generation && best.witnessed && r.present))
            newest = j;
    }
    if (newest < 0) return -1;
    for (int j = 0; j < container_count(doc, store); ++j)
        if (copy_behind(doc, store, j, newest)) return newest;
    return -1;
}

uint64_t copy_generation(xml& doc, int store, int container) {
    return ranked(doc, store, container).generation;
}

bool copy_left_store(xml& doc, int store, const std::string& folder) {
    const std::string key = folder_key(folder);
    CopyRecord own;
    const bool own_read = read_copy_record_at(key, own) == 0;
    for (int j = 0; j < container_count(doc, store); ++j) {
        if (folder_of(doc, store, j) == key) continue;
        const CopyRecord& r = known(doc, store, j);
        if (!r.present || (own_read && own.present && own.store != r.store)) continue;
        for (const CopyRecord::Left& l : r.left)
            if (l.folder == key && (!own_read || l.generation >= own.generation)) return true;
    }
    return false;
}

RememberedCopy noted_newer_copy(xml& doc, int store) {
    RememberedCopy out;
    for (int j = 0; j < container_count(doc, store); ++j) {
        const CopyRecord& r = ranked(doc, store, j);
        if (r.present && r.newer > r.generation && r.newer > out.generation)
            out = RememberedCopy{r.store, r.newer, r.newer_folder, r.newer_counter};
    }
    return out;
}

uint64_t missed_password_change(xml& doc, int store) {
    uint64_t out = 0;
    for (int j = 0; j < container_count(doc, store); ++j) {
        const CopyRecord& r = ranked(doc, store, j);
        if (r.present && r.passwords > r.generation) out = std::max(out, r.passwords);
    }
    return out;
}

bool read_generation_setting(const char* name, const char* root, xml& setting, std::string& store,
                             uint64_t& generation) {
    const LastErrorGuard keep;
    if (settings_load_xml(name, setting, root) ||
        !read_digits(xml_nodes::child_text(setting.root(), "generation"), generation))
        return false;
    store = xml_nodes::child_text(setting.root(), "store");
    return true;
}

RememberedCopy remembered_copy() {
    RememberedCopy out;
    xml setting;
    std::string id;
    uint64_t generation = 0;
    if (!read_generation_setting(COPY_ORDER_SETTING, SETTING_ROOT, setting, id, generation) ||
        !is_identity(id) || generation > MAX_COPY_GENERATION)
        return out;
    out.store = id;
    out.generation = generation;
    out.folder = xml_nodes::child_text(setting.root(), "container");
    return out;
}

void forget_copy_records() {
    g_records.clear();
    g_leavings.clear();
}

}  // namespace StoreHandler
