// The cached catalog as a tree of items, for the command line and the desktop alike: a
// folder's children, everything below it, an item by id and its title path. The long id
// of an item is composed by the store's own rule (StoreModule::full_path_of).
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace DataMan {

struct CatalogItem {
    const xml::node* element = nullptr;  // null for the root
    std::string id;                      // empty for the root
    std::string path;                    // the long id of the folder it lies in
    std::string title;
    bool folder = true;

    bool is_root() const { return element == nullptr; }
    // The long id of the item as a folder ("/" for the root): what a request's "path" names.
    std::string long_id() const;
};

// The cached catalog's root element; null when the catalog is not loaded.
const xml::node* cached_catalog();
// The catalog's items directly in the folder, folders first, each group by title.
std::vector<CatalogItem> catalog_children(const CatalogItem& folder);
// Every item below the folder, depth first, each after its folder.
std::vector<CatalogItem> catalog_tree(const CatalogItem& folder);
// The item with the id. 0, or 1 with ERR_NO_DATA when there is none (ERR_OPEN without a catalog).
[[nodiscard]] int catalog_item(const std::string& id, CatalogItem& out);
// The item's title path ("/" for the root): "/" and the title of each folder from the root
// down, then its own.
std::string catalog_title_path(const CatalogItem& item);
// The non-empty steps of a "/"-separated path.
std::vector<std::string> path_steps(const std::string& path);

}  // namespace DataMan
