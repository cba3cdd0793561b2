/*
 * Works out which folders a definition may take as destination, and maps title paths onto them.
 * build_backup_folder_map fills the map from the cached catalog, then drops the other definitions'
 * destinations by finding their ids inside each folder's long id. holds_other_destination compares
 * catalog prefixes to find a destination lying deeper. resolve_title_path walks the map title by
 * title from the root.
 */
#include "client/backup_folder_map.h"

#include "client/backup_definition.h"
#include "client/catalog_views.h"

#include <algorithm>
#include <vector>

namespace DataMan {

void remove_taken_destinations(FolderMap& map, const std::vector<std::string>& taken) {
    std::vector<std::string> ids;
    // An empty id is a substring of every long id: it would take every folder away.
    for (const std::string& id : taken)
        if (!id.empty()) ids.push_back(id);
    if (ids.empty()) return;
    std::erase_if(map, [&](const FolderMapNode& n) {
        for (const std::string& id : ids)
            if (n.long_id.find(id) != std::string::npos) return true;
        return false;
    });
}

bool holds_other_destination(const std::vector<std::string>& taken, const std::string& folder_id) {
    std::string prefix;
    if (backup_destination_prefix(folder_id, prefix)) return false;
    // The trailing slash keeps /A from claiming /AB: with prefix /A, the prefix /A/B counts, while
    // /AB and /A itself do not.
    const std::string below = prefix == "/" ? prefix : prefix + "/";
    for (const std::string& id : taken) {
        std::string other;
        // A definition whose destination is gone holds nothing.
        if (backup_destination_prefix(id, other)) continue;
        if (other.compare(0, below.size(), below) == 0 && other.size() > below.size()) return true;
    }
    return false;
}

int build_backup_folder_map(FolderMap& map, const std::vector<std::string>& taken) {
    map.clear();
    if (catalog_folders(map)) return 1;
    remove_taken_destinations(map, taken);
    return 0;
}

std::string resolve_title_path(const FolderMap& map, const std::string& login, const std::string& text) {
    const std::string head = login + "/";
    // A text no longer than the login and its slash names no folder and gives empty.
    if (text.size() <= head.size() || text.compare(0, head.size(), head) != 0) return {};
    std::string path = "/";
    std::string found;
    std::size_t start = head.size();
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string title =
            text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const auto match = std::find_if(map.begin(), map.end(), [&](const FolderMapNode& n) {
            return n.name == title && n.path == path;
        });
        if (match == map.end()) return {};
        found = match->id;
        // Example: login ann and text ann/Docs/Tax: Docs is looked up with path /, and its id D
        // gives path /D; then Tax is looked up with path /D and its id returned. Any title not
        // found gives empty.
        path = (path == "/" ? "/" : path + "/") + found;
        if (slash == std::string::npos) return found;
        start = slash + 1;
    }
}

}  // namespace DataMan
