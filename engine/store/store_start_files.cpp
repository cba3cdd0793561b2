// The store's files at a start, when the primary container's copy cannot be read: the
// container folders the "StoreContainers" setting remembers are tried in order, and only a
// catalog that names the primary folder as a container of the main store is taken, so a
// setting written by another store never stands in for this one.
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

#include <string>
#include <vector>

namespace StoreHandler {
namespace {

constexpr const char* TAG = "StoreHandler";
constexpr const char* ROOT = "store_containers";

// Strips every trailing '/' but keeps a lone "/", so "/a/b//" becomes "/a/b" and "/" stays "/".
// Folder paths then compare equal however many slashes they end with.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The main store's container paths, primary first and the rest in catalog order, skipping
// containers with no path. When more than one is marked primary, each goes to the front, so the
// last one marked ends up first. The result is empty when the catalog has no main store record,
// because children() of a null parent is empty.
std::vector<std::string> main_store_folders(xml& catalog) {
    std::vector<std::string> out;
    const xml::node* store = xml_nodes::find_by_child(catalog.root(), "store", "store_id", MAIN_STORE_ID);
    for (const xml::node* c : xml_nodes::children(store, "container")) {
        const std::string path = without_trailing_slash(xml_nodes::child_text(c, "path"));
        if (path.empty()) continue;
        if (xml::read_bool(xml_nodes::child_text(c, "primary").c_str()))
            out.insert(out.begin(), path);
        else
            out.push_back(path);
    }
    return out;
}

// The paths saved in the setting, in saved order. The result is empty when the setting cannot be
// loaded.
std::vector<std::string> remembered_folders() {
    std::vector<std::string> out;
    xml list;
    const LastErrorGuard keep;
    if (settings_load_xml(STORE_CONTAINERS_SETTING, list, ROOT) == 0)
        for (const xml::node* c : xml_nodes::children(list.root(), "container"))
            out.push_back(xml_nodes::child_text(c, "path"));
    return out;
}

// Saves the main store's folders so that a later start can look for the catalog in them. Returns 0
// when there is nothing to write or the list is unchanged, and 1 when building or saving the list
// fails. The comparison depends on order, so a new primary rewrites the setting.
int remember_folders(xml& catalog) {
    const std::vector<std::string> folders = main_store_folders(catalog);
    // An unchanged list is not written again with every save of the catalog.
    if (folders.empty() || folders == remembered_folders()) return 0;
    xml list;
    if (list.create(nullptr, ROOT)) return 1;
    for (const std::string& folder : folders) {
        xml::node* c = xml_nodes::add(list, list.root(), "container");
        if (!c || xml_nodes::set_child_text(list, c, "path", folder)) return 1;
    }
    if (settings_save_xml(STORE_CONTAINERS_SETTING, list)) {
        trace_error(TAG, "The setting %s could not be written", STORE_CONTAINERS_SETTING);
        return 1;
    }
    return 0;
}

// Tries the folders in order and keeps the first copy that loads, setting source only on success.
// doc is cleared before each try so nothing from a failed load carries over. On failure the code
// is the last folder's error, or ERR_OPEN for an empty list.
int load_start_document(const std::vector<std::string>& folders, const char* name, const char* root, xml& doc,
                        std::string* source) {
    int code = ERR_OPEN;
    for (const std::string& folder : folders) {
        const std::string path = store_file_path(folder, name);
        doc.clear();
        if (!path.empty() && xml_load_from_encrypted_file(doc, nullptr, path.c_str(), root, nullptr) == 0) {
            if (source) *source = folder;
            return 0;
        }
        code = last_error_or(ERR_OPEN);
        trace_error(TAG, "Store file not read at the start (%s)", path.c_str());
    }
    doc.clear();
    return fail(code);
}

// Same order and error rule as the loader, but each copy is only verified, never loaded.
int find_whole_start_file(const std::vector<std::string>& folders, const char* name, std::string* source) {
    int code = ERR_OPEN;
    for (const std::string& folder : folders) {
        const std::string path = store_file_path(folder, name);
        if (!path.empty() && verify_encrypted_file(path) == 0) {
            if (source) *source = folder;
            return 0;
        }
        code = last_error_or(ERR_OPEN);
        trace_error(TAG, "Store file not whole at the start (%s)", path.c_str());
    }
    return fail(code);
}

int load_catalog_for_start(const std::string& primary_folder, xml& catalog, std::string* source) {
    const std::string primary = without_trailing_slash(primary_folder);
    const std::string name = store_catalog_file_name();
    if (load_start_document({primary}, name.c_str(), "store_catalog", catalog, source) == 0) return 0;
    // Kept so that the failure reported is the primary's, not that of the last remembered folder
    // tried.
    const int code = get_last_error();
    for (const std::string& folder : remembered_folders()) {
        if (without_trailing_slash(folder) == primary) continue;
        if (load_start_document({folder}, name.c_str(), "store_catalog", catalog, source)) continue;
        // Comparing after trimming slashes means "/x/" in the setting and "/x" as primary match. A
        // catalog that does not list the primary is cleared and the next folder is tried.
        for (const std::string& listed : main_store_folders(catalog))
            if (listed == primary) {
                trace(TAG, "The store catalog is read from %s: the primary's copy cannot be read",
                      folder.c_str());
                return 0;
            }
        catalog.clear();
    }
    // A loaded but rejected catalog has already set source to its folder, so it is cleared here.
    if (source) source->clear();
    return fail(code);
}

}  // namespace StoreHandler
