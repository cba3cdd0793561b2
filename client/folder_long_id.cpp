/*
 * Resolves ids against the cached catalog: catalog_pack_path reads a pack's stored path, and
 * folder_long_id builds on it, joining that path and the id through the store module.
 */
#include "client/folder_long_id.h"

#include "client/client_document.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/store/coffer_catalog.h"

namespace DataMan {

int catalog_pack_path(const std::string& pack_id, std::string& out) {
    out.clear();
    if (!bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    // The id is compared as a text; it never becomes part of a path.
    const xml::node* pack =
        xml_nodes::find_by_child(doc().cursor_base(bookmark(BM_CATALOG)), "pack", "pack_id", pack_id);
    // Checked after the look-up, so an empty id also ends in ERR_NO_DATA.
    if (pack_id.empty() || !pack) return fail(ERR_NO_DATA);
    out = xml_nodes::child_text(pack, "path");
    if (out.empty()) out = "/";
    return 0;
}

int folder_long_id(const std::string& folder_id, std::string& out) {
    out.clear();
    // The root needs no catalog look-up, so it never fails with ERR_OPEN.
    if (folder_id.empty()) {
        out = "/";
        return 0;
    }
    std::string path;
    if (catalog_pack_path(folder_id, path)) return 1;
    out = StoreModule::full_path_of(path, folder_id);
    return 0;
}

}  // namespace DataMan
