// Views of the cached catalog for the interface: display paths of titles, the folder map
// of the tree view, a copy of the catalog, and the statistics of the status bar.
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DataMan {

// The login name, then "/" and the title of each folder from the root down and of the
// pack. Returns 0 (a closed user slot starts the text empty with ERR_OPEN as last error).
int get_pack_title_path(const std::string& pack_id, std::string& out);
[[nodiscard]] int get_entry_title_path(std::string& out);
[[nodiscard]] int get_cur_pack_title_path(std::string& out);
// "TreeViewMap/Node" {pack_id, path, pack_long_id, name} for each folder in catalog order.
[[nodiscard]] int build_tree_view_map(xml& target);
// One folder of such a map, as the trees that show it read it.
struct FolderMapNode {
    std::string id;       // "pack_id"
    std::string path;     // the long id of the folder it lies in ("/" the root)
    std::string long_id;  // "pack_long_id"
    std::string name;
};
// The cached catalog's folders as the map names them, in catalog order, read in place (no
// map document). 0, or 1 with ERR_OPEN without a catalog.
[[nodiscard]] int catalog_folders(std::vector<FolderMapNode>& out);
// A deep copy of the cached catalog as the document's root.
[[nodiscard]] int copy_coffer_catalog(xml& target);
// Packs (folders not counted), their megabytes (at least 0.1 when not zero) and the share
// of the coffer's quota in percent (-1 without a quota).
[[nodiscard]] int get_catalog_statistics(int& count, double& megabytes, int& percent);

}  // namespace DataMan
