// The generation of the last password change, remembered in the settings, and the holder of
// the newer passwords when a start finds only copies older than it.
#include "engine/store/store_password_change.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <algorithm>

namespace StoreHandler {

using namespace store_catalog_access;

namespace {

constexpr const char* TAG = "StoreHandler";
constexpr const char* ROOT = "password_generation";

std::string g_holder;

struct Remembered {
    std::string store;
    uint64_t generation = 0;
};

Remembered remembered() {
    Remembered out;
    xml setting;
    if (!read_generation_setting(PASSWORD_CHANGE_SETTING, ROOT, setting, out.store, out.generation))
        return out;
    // A value past the bound is no generation this program wrote: the newest one stands in.
    out.generation = std::min(out.generation, MAX_COPY_GENERATION);
    return out;
}

}  // namespace

bool holds_passwords(const std::string& name) {
    for (const StoreFileKindName& k : STORE_FILE_KINDS) {
        if (k.kind == StoreFileKind::authent_database && name == k.fixed_name) return true;
        if (k.kind == StoreFileKind::user_key_file && name.size() > std::string_view(k.after_id).size() &&
            name.ends_with(k.after_id))
            return true;
    }
    return false;
}

void remember_password_change(xml& doc, int store, const std::vector<int>& took) {
    note_missed_passwords(doc, store, took);
    if (text(doc, store_path(store) + "/store_id") != MAIN_STORE_ID) return;
    std::string identity;
    // The oldest copy that holds the change: a copy behind that took it (it missed another
    // write) holds the passwords in force, and only copies older than every one that took it
    // (those that missed it are) hold replaced ones.
    uint64_t oldest = MAX_COPY_GENERATION;
    for (int j = 0; j < container_count(doc, store); ++j) {
        CopyRecord r;
        {
            const LastErrorGuard keep;
            if (read_copy_record(doc, store, j, r) == 0 && r.present && identity.empty()) identity = r.store;
        }
        if (!container_missed_write(doc, store, j)) oldest = std::min(oldest, copy_generation(doc, store, j));
    }
    // A store without records has never had a copy fall behind: every copy holds the change.
    if (identity.empty()) return;
    const Remembered before = remembered();
    if (before.store == identity && before.generation == oldest) return;
    xml setting;
    const LastErrorGuard keep;
    if (setting.create(nullptr, ROOT) ||
        xml_nodes::set_child_text(setting, setting.root(), "store", identity) ||
        xml_nodes::set_child_text(setting, setting.root(), "generation", std::to_string(oldest)) ||
        settings_save_xml(PASSWORD_CHANGE_SETTING, setting))
        trace_error(TAG, "The setting %s could not be written", PASSWORD_CHANGE_SETTING);
}

bool passwords_may_be_replaced(const std::string& identity, uint64_t newest) {
    const Remembered seen = remembered();
    return !identity.empty() && seen.store == identity && seen.generation > newest;
}

const std::string& replaced_passwords_holder() {
    return g_holder;
}

void note_replaced_passwords(const std::string& folder) {
    g_holder = folder;
}

}  // namespace StoreHandler
