/*
 * Keeps the user's toolbars in an xml document and edits them by position. A toolbar is found by
 * its place among the root's "toolbar" children. A row is found by its index in sorted_commands,
 * which orders the commands by numeric cmd_index. Edits that change the set or order of commands
 * rewrite the positions through renumber, so rows and positions stay equal. The "Unused" document
 * is numbered the same way and read back by unused_ids.
 */
#include "client/customize_document.h"

#include "codec/settings.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using node = xml::node;

constexpr const char* kRoot = "Customize";
constexpr const char* kUnusedRoot = "Unused";

node* root_of(xml& doc, const char* name) {
    return xml_nodes::at(doc, name);
}

node* toolbar_node(xml& doc, int toolbar) {
    std::vector<node*> bars = xml_nodes::children(root_of(doc, kRoot), "toolbar");
    // Any index outside 0 to count-1 gives null, which the callers treat as no such toolbar.
    return toolbar >= 0 && toolbar < static_cast<int>(bars.size()) ? bars[static_cast<size_t>(toolbar)]
                                                                   : nullptr;
}

int int_child(const node* n, const char* name) {
    return xml::read_int(xml_nodes::child_text(n, name).c_str());
}

// The toolbar's commands in position order; equal positions keep their document order.
std::vector<node*> sorted_commands(const node* bar) {
    std::vector<node*> commands = xml_nodes::children(bar, "command");
    std::stable_sort(commands.begin(), commands.end(), [](const node* a, const node* b) {
        return int_child(a, "cmd_index") < int_child(b, "cmd_index");
    });
    return commands;
}

int set_int_child(xml& doc, node* n, const char* name, int value) {
    return xml_nodes::set_child_text(doc, n, name, std::to_string(value));
}

// Positions 0, 1, 2, ... in the given order.
int renumber(xml& doc, const std::vector<node*>& commands) {
    // Stops at the first write that fails; later commands keep their old positions.
    for (size_t i = 0; i < commands.size(); ++i)
        if (set_int_child(doc, commands[i], "cmd_index", static_cast<int>(i))) return 1;
    return 0;
}

int add_command(xml& doc, node* bar, int cmd_id, int index, bool has_text) {
    node* c = xml_nodes::add(doc, bar, "command");
    // The steps run in order, and the chain stops at the first that fails; 1 from any of them.
    if (!c || set_int_child(doc, c, "cmd_id", cmd_id) || set_int_child(doc, c, "cmd_index", index) ||
        xml_nodes::set_child_text(doc, c, "has_text", has_text ? "yes" : "no"))
        return 1;
    return 0;
}

node* row_of(xml& doc, int toolbar, int row, std::vector<node*>& commands) {
    node* bar = toolbar_node(doc, toolbar);
    if (!bar) return nullptr;
    commands = sorted_commands(bar);
    // commands is filled whenever the toolbar exists, even for a row out of range, so callers can
    // reuse the sorted list.
    return row >= 0 && row < static_cast<int>(commands.size()) ? commands[static_cast<size_t>(row)] : nullptr;
}

}  // namespace

int build_default_customize(const int* ids, xml& doc) {
    if (doc.create(nullptr, kRoot)) return 1;
    node* bar = xml_nodes::add(doc, root_of(doc, kRoot), "toolbar");
    if (!bar) return 1;
    int index = 0;
    // Example: {5, -1, 7, 0, 9, 0, 0} gives toolbar 0 with 5, a separator and 7 at positions 0 to
    // 2, then toolbar 1 with 9 at 0. p[1] is read before the stop, so the array must end in two
    // zeros. A null ids leaves one empty toolbar.
    for (const int* p = ids; p && !(p[0] == 0 && p[1] == 0); ++p) {
        if (*p == 0) {
            bar = xml_nodes::add(doc, root_of(doc, kRoot), "toolbar");
            if (!bar) return 1;
            index = 0;
            continue;
        }
        if (add_command(doc, bar, *p, index++, false)) return 1;
    }
    return 0;
}

// Only a document that loads, with a root named "Customize", is kept. Otherwise the defaults are
// built into doc, and a failed build is not reported.
void load_customize(xml& doc, const int* defaults) {
    // A document of another kind is as unreadable as one that does not parse.
    if (settings_load_xml(SETTING_CUSTOMIZE, doc, nullptr) == 0 && doc.root() && doc.root()->name &&
        std::strcmp(doc.root()->name, kRoot) == 0)
        return;
    (void)build_default_customize(defaults, doc);
}

int save_customize(xml& doc) {
    return settings_save_xml(SETTING_CUSTOMIZE, doc);
}

int customize_toolbar_count(xml& doc) {
    return static_cast<int>(xml_nodes::children(root_of(doc, kRoot), "toolbar").size());
}

std::vector<ToolbarButton> customize_buttons(xml& doc, int toolbar) {
    std::vector<ToolbarButton> buttons;
    node* bar = toolbar_node(doc, toolbar);
    if (!bar) return buttons;
    for (const node* c : sorted_commands(bar))
        buttons.push_back(
            {int_child(c, "cmd_id"), xml::read_bool(xml_nodes::child_text(c, "has_text").c_str())});
    return buttons;
}

int customize_add_toolbar(xml& doc) {
    node* root = root_of(doc, kRoot);
    int count = customize_toolbar_count(doc);
    // A new toolbar is appended last, so its index is the old count: with 4 toolbars (0 to 3) and
    // MAX_USER_TOOLBARS 4, none is added.
    if (!root || count >= MAX_USER_TOOLBARS) return -1;
    return xml_nodes::add(doc, root, "toolbar") ? count : -1;
}

int customize_delete_toolbar(xml& doc, int toolbar) {
    node* bar = toolbar_node(doc, toolbar);
    if (!bar) return 1;
    // Later toolbars move down one index.
    xml_nodes::remove(doc, root_of(doc, kRoot), bar);
    return 0;
}

int customize_append(xml& doc, int toolbar, int cmd_id) {
    node* bar = toolbar_node(doc, toolbar);
    if (!bar) return -1;
    std::vector<node*> commands = sorted_commands(bar);
    // Renumbering first makes the new position equal to the row count: positions 0, 2, 5 become 0,
    // 1, 2, and the new command gets 3.
    if (renumber(doc, commands)) return -1;
    const int row = static_cast<int>(commands.size());
    return add_command(doc, bar, cmd_id, row, false) ? -1 : row;
}

int customize_remove(xml& doc, int toolbar, int row) {
    std::vector<node*> commands;
    node* gone = row_of(doc, toolbar, row, commands);
    if (!gone) return 1;
    xml_nodes::remove(doc, toolbar_node(doc, toolbar), gone);
    // The sorted copy drops the same row so that renumber closes the gap: of rows 0 to 3, removing
    // row 1 leaves 0, 2, 3, which are rewritten as 0, 1, 2.
    commands.erase(commands.begin() + row);
    return renumber(doc, commands);
}

int customize_move(xml& doc, int toolbar, int row, int delta) {
    std::vector<node*> commands;
    if (!row_of(doc, toolbar, row, commands) || (delta != -1 && delta != 1)) return -1;
    const int to = row + delta;
    // Row 0 moving up or the last row moving down fails here.
    if (to < 0 || to >= static_cast<int>(commands.size())) return -1;
    std::swap(commands[static_cast<size_t>(row)], commands[static_cast<size_t>(to)]);
    return renumber(doc, commands) ? -1 : to;
}

int customize_set_has_text(xml& doc, int toolbar, int row, bool has_text) {
    std::vector<node*> commands;
    node* c = row_of(doc, toolbar, row, commands);
    if (!c) return 1;
    return xml_nodes::set_child_text(doc, c, "has_text", has_text ? "yes" : "no");
}

int customize_drop_commands(xml& doc, int toolbar, const std::function<bool(int cmd_id)>& keep) {
    node* bar = toolbar_node(doc, toolbar);
    // A missing toolbar counts as nothing dropped, not as a failure.
    if (!bar) return 0;
    std::vector<node*> kept;
    int dropped = 0;
    for (node* c : sorted_commands(bar)) {
        int id = int_child(c, "cmd_id");
        // Separators stay whatever keep would say; keep is never asked about SEPARATOR_ID.
        if (id == SEPARATOR_ID || keep(id)) {
            kept.push_back(c);
            continue;
        }
        xml_nodes::remove(doc, bar, c);
        ++dropped;
    }
    // Renumbering is needed only when something went; its result is not reported, and the return
    // is the count removed.
    if (dropped) (void)renumber(doc, kept);
    return dropped;
}

int build_unused(xml& doc, int toolbar, std::span<const int> commands, xml& unused) {
    if (unused.create(nullptr, kUnusedRoot)) return 1;
    node* root = root_of(unused, kUnusedRoot);
    std::vector<ToolbarButton> on_bar = customize_buttons(doc, toolbar);
    int index = 0;
    // index is shared across calls, so the numbering runs on and the separator comes last.
    // Example: commands {3, 4, 5} with 4 on the bar give 3 at 0, 5 at 1 and the separator at 2.
    // The lambda returns true on failure.
    auto add = [&](int id) {
        node* c = xml_nodes::add(unused, root, "command");
        return !c || set_int_child(unused, c, "cmd_index", index++) || set_int_child(unused, c, "cmd_id", id);
    };
    for (int id : commands) {
        // Compared by id: two commands may share a caption in some language.
        bool used = std::any_of(on_bar.begin(), on_bar.end(),
                                [id](const ToolbarButton& b) { return b.cmd_id == id; });
        if (!used && add(id)) return 1;
    }
    return add(SEPARATOR_ID) ? 1 : 0;
}

std::vector<int> unused_ids(xml& unused) {
    std::vector<int> ids;
    for (const node* c : sorted_commands(root_of(unused, kUnusedRoot))) ids.push_back(int_child(c, "cmd_id"));
    return ids;
}
