// The coffer folders a backup definition may send its lines to, for the definition dialog:
// the catalog's folders without the destinations of the other definitions (nor anything
// below them), and title paths ("login/Title/Sub") resolved to folders of that map by exact
// comparison of each title.
#pragma once

#include "client/catalog_views.h"

#include <string>
#include <vector>

namespace DataMan {

// Folders in catalog order, as the folder trees show them.
using FolderMap = std::vector<FolderMapNode>;

// Removes from the map every folder whose long id holds one of the taken ids (the
// destinations of the other definitions, BackupDefinitions::other_destinations). An empty
// id takes nothing away.
void remove_taken_destinations(FolderMap& map, const std::vector<std::string>& taken);

// True when one of the taken destinations lies in a folder below folder_id (cached
// catalog). A run into folder_id would take that folder for a line folder of no line and
// empty it, so such a folder is no destination either.
bool holds_other_destination(const std::vector<std::string>& taken, const std::string& folder_id);

// The folders of the cached catalog without the taken destinations. 0, or 1 with the
// catalog's code (ERR_OPEN without one) and an empty map.
[[nodiscard]] int build_backup_folder_map(FolderMap& map, const std::vector<std::string>& taken);

// The pack id of the folder that the title path names in the map: the login name, then
// "/" and a title for each folder from the root down (at least one). Empty when the text
// names no folder of the map (the root alone included).
std::string resolve_title_path(const FolderMap& map, const std::string& login, const std::string& text);

}  // namespace DataMan
