#include "tools/vault_paths.h"

#include "client/client_document.h"
#include "client/selections.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "tools/vault_frame.h"

#include <algorithm>

namespace vault {
namespace {

const xml::node* catalog() {
    if (!DataMan::bookmark_open(DataMan::BM_CATALOG)) return nullptr;
    return DataMan::doc().cursor_base(DataMan::bookmark(DataMan::BM_CATALOG));
}

// Items of the root carry "/" (older catalogs may leave it empty).
std::string folder_of(const xml::node* pack) {
    const std::string path = xml_nodes::child_text(pack, "path");
    return path.empty() ? "/" : path;
}

Item item_of(const xml::node* pack) {
    Item item;
    item.element = pack;
    item.id = xml_nodes::child_text(pack, "pack_id");
    item.path = folder_of(pack);
    item.title = xml_nodes::child_text(xml_nodes::child(pack, "pack_info"), "title");
    item.folder = xml_nodes::child_text(pack, "pack_type") == "folder";
    return item;
}

}  // namespace

std::vector<std::string> path_steps(const std::string& title_path) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= title_path.size()) {
        const std::size_t slash = title_path.find('/', at);
        const std::size_t end = slash == std::string::npos ? title_path.size() : slash;
        if (end > at) out.push_back(title_path.substr(at, end - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

namespace {

int not_found(bool folder, const std::string& address) {
    set_last_error(folder ? ENGINE_NO_DIRECTORY : ENGINE_NO_PACK);
    return report(address);
}

int resolve_id(const std::string& id, bool want_folder, Item& out) {
    const xml::node* pack = xml_nodes::find_by_child(catalog(), "pack", "pack_id", id);
    if (!pack) return not_found(want_folder, id);
    out = item_of(pack);
    return 0;
}

}  // namespace

std::string Item::long_id() const {
    if (is_root()) return "/";
    return (path == "/" ? std::string() : path) + "/" + id;
}

std::vector<Item> children(const Item& folder) {
    std::vector<Item> out;
    const std::string long_id = folder.long_id();
    for (const xml::node* pack : xml_nodes::children(catalog(), "pack"))
        if (folder_of(pack) == long_id) out.push_back(item_of(pack));
    std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
        if (a.folder != b.folder) return a.folder;
        return a.title < b.title;
    });
    return out;
}

std::vector<Item> tree(const Item& folder) {
    std::vector<Item> out;
    for (const Item& item : children(folder)) {
        out.push_back(item);
        if (!item.folder) continue;
        std::vector<Item> below = tree(item);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

int resolve(const std::string& address, Item& out, bool want_folder) {
    out = Item{};
    if (!catalog()) {
        set_last_error(ERR_OPEN);
        return report();
    }
    if (address.empty() || address[0] != '/') return resolve_id(address, want_folder, out);
    const std::vector<std::string> names = path_steps(address);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        std::vector<Item> found;
        for (const Item& child : children(out))
            if (child.title == names[i] && (last || child.folder)) found.push_back(child);
        if (found.empty()) return not_found(!last || want_folder, address);
        if (found.size() > 1) {
            std::string ids;
            for (const Item& f : found) ids += " " + f.id;
            return report_text(address + " names " + std::to_string(found.size()) +
                               " items; give one of their ids instead:" + ids);
        }
        out = found[0];
    }
    return 0;
}

int resolve_folder(const std::string& address, Item& out) {
    if (resolve(address, out, true)) return 1;
    if (out.folder) return 0;
    return not_found(true, address);
}

std::string title_path(const Item& item) {
    if (item.is_root()) return "/";
    std::string out;
    for (const std::string& id : path_steps(item.long_id())) {
        const xml::node* pack = xml_nodes::find_by_child(catalog(), "pack", "pack_id", id);
        const std::string title = xml_nodes::child_text(xml_nodes::child(pack, "pack_info"), "title");
        // A backup's line folder is titled with its local path, which brings its own "/".
        out += (title.starts_with('/') ? "" : "/") + title;
    }
    return out;
}

int select_pack(const Item& pack) {
    int index = 0;
    for (const xml::node* element : xml_nodes::children(catalog(), "pack")) {
        if (element == pack.element)
            return DataMan::select_cur_pack(index) || DataMan::open_cur_pack() ? report(pack.id) : 0;
        ++index;
    }
    return not_found(false, pack.id);
}

int select_folder(const Item& folder) {
    return DataMan::select_cur_dir(utf8_to_wide(folder.id)) || DataMan::open_cur_dir() ? report(folder.id)
                                                                                       : 0;
}

}  // namespace vault
