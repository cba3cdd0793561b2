/*
 * Decides each command's enabled and checked state from a snapshot of the window in
 * CommandContext. command_state applies the command's rule, with the paste and folder-path checks
 * done by the helpers here.
 */
#include "ui/shell/command_table.h"

namespace {

using R = CommandRule;

bool is_editor_key_command(int id) {
    return id == cmd::DELETE || id == cmd::CUT || id == cmd::COPY || id == cmd::PASTE || id == cmd::RENAME;
}

int scheme_of(int id) {
    // A scheme command's offset from SCHEME_LUNA_BLUE, compared with the context's scheme number;
    // Luna Blue gives 0.
    return id - cmd::SCHEME_LUNA_BLUE;
}

bool paste_allowed(const CommandContext& c) {
    if (!c.exchange || !c.may_write_folder) return false;
    if (!c.clipboard.files && !c.clipboard.ours) return false;
    // A folder of this program: never into itself or its own subtree.
    if (c.clipboard.ours && !c.clipboard.files) {
        // With no cut folder id there is nothing to check against, so paste stays off.
        if (c.cut_folder_id.empty()) return false;
        if (long_id_contains(c.cur_dir_long_id, c.cut_folder_id)) return false;
    }
    return true;
}

}  // namespace

bool long_id_contains(const std::string& long_id, const std::string& folder_id) {
    if (folder_id.empty()) return false;
    size_t at = 0;
    // Walks the slash-separated components: "/a/b" with "b" tests "", "a" and then "b", which
    // matches. "/ab" with "a" does not match, since whole components must be equal.
    while (at <= long_id.size()) {
        size_t slash = long_id.find('/', at);
        size_t end = slash == std::string::npos ? long_id.size() : slash;
        if (long_id.compare(at, end - at, folder_id) == 0 && end - at == folder_id.size()) return true;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return false;
}

CommandState command_state(const CommandDef& def, const CommandContext& c) {
    CommandState s;
    // Checked marks are set before the handler and editor tests, so they show even for a command
    // that stays disabled.
    if (def.rule == R::SCHEME) s.checked = scheme_of(def.id) == c.scheme;
    if (def.rule == R::TOOLBAR) s.checked = c.toolbar_exists && c.toolbar_visible;
    if (!c.has_handler) return s;
    // While a name editor has the keyboard these five commands stay disabled.
    if (c.editing && is_editor_key_command(def.id)) return s;
    switch (def.rule) {
        case R::ALWAYS:
        case R::SCHEME:
            s.enabled = true;
            break;
        case R::PACK_SELECTED:
            s.enabled = c.focus == FocusSide::LIST && c.cur_pack_open;
            break;
        case R::ITEM_WRITABLE:
            // With focus NONE the command stays disabled.
            if (c.focus == FocusSide::TREE)
                s.enabled = !c.cur_dir_is_root && c.may_write_folder;
            else if (c.focus == FocusSide::LIST)
                s.enabled = c.cur_pack_open && c.may_write_cur_pack;
            break;
        case R::FOLDER_WRITABLE:
            s.enabled = c.may_write_folder;
            break;
        case R::PASTE:
            s.enabled = paste_allowed(c);
            break;
        case R::CLIPBOARD_HOLDS:
            s.enabled = c.exchange && (c.clipboard.files || c.clipboard.ours);
            break;
        case R::TOOLBAR:
            s.enabled = c.toolbar_exists;
            break;
    }
    return s;
}
