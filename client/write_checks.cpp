/*
 * Decides write permission from the current user's rights entry for the open coffer in the client
 * document. coffer_rights_entry finds that entry by coffer id. has_write_right starts from the
 * coffer-wide right and walks the pack's path down from the root; any pack_right of "r" or "-" on
 * a folder or the pack itself lowers it. may_write_cur_pack and may_write_folder gather the path
 * and id of the current pack or a folder and pass them in.
 */
#include "client/write_checks.h"

#include "client/client_document.h"
#include "client/selections.h"
#include "client/session.h"
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_nodes.h"

#include <string_view>

namespace DataMan {
namespace {

// A stored right as the engine reads it: nothing stored is full, "r" and "w" are
// themselves, anything else gives nothing.
char right_of(const std::string& text) {
    if (text.empty()) return 'w';
    return text[0] == 'r' || text[0] == 'w' ? text[0] : '-';
}

// The rights entry of the current coffer; null when none (or no coffer is open).
const xml::node* coffer_rights_entry() {
    std::string coffer_id;
    if (is_cur_coffer_open())
        coffer_id = text_at(BM_COFFER, "coffer/coffer_id");
    else
        set_last_error(ERR_OPEN);
    // With no coffer open the lookup still runs, with an empty id.
    const xml::node* rights = xml_nodes::at(doc(), "DataMan/cur_user/rights");
    return xml_nodes::find_by_child(rights, "user_rights", "coffer_id", coffer_id);
}

}  // namespace

bool has_write_right(const std::string& folder_path, const std::string& pack_id) {
    const xml::node* entry = coffer_rights_entry();
    // With no rights entry, writing is allowed.
    if (!entry) return true;
    char right = right_of(xml_nodes::child_text(entry, "coffer_right"));
    // Folder "/A/B" and pack "P" give "/A/B/P"; after the leading '/' goes, "A", "B" and "P" are
    // checked in that order.
    std::string full = folder_path.empty() ? "/" : folder_path;
    if (full.back() != '/') full += '/';
    full += pack_id;
    std::string_view rest(full);
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // The walk stops once the right falls below 'w', since nothing here raises it again.
    while (right == 'w' && !rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string id(rest.substr(0, slash));
        const xml::node* limit = xml_nodes::find_by_child(entry, "pack_right", "pack_id", id);
        const std::string text = xml_nodes::child_text(limit, "right");
        // A missing or empty pack_right, or any other text, leaves the right as it is; only a
        // leading 'r' or '-' lowers it.
        if (!text.empty() && (text[0] == 'r' || text[0] == '-')) right = text[0];
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return right == 'w';
}

bool may_write_cur_pack() {
    if (!is_cur_user_open() || !is_cur_pack_open()) return false;
    std::string id, path;
    if (get_cur_pack_id(id) || id.empty()) return false;
    (void)get_cur_pack_path(path);
    return has_write_right(path, id);
}

bool may_write_folder(const std::optional<std::string>& folder_id) {
    if (!is_cur_user_open()) return false;
    std::string cur_id;
    // The current folder's id must be readable even when folder_id is given.
    if (get_cur_dir_id(cur_id)) return false;
    const xml::node* entry = coffer_rights_entry();
    // Unlike has_write_right, a missing rights entry refuses here, and the coffer-wide right must
    // be 'w'.
    if (!entry || right_of(xml_nodes::child_text(entry, "coffer_right")) != 'w') return false;
    if (!folder_id) {
        std::string path;
        (void)get_cur_dir_path(path);
        return has_write_right(path, cur_id);
    }
    // The root needs only the coffer-wide 'w' checked above.
    if (folder_id->empty()) return true;
    const xml::node* pack =
        xml_nodes::find_by_child(doc().cursor_base(bookmark(BM_CATALOG)), "pack", "pack_id", *folder_id);
    if (!pack) return false;
    return has_write_right(xml_nodes::child_text(pack, "path"), *folder_id);
}

}  // namespace DataMan
