// Folders and packs of the cached catalog addressed the way a person types them: a title
// path from the root ("/Docs/2024/report", "/" the root), or a pack or folder id as the
// catalog holds it ("0000001a-00"). Titles are compared exactly; a title path that names
// two items is refused with their ids, so the id can be given instead.
#pragma once

#include "client/catalog_items.h"

#include <string>
#include <vector>

namespace vault {

// The client's catalog views under the names the commands use.
using Item = DataMan::CatalogItem;
using DataMan::path_steps;
inline std::vector<Item> children(const Item& folder) {
    return DataMan::catalog_children(folder);
}
inline std::vector<Item> tree(const Item& folder) {
    return DataMan::catalog_tree(folder);
}
// The item's title path ("/" for the root) as the commands print it: a title that begins
// with "/" (a backup's line folder, titled with its local path) adds no second one.
std::string title_path(const Item& item);

// Resolves the address. 0, or 1 after a report: ENGINE_NO_DIRECTORY for a folder on the
// way (or the item itself, when a folder is wanted) that is not there, else ENGINE_NO_PACK;
// a plain error for a title path that names several items.
[[nodiscard]] int resolve(const std::string& address, Item& out, bool want_folder = false);
// As resolve, and the item must be a folder (ENGINE_NO_DIRECTORY).
[[nodiscard]] int resolve_folder(const std::string& address, Item& out);

// Makes the pack the current pack, or the folder the current folder, of the client's
// selections, which the pack and folder requests work on. 0, or 1 after a report.
[[nodiscard]] int select_pack(const Item& pack);
[[nodiscard]] int select_folder(const Item& folder);

}  // namespace vault
