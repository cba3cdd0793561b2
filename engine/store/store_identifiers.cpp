// Identifiers from the catalog's counter, the choice of a store for a new pack or folder,
// and the counter's mirror in the settings value "PackId".
#include "codec/document_file.h"
#include "codec/settings.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/utf.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_ids.h"
#include "engine/store/store_layout.h"

#include <cstdlib>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr const char* PACK_ID_SETTING = "PackId";
// A store with less free space than this gives way to store "00" when that has more.
constexpr int64_t LOW_SPACE_MB = 16;
// Ids already taken in a row before giving up on skipping (never reached in practice).
constexpr int MAX_SKIPS = 100000;

IdInUse g_id_in_use = nullptr;
// Identifiers were made since "PackId" was last written.
bool g_counter_moved = false;

uint32_t read_counter(xml& doc) {
    return static_cast<uint32_t>(
        std::strtoull(text(doc, "store_catalog/pack_id_counter").c_str(), nullptr, 10));
}

int write_setting(uint32_t value) {
    return settings_set_string(PACK_ID_SETTING, utf8_to_utf16(std::to_string(value)), nullptr, true);
}

// The store for a new pack or folder: the other store with the most free space (the first
// of equals; a store without any free space never wins), unless it has less than 16 MB and
// store "00" more. "00" when none is found: its write then reports the full store.
std::string choose_store(xml& doc) {
    int64_t main_free = 0;
    int64_t best_free = 0;
    std::string best;
    for (int i = 0; i < store_count(doc); ++i) {
        const std::string id = text(doc, store_path(i) + "/store_id");
        const int64_t free = number(doc, store_path(i) + "/free_space");
        if (id == MAIN_STORE_ID) {
            main_free = free;
        } else if (free > best_free) {
            best = id;
            best_free = free;
        }
    }
    if (best.empty() || (best_free < LOW_SPACE_MB && main_free > best_free)) return MAIN_STORE_ID;
    return best;
}

// Takes the next number. "PackId" follows with the next catalog write (keep_pack_id_counter):
// a crash before it can only hand out numbers again whose ids are then found in use and
// skipped, as the files and catalogs written before the crash hold them.
uint32_t take_number(xml& doc) {
    const uint32_t c = read_counter(doc);
    const LastErrorGuard keep;
    (void)set_text(doc, "store_catalog/pack_id_counter", std::to_string(static_cast<uint32_t>(c + 1)));
    g_counter_moved = true;
    return c;
}

// Every container is asked, not only the primary: a copy that only another one holds still
// belongs to a pack (of any coffer), and the new pack's write would replace it. A file set
// aside keeps its id too: moved back, it would replace the new pack.
bool id_taken(const std::string& id, const std::string& store_file) {
    return store_file_held_anywhere(store_file) || store_file_set_aside_anywhere(store_file) ||
           (g_id_in_use && g_id_in_use(id));
}

}  // namespace

void new_pack_id(std::string& out_id) {
    xml& doc = store_catalog();
    const std::string store = choose_store(doc);
    for (int skips = 0;; ++skips) {
        out_id = make_identifier(take_number(doc), store);
        if (skips >= MAX_SKIPS || !id_taken(out_id, pack_file_name(out_id))) return;
        trace("StoreHandler", "Identifier already used, skipped (%s)", out_id.c_str());
    }
}

void new_user_id(std::string& out_id, bool (*also_taken)(const std::string& id)) {
    xml& doc = store_catalog();
    for (int skips = 0;; ++skips) {
        out_id = make_identifier(take_number(doc));
        if (skips >= MAX_SKIPS ||
            (!id_taken(out_id, user_key_file_name(out_id)) && !(also_taken && also_taken(out_id))))
            return;
        trace("StoreHandler", "Identifier already used, skipped (%s)", out_id.c_str());
    }
}

int sync_pack_id_counter() {
    xml& doc = store_catalog();
    std::u16string stored;
    uint32_t setting = 0;
    bool held = false;
    {
        const LastErrorGuard keep;
        held = settings_get_string(PACK_ID_SETTING, stored, nullptr, true) == 0;
    }
    if (held) setting = static_cast<uint32_t>(std::strtoull(utf16_to_utf8(stored).c_str(), nullptr, 10));
    const uint32_t counter = read_counter(doc);
    const uint32_t larger = setting > counter ? setting : counter;
    (void)set_text(doc, "store_catalog/pack_id_counter", std::to_string(larger));
    g_counter_moved = false;
    // A setting that already holds the value is not written again: every start would
    // otherwise rewrite and flush the settings file for nothing.
    if (held && setting == larger && std::to_string(setting) == utf16_to_utf8(stored)) return 0;
    return write_setting(larger);
}

void keep_pack_id_counter() {
    if (!g_counter_moved || !is_loaded()) return;
    const LastErrorGuard keep;
    if (write_setting(read_counter(store_catalog())) == 0)
        g_counter_moved = false;
    else
        trace_error("StoreHandler", "PackId could not be written");
}

void set_id_in_use_check(IdInUse check) {
    g_id_in_use = check;
}

bool id_held_elsewhere(const std::string& id) {
    return g_id_in_use && g_id_in_use(id);
}

}  // namespace StoreHandler
