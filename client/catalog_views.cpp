/*
 * Builds the interface's views of the cached catalog found under the BM_CATALOG bookmark: display
 * paths of titles, the folder list and the "TreeViewMap" document built from it, a full copy, and
 * the status bar figures. The three title-path getters differ only in where they read the folder
 * path and id; all of them hand both to title_path, which looks up each component's title through
 * title_of. catalog_folders is the one reader that opens a closed catalog bookmark itself, and
 * build_tree_view_map relies on it. The statistics reuse figures stored in the session state while
 * they belong to the same catalog node.
 */
#include "client/catalog_views.h"

#include "client/client_document.h"
#include "client/pack_descriptions.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/session_state.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/store/coffer_catalog.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace DataMan {
namespace {

// Longer folder paths and pack ids are cut to these many bytes before the title path is built.
constexpr std::size_t PATH_MAX_BYTES = 256;
constexpr std::size_t PACK_ID_MAX = 19;

// The title of the catalog pack with the id; empty when there is none.
std::string title_of(const std::string& id) {
    const xml::node* catalog = doc().cursor_base(bookmark(BM_CATALOG));
    const xml::node* pack = xml_nodes::find_by_child(catalog, "pack", "pack_id", id);
    return pack_title(pack);
}

// Appends the id to the path and turns each id in the result into "/" and its title, after the
// login name. For example, path "/a/b" and id "c" give "/a/b/c"; the leading "/" is dropped, and
// the output is the login name, "/" and the title of a, "/" and that of b, "/" and that of c. A
// path already ending in "/" gets no second one. Empty components from "//" are skipped, and an id
// with no pack still adds its "/" with an empty title.
std::string title_path(std::string path, std::string id) {
    const bool user_open = is_cur_user_open();
    std::string out;
    // The guard keeps the caller's last error through the title lookups; it is dismissed further
    // down only so that ERR_OPEN for a closed user slot is not undone.
    LastErrorGuard keep;
    if (user_open) out = text_at(BM_USER, "user/user_login_name");
    if (path.size() > PATH_MAX_BYTES) path.resize(PATH_MAX_BYTES);
    if (id.size() > PACK_ID_MAX) id.resize(PACK_ID_MAX);
    std::string full = path + (path.empty() || path.back() != '/' ? "/" : "") + id;
    std::string_view rest(full);
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string component(rest.substr(0, slash));
        if (!component.empty()) {
            out += '/';
            out += title_of(component);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // The path is still built without a user; only the login name is missing and ERR_OPEN is left
    // as the last error while 0 is returned.
    if (!user_open) {
        keep.dismiss();
        set_last_error(ERR_OPEN);
    }
    return out;
}

std::string read_at(Bookmark b, const char* path) {
    return text_at(b, path);
}

}  // namespace

int get_pack_title_path(const std::string& pack_id, std::string& out) {
    out.clear();
    // A pack id that is not in the catalog still yields a path, built from whatever path text the
    // lookup gives.
    if (!is_catalog_open() || !bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    const xml::node* pack =
        xml_nodes::find_by_child(doc().cursor_base(bookmark(BM_CATALOG)), "pack", "pack_id", pack_id);
    out = title_path(xml_nodes::child_text(pack, "path"), pack_id);
    return 0;
}

int get_entry_title_path(std::string& out) {
    out.clear();
    std::string id;
    if (get_entry_pack_id(id)) return 1;
    out = title_path(read_at(BM_ENTRY, "pack/path"), id);
    return 0;
}

int get_cur_pack_title_path(std::string& out) {
    out.clear();
    std::string id;
    if (get_cur_pack_id(id)) return 1;
    out = title_path(read_at(BM_CUR_PACK, "pack/path"), id);
    return 0;
}

int catalog_folders(std::vector<FolderMapNode>& out) {
    out.clear();
    if (!is_catalog_open()) return fail(ERR_OPEN);
    // Unlike the other views, a closed catalog bookmark is opened here when the catalog itself is
    // open, so the tree can be built first.
    if (!bookmark_open(BM_CATALOG) && open_bookmark(BM_CATALOG, 0, "DataMan/cur_coffer/coffer_catalog"))
        return 1;
    for (const xml::node* pack : xml_nodes::children(doc().cursor_base(bookmark(BM_CATALOG)), "pack")) {
        if (xml_nodes::child_text_view(pack, "pack_type") != "folder") continue;
        FolderMapNode node{xml_nodes::child_text(pack, "pack_id"), xml_nodes::child_text(pack, "path"), "",
                           pack_title(pack)};
        // The long id combines the folder's path with its own id, which is the form the tree map's
        // "pack_long_id" holds.
        node.long_id = StoreModule::full_path_of(node.path, node.id);
        out.push_back(std::move(node));
    }
    return 0;
}

int build_tree_view_map(xml& target) {
    std::vector<FolderMapNode> folders;
    // The folders are read before the target is cleared, so a closed catalog leaves the caller's
    // document unchanged.
    if (catalog_folders(folders)) return 1;
    target.clear();
    if (target.create(nullptr, "TreeViewMap")) return 1;
    xml::node* map = target.root();
    for (const FolderMapNode& f : folders) {
        xml::node* node = xml_nodes::add(target, map, "Node");
        // A failed node or child returns 1 at once, leaving the map partly filled.
        if (!node || xml_nodes::set_child_text(target, node, "pack_id", f.id) ||
            xml_nodes::set_child_text(target, node, "path", f.path) ||
            xml_nodes::set_child_text(target, node, "pack_long_id", f.long_id) ||
            xml_nodes::set_child_text(target, node, "name", f.name))
            return 1;
    }
    return 0;
}

int copy_coffer_catalog(xml& target) {
    if (!is_catalog_open() || !bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    target.clear();
    if (target.create(nullptr, "coffer_catalog")) return 1;
    // A copy holds every description decrypted, as the cache once did.
    prepare_all_pack_infos();
    // The bookmarked catalog element is copied into the root that was just created, so the copy
    // holds the descriptions that were decrypted above.
    return target.copy_element(0, "coffer_catalog", doc(), bookmark(BM_CATALOG), "coffer_catalog");
}

int get_catalog_statistics(int& count, double& megabytes, int& percent) {
    count = 0;
    megabytes = 0;
    percent = -1;
    if (!is_catalog_open() || !bookmark_open(BM_CATALOG)) return fail(ERR_OPEN);
    const xml::node* catalog = doc().cursor_base(bookmark(BM_CATALOG));
    // This runs at every refresh of the tree: the figures counted when the catalog came in
    // serve as long as the cache holds that catalog.
    if (const SessionState::CatalogFigures& f = session_state().catalog_figures;
        f.catalog && f.catalog == catalog) {
        count = f.packs;
        megabytes = f.megabytes;
    } else {
        // Read in place, over every entry of the coffer.
        for (const xml::node* pack : xml_nodes::children(catalog, "pack")) {
            if (xml_nodes::child_text_view(pack, "pack_type") != "pack") continue;
            ++count;
            // A stored text ends in its NUL, so the view's data reads as a C string.
            const std::string_view size = xml_nodes::child_text_view(pack, "size");
            // Sizes are bytes and are scaled by 2^-20: "1048576" gives 1.0 megabyte, and an empty
            // size counts as 0.
            megabytes += size.empty()
                             ? 0.0
                             : std::ldexp(static_cast<double>(std::strtoull(size.data(), nullptr, 10)), -20);
        }
    }
    // A missing or non-numeric quota reads as 0, which leaves percent at -1.
    const double quota = std::strtod(text_at(BM_COFFER, "coffer/coffer_quota").c_str(), nullptr);
    // Truncated toward zero: 12.5 megabytes of a quota of 50 give 25.
    if (quota > 0) percent = static_cast<int>(megabytes * 100 / quota);
    // Nonzero amounts below 0.1 are shown as 0.1. This happens after the percent, so the share is
    // taken from the real amount.
    if (megabytes > 0.00001 && megabytes < 0.1) megabytes = 0.1;
    return 0;
}

}  // namespace DataMan
