/*
 * Finds and checks the files a store needs before its engine starts, and reads and writes the
 * setting that names its primary container. container_folder maps a folder a user names to the
 * container folder; find_store_files loads the store catalog, builds the container list from the
 * primary and that catalog, and searches the list for the authentication database and coffer
 * catalog, recording where each came from; check_store_files wraps it for a start. Container paths
 * are kept as UTF-16 text of at most PATH_CHARACTERS units.
 */
#include "client/store_start.h"

#include "client/first_store.h"
#include "codec/settings.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

namespace {

// The longest container path the setting holds, in UTF-16 units.
constexpr size_t PATH_CHARACTERS = 1025;

// A lone "/" is kept, so the root never becomes empty.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string container_folder(const std::string& given) {
    // The folder given wins over its subfolder when both hold a catalog.
    if (path_exists(store_file_path(given, store_catalog_file_name()))) return given;
    const std::string inner = given + "/" + CONTAINER_FOLDER_NAME;
    if (path_exists(store_file_path(inner, store_catalog_file_name()))) return inner;
    // No catalog there (damaged, or the disk is gone): a container the store remembers.
    for (const std::string& folder : StoreHandler::remembered_folders())
        if (folder == without_trailing_slash(inner)) return inner;
    return given;
}

int find_store_files(const std::string& primary, StoreStart& out, std::string& missing, xml* catalog_out) {
    out = StoreStart{};
    missing.clear();
    xml own;
    // The catalog fills the caller's document when one is given, else a local one dropped on
    // return.
    xml& catalog = catalog_out ? *catalog_out : own;
    if (StoreHandler::load_catalog_for_start(primary, catalog, &out.catalog_source)) {
        missing = store_catalog_file_name();
        return fail(TEXT_REQUIRED_FILE_MISSING);
    }
    // The primary first, then the other containers the catalog names.
    const std::string first = without_trailing_slash(primary);
    out.folders.push_back(first);
    // A copy of the primary in the catalog's list is dropped by exact string match against the
    // primary without its trailing slashes.
    for (const std::string& folder : StoreHandler::main_store_folders(catalog))
        if (folder != first) out.folders.push_back(folder);

    xml database;
    const std::string database_file = authent_database_file_name();
    if (StoreHandler::load_start_document(out.folders, database_file.c_str(), "authent_database", database,
                                          &out.database_source)) {
        missing = database_file;
        return fail(TEXT_REQUIRED_FILE_MISSING);
    }
    // Only its presence is required here: the login reads it (and refuses a catalog that does
    // not load), so a whole copy is enough, which spares a start the decryption and parsing of
    // the coffer's largest file a second time.
    const std::string coffer_catalog_file = coffer_catalog_file_name(FIRST_STORE_COFFER);
    if (StoreHandler::find_whole_start_file(out.folders, coffer_catalog_file.c_str(),
                                            &out.coffer_catalog_source)) {
        missing = coffer_catalog_file;
        return fail(TEXT_REQUIRED_FILE_MISSING);
    }
    // The holder's name is the client name of the coffer whose coffer_login_name is
    // FIRST_STORE_COFFER in the database just loaded.
    const xml::node* coffer = xml_nodes::find_by_child(xml_nodes::child(database.root(), "coffers"), "coffer",
                                                       "coffer_login_name", FIRST_STORE_COFFER);
    out.holder_name = xml_nodes::child_text(xml_nodes::child(coffer, "client"), "name");
    return 0;
}

int check_store_files(const std::string& primary, std::string& holder, std::string& subject) {
    holder.clear();
    subject.clear();
    StoreStart start;
    std::string missing;
    if (find_store_files(primary, start, missing)) {
        const std::string path = store_file_path(primary, missing);
        // The missing file's path in the primary is named only when the file is absent there; when
        // the primary has it (a copy that did not load) or no path can be formed, the primary
        // folder is named.
        subject = path.empty() || path_exists(path) ? primary : path;
        return fail(TEXT_REQUIRED_FILE_MISSING);
    }
    holder = start.holder_name;
    return 0;
}

void migrate_legacy_config() {
    const LastErrorGuard keep;
    xml legacy;
    // Only a document that loads and has a root is migrated.
    if (settings_load_xml(SETTING_LEGACY_CONFIG, legacy, "Config") == 0 && legacy.root()) {
        std::optional<std::string> path;
        (void)legacy.get_text_dup(0, "Config/main_store/container/path", path);
        if (path && !path->empty()) {
            std::u16string wide = utf8_to_utf16(*path);
            // Cut to the longest path the setting holds.
            if (wide.size() > PATH_CHARACTERS) wide.resize(PATH_CHARACTERS);
            // The legacy value is deleted only once the new setting is written, so a failed write
            // leaves it to migrate on a later call; with no path there is nothing to move and it
            // is deleted at once.
            if (settings_set_string(StoreHandler::PRIMARY_CONTAINER_SETTING, wide) == 0)
                (void)settings_store_delete(nullptr, SETTING_LEGACY_CONFIG);
        } else {
            (void)settings_store_delete(nullptr, SETTING_LEGACY_CONFIG);
        }
    }
}

std::string read_primary_container() {
    std::u16string text;
    {
        const LastErrorGuard keep;
        // A failed read counts as an unset value.
        if (settings_get_string(StoreHandler::PRIMARY_CONTAINER_SETTING, text)) text.clear();
    }
    if (text.size() > PATH_CHARACTERS) text.resize(PATH_CHARACTERS);
    return utf16_to_utf8(text);
}

int save_primary_container(const std::string& path) {
    // Unlike the reads, the path is not cut to PATH_CHARACTERS here; the setting's own result is
    // returned.
    return settings_set_string(StoreHandler::PRIMARY_CONTAINER_SETTING, utf8_to_utf16(path));
}
