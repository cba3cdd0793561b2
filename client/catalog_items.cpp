#include "client/catalog_items.h"

#include "client/client_document.h"
#include "client/pack_descriptions.h"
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

CatalogItem item_of(const xml::node* pack) {
    CatalogItem item;
    item.element = pack;
    item.id = xml_nodes::child_text(pack, "pack_id");
    item.path = folder_of(pack);
    item.title = pack_title(pack);
    item.folder = xml_nodes::child_text(pack, "pack_type") == "folder";
    return item;
}

}  // namespace

std::string CatalogItem::long_id() const {
    if (is_root()) return "/";
    return StoreModule::full_path_of(path, id);
}

const xml::node* cached_catalog() {
    if (!bookmark_open(BM_CATALOG)) return nullptr;
    return doc().cursor_base(bookmark(BM_CATALOG));
}

std::vector<CatalogItem> catalog_children(const CatalogItem& folder) {
    std::vector<CatalogItem> out;
    const std::string long_id = folder.long_id();
    for (const xml::node* pack : xml_nodes::children(cached_catalog(), "pack"))
        if (folder_of(pack) == long_id) out.push_back(item_of(pack));
    std::stable_sort(out.begin(), out.end(), [](const CatalogItem& a, const CatalogItem& b) {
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
    if (id.empty() || !pack) return fail(ERR_NO_DATA);
    out = item_of(pack);
    return 0;
}

std::string catalog_title_path(const CatalogItem& item) {
    if (item.is_root()) return "/";
    std::string out;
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
