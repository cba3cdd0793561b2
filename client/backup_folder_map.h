// The coffer folders a backup definition may send its lines to, for the definition dialog:
// the folder map of the catalog without the destinations of the other definitions (nor
// anything below them), and title paths ("login/Title/Sub") resolved to folders of that
// map by exact comparison of each title.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace DataMan {

// Removes from the "TreeViewMap" every node whose long id holds one of the taken ids (the
// destinations of the other definitions, BackupDefinitions::other_destinations). An empty
// id takes nothing away.
void remove_taken_destinations(xml& map, const std::vector<std::string>& taken);

// True when one of the taken destinations lies in a folder below folder_id (cached
// catalog). A run into folder_id would take that folder for a line folder of no line and
// empty it, so such a folder is no destination either.
bool holds_other_destination(const std::vector<std::string>& taken, const std::string& folder_id);

// The folder map of the cached catalog without the taken destinations. 0, or 1 with the
// map's code.
[[nodiscard]] int build_backup_folder_map(xml& map, const std::vector<std::string>& taken);

// The pack id of the folder that the title path names in the map: the login name, then
// "/" and a title for each folder from the root down (at least one). Empty when the text
// names no folder of the map (the root alone included).
std::string resolve_title_path(xml& map, const std::string& login, const std::string& text);

}  // namespace DataMan
