/*
 * Turns the pack elements of the cached catalog into CatalogItem values for listing, tree walks,
 * lookup by id and title paths. Every query re-reads the catalog through cached_catalog, so
 * results follow whatever catalog the BM_CATALOG bookmark currently stands on. item_of is the one
 * place an element becomes an item, and folder_of keeps the empty-path-means-root rule.
 */
#include "client/catalog_items.h"

#include "client/client_document.h"
#include "client/pack_descriptions.h"
#include "client/selections.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/store/coffer_catalog.h"

#include <algorithm>

namespace DataMan {
namespace {

// Items of the root carry "/" (older catalogs may leave it empty).
std::string folder_of(const xml::node* pack) {
    const std::string path = xml_nodes::child_text(pack, "path");
    return path.empty() ? "/" : path;
}

// Only the leading digits count: "12kB" gives 12, while "" or "x5" gives 0.
uint64_t parse_size(const std::string& text) {
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// The index stays -1 unless the caller walked the catalog in order; catalog_children and
// catalog_item leave it so.
CatalogItem item_of(const xml::node* pack, int index = -1) {
    CatalogItem item;
    item.index = index;
    item.element = pack;
    item.id = xml_nodes::child_text(pack, "pack_id");
    item.path = folder_of(pack);
    item.title = pack_title(pack);
    const std::string type = xml_nodes::child_text(pack, "pack_type");
    item.folder = type == "folder";
    item.pack = type == "pack";
    item.subtype = pack_subtype_of(xml_nodes::child_text(pack, "pack_subtype"));
    item.created_on = xml_nodes::child_text(pack, "created_on");
    item.created_by = xml_nodes::child_text(pack, "created_by");
    item.size = parse_size(xml_nodes::child_text(pack, "size"));
    // Damage is checked only for packs, never for folders.
    item.damaged = item.pack && pack_info_damaged(pack);
    return item;
}

}  // namespace

PackSubtype pack_subtype_of(std::string_view stored) {
    if (stored == "file") return PackSubtype::file;
    if (stored == "password_file") return PackSubtype::password_file;
    // An empty or unknown stored subtype falls through to several_files.
    return PackSubtype::several_files;
}

const char* pack_subtype_text(PackSubtype subtype) {
    switch (subtype) {
        case PackSubtype::file:
            return "file";
        case PackSubtype::password_file:
            return "password_file";
        case PackSubtype::several_files:
            break;
    }
    // several_files is stored as no text, so it maps to "".
    return "";
}

std::vector<CatalogItem> catalog_packs_in(const std::string& folder_long_id) {
    std::vector<CatalogItem> out;
    int index = 0;
    // Compared in place: every folder shown walks the whole catalog.
    for (const xml::node* pack : xml_nodes::children(cached_catalog(), "pack")) {
        // Taken before the filter, so skipped folders and packs still count and the index stays
        // the entry's place in the whole catalog.
        const int this_index = index++;
        const std::string_view path = xml_nodes::child_text_view(pack, "path");
        // Same empty-means-root rule as folder_of, but compared on views without copying each
        // path.
        if ((path.empty() ? std::string_view("/") : path) != folder_long_id ||
            xml_nodes::child_text_view(pack, "pack_type") != "pack")
            continue;
        out.push_back(item_of(pack, this_index));
    }
    return out;
}

PackSubtype pack_subtype_by_id(const std::string& id) {
    const LastErrorGuard keep;
    std::string text;
    // A nonzero result means the lookup failed, and several_files is used then; the guard keeps
    // the last error as it was before the call.
    return get_pack_subtype_by_id(id, text) ? PackSubtype::several_files : pack_subtype_of(text);
}

PackSubtype cur_pack_subtype() {
    const LastErrorGuard keep;
    std::string text;
    return get_cur_pack_subtype(text) ? PackSubtype::several_files : pack_subtype_of(text);
}

std::string CatalogItem::long_id() const {
    if (is_root()) return "/";
    return StoreModule::full_path_of(path, id);
}

const xml::node* cached_catalog() {
    // Null when the catalog bookmark is not open, and every listing is then empty.
    if (!bookmark_open(BM_CATALOG)) return nullptr;
    return doc().cursor_base(bookmark(BM_CATALOG));
}

std::vector<CatalogItem> catalog_children(const CatalogItem& folder) {
    std::vector<CatalogItem> out;
    const std::string long_id = folder.long_id();
    for (const xml::node* pack : xml_nodes::children(cached_catalog(), "pack"))
        if (folder_of(pack) == long_id) out.push_back(item_of(pack));
    std::stable_sort(out.begin(), out.end(), [](const CatalogItem& a, const CatalogItem& b) {
        // A folder sorts before a pack; stable_sort keeps catalog order among items with equal
        // titles.
        if (a.folder != b.folder) return a.folder;
        return a.title < b.title;
    });
    return out;
}

std::vector<CatalogItem> catalog_tree(const CatalogItem& folder) {
    std::vector<CatalogItem> out;
    for (const CatalogItem& item : catalog_children(folder)) {
        out.push_back(item);
        if (!item.folder) continue;
        // Recursion goes as deep as the folders nest, and each folder comes before its contents.
        std::vector<CatalogItem> below = catalog_tree(item);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

int catalog_item(const std::string& id, CatalogItem& out) {
    out = CatalogItem{};
    const xml::node* catalog = cached_catalog();
    if (!catalog) return fail(ERR_OPEN);
    // The id is compared as a text; it never becomes part of a path.
    const xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", id);
    // An empty id fails even if some pack has an empty pack_id.
    if (id.empty() || !pack) return fail(ERR_NO_DATA);
    out = item_of(pack);
    return 0;
}

std::string catalog_title_path(const CatalogItem& item) {
    if (item.is_root()) return "/";
    std::string out;
    // Each step of the long id is a pack id, looked up again in the catalog to get its title.
    for (const std::string& id : path_steps(item.long_id())) {
        const xml::node* pack = xml_nodes::find_by_child(cached_catalog(), "pack", "pack_id", id);
        out += '/';
        out += pack_title(pack);
    }
    return out;
}

std::vector<std::string> path_steps(const std::string& path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // "/a//b/" yields "a" and "b": empty pieces between, before or after slashes push nothing.
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) out.push_back(path.substr(at, end - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

}  // namespace DataMan
