// Folders and packs of the cached catalog addressed the way a person types them: a title
// path from the root ("/Docs/2024/report", "/" the root), or a pack or folder id as the
// catalog holds it ("0000001a-00"). Titles are compared exactly; a title path that names
// two items is refused with their ids, so the id can be given instead.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace vault {

struct Item {
    const xml::node* element = nullptr;  // null for the root
    std::string id;                      // empty for the root
    std::string path;                    // the long id of the folder it lies in
    std::string title;
    bool folder = true;

    bool is_root() const { return element == nullptr; }
    // The long id of the item as a folder ("/" for the root): what a request's "path" names.
    std::string long_id() const;
};

// The catalog's items directly in the folder, folders first, each group by title.
std::vector<Item> children(const Item& folder);
// Every item below the folder, depth first, each after its folder.
std::vector<Item> tree(const Item& folder);

// Resolves the address. 0, or 1 after a report: ENGINE_NO_DIRECTORY for a folder on the
// way (or the item itself, when a folder is wanted) that is not there, else ENGINE_NO_PACK;
// a plain error for a title path that names several items.
[[nodiscard]] int resolve(const std::string& address, Item& out, bool want_folder = false);
// As resolve, and the item must be a folder (ENGINE_NO_DIRECTORY).
[[nodiscard]] int resolve_folder(const std::string& address, Item& out);

// The non-empty steps of a "/"-separated path.
std::vector<std::string> path_steps(const std::string& path);

// The item's title path ("/" for the root); a title that begins with "/" adds no second one.
std::string title_path(const Item& item);

// Makes the pack the current pack, or the folder the current folder, of the client's
// selections, which the pack and folder requests work on. 0, or 1 after a report.
[[nodiscard]] int select_pack(const Item& pack);
[[nodiscard]] int select_folder(const Item& folder);

}  // namespace vault
