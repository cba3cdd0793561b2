#include "client/backup_folder_map.h"

#include "client/backup_definition.h"
#include "client/catalog_views.h"
#include "core/xml_nodes.h"

#include <vector>

namespace DataMan {
namespace {

const xml::node* map_root(xml& map) {
    return xml_nodes::at(map, "TreeViewMap");
}

}  // namespace

void remove_taken_destinations(xml& map, const std::vector<std::string>& taken) {
    std::vector<std::string> ids;
    // An empty id is a substring of every long id: it would take every folder away.
    for (const std::string& id : taken)
        if (!id.empty()) ids.push_back(id);
    if (ids.empty()) return;
    xml_nodes::node* root = xml_nodes::at(map, "TreeViewMap");
    xml_nodes::delete_children_if(map, root, [&](const xml::node* n) {
        const std::string long_id = xml_nodes::child_text(n, "pack_long_id");
        for (const std::string& id : ids)
            if (long_id.find(id) != std::string::npos) return true;
        return false;
    });
}

bool holds_other_destination(const std::vector<std::string>& taken, const std::string& folder_id) {
    std::string prefix;
    if (backup_destination_prefix(folder_id, prefix)) return false;
    const std::string below = prefix == "/" ? prefix : prefix + "/";
    for (const std::string& id : taken) {
        std::string other;
        // A definition whose destination is gone holds nothing.
        if (backup_destination_prefix(id, other)) continue;
        if (other.compare(0, below.size(), below) == 0 && other.size() > below.size()) return true;
    }
    return false;
}

int build_backup_folder_map(xml& map, const std::vector<std::string>& taken) {
    if (build_tree_view_map(map)) return 1;
    remove_taken_destinations(map, taken);
    return 0;
}

std::string resolve_title_path(xml& map, const std::string& login, const std::string& text) {
    const std::string head = login + "/";
    if (text.size() <= head.size() || text.compare(0, head.size(), head) != 0) return {};
    std::string path = "/";
    std::string found;
    std::size_t start = head.size();
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string title =
            text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const xml::node* match = nullptr;
        for (const xml::node* n : xml_nodes::children(map_root(map), "Node"))
            if (xml_nodes::child_text(n, "name") == title && xml_nodes::child_text(n, "path") == path) {
                match = n;
                break;
            }
        if (!match) return {};
        found = xml_nodes::child_text(match, "pack_id");
        path = (path == "/" ? "/" : path + "/") + found;
        if (slash == std::string::npos) return found;
        start = slash + 1;
    }
}

}  // namespace DataMan
