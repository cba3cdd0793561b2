// The cached catalog as a tree of items, for the command line and the desktop alike: a
// folder's children, everything below it, an item by id and its title path. The long id
// of an item is composed by the store's own rule (StoreModule::full_path_of).
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DataMan {

// What a pack holds, by its stored "pack_subtype": one file ("file"), a password file
// ("password_file"), or several files (no subtype; one this program does not know is shown
// and opened as a file list too).
enum class PackSubtype { several_files, file, password_file };
PackSubtype pack_subtype_of(std::string_view stored);
// The stored text of the subtype ("" for several files).
const char* pack_subtype_text(PackSubtype subtype);

struct CatalogItem {
    const xml::node* element = nullptr;  // null for the root
    std::string id;                      // empty for the root
    std::string path;                    // the long id of the folder it lies in
    std::string title;
    bool folder = true;
    // Packs only (pack_type "pack"): what it holds and the figures the pack list shows.
    bool pack = false;
    PackSubtype subtype = PackSubtype::several_files;
    std::string created_on;  // as stored
    std::string created_by;
    uint64_t size = 0;
    int index = -1;  // its place among the catalog's entries, what DataMan::select_cur_pack takes
    // A pack whose description does not read under the held coffer key (no title, no file
    // list); never set without a key, when nothing could be read.
    bool damaged = false;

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
// The packs (pack_type "pack") directly in the folder with the long id ("/" the root), in the
// catalog's order. Read in place: the catalog, which grows with the coffer, is not copied.
std::vector<CatalogItem> catalog_packs_in(const std::string& folder_long_id);
// The subtype of the pack with the id in the cached catalog, and of the current pack;
// several_files when there is none.
PackSubtype pack_subtype_by_id(const std::string& id);
PackSubtype cur_pack_subtype();
// The item with the id. 0, or 1 with ERR_NO_DATA when there is none (ERR_OPEN without a catalog).
[[nodiscard]] int catalog_item(const std::string& id, CatalogItem& out);
// The item's title path ("/" for the root): "/" and the title of each folder from the root
// down, then its own.
std::string catalog_title_path(const CatalogItem& item);
// The non-empty steps of a "/"-separated path.
std::vector<std::string> path_steps(const std::string& path);

}  // namespace DataMan
