/*
 * Turns an address typed by a person into a catalog item, and makes a chosen item the client's
 * current pack or folder. resolve looks up an address that does not begin with "/" as an id. An
 * address that does begin with "/" is walked one title at a time from a default Item, through
 * children(), matching titles exactly. title_path works the other way, rebuilding the titles from
 * the item's long id. Every failure sets the last error and returns what report or report_text
 * gives, and resolve refuses at once when there is no cached catalog.
 */
#include "tools/vault_paths.h"

#include "client/client_document.h"
#include "client/pack_descriptions.h"
#include "client/selections.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "tools/vault_frame.h"

namespace vault {
namespace {

// The error code follows what was sought: ENGINE_NO_DIRECTORY for a folder, ENGINE_NO_PACK
// otherwise.
int not_found(bool folder, const std::string& address) {
    set_last_error(folder ? ENGINE_NO_DIRECTORY : ENGINE_NO_PACK);
    return report(address);
}

int resolve_id(const std::string& id, bool want_folder, Item& out) {
    // A true (nonzero) return from catalog_item is taken as the id not being there.
    if (DataMan::catalog_item(id, out)) return not_found(want_folder, id);
    return 0;
}

}  // namespace

int resolve(const std::string& address, Item& out, bool want_folder) {
    // Resetting out makes the first step list the children of a default Item.
    out = Item{};
    if (!DataMan::cached_catalog()) {
        set_last_error(ERR_OPEN);
        return report();
    }
    // An empty address also goes here, since it has no leading "/".
    if (address.empty() || address[0] != '/') return resolve_id(address, want_folder, out);
    const std::vector<std::string> names = path_steps(address);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the last step may match a pack. In "/Docs/report", "Docs" must be a folder and
        // "report" may be either.
        const bool last = i + 1 == names.size();
        std::vector<Item> found;
        for (const Item& child : children(out))
            if (child.title == names[i] && (last || child.folder)) found.push_back(child);
        // A missing step on the way is always a folder error. A missing last step is a folder
        // error only when want_folder is set.
        if (found.empty()) return not_found(!last || want_folder, address);
        if (found.size() > 1) {
            std::string ids;
            // With two matches of ids a and b, the text ends "give one of their ids instead: a b".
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
    // The last step of resolve also matches packs, so a pack found there is refused here.
    if (out.folder) return 0;
    return not_found(true, address);
}

std::string title_path(const Item& item) {
    if (item.is_root()) return "/";
    std::string out;
    for (const std::string& id : path_steps(item.long_id())) {
        // Each id in the long id is matched against the pack_id child of the catalog's "pack"
        // elements, and that pack's title is appended.
        const xml::node* pack = xml_nodes::find_by_child(DataMan::cached_catalog(), "pack", "pack_id", id);
        const std::string title = DataMan::pack_title(pack);
        // Titles "Docs" and "/home/x" give "/Docs/home/x".
        out += (title.starts_with('/') ? "" : "/") + title;
    }
    return out;
}

int select_pack(const Item& pack) {
    int index = 0;
    // The pack is matched by element identity, and its position among the catalog's "pack"
    // children is the index that select_cur_pack takes.
    for (const xml::node* element : xml_nodes::children(DataMan::cached_catalog(), "pack")) {
        if (element == pack.element)
            return DataMan::select_cur_pack(index) || DataMan::open_cur_pack() ? report(pack.id) : 0;
        ++index;
    }
    return not_found(false, pack.id);
}

int select_folder(const Item& folder) {
    // The folder is opened only after selecting it succeeded, and either failure reports the
    // folder id.
    return DataMan::select_cur_dir(folder.id) || DataMan::open_cur_dir() ? report(folder.id) : 0;
}

}  // namespace vault
