// The user's toolbars as the document "Customize" (kept encrypted in the setting of that
// name): one "toolbar" per bar, each "command" with its id (-1 a separator), its position
// "cmd_index" and "has_text". Positions, not document order, give the order of the
// buttons. The edits keep each toolbar's positions 0, 1, 2, ... so a row of the list is a
// position. The window and the dialog work through these and never read the document's nodes.
#pragma once

#include <functional>
#include <span>
#include <vector>

class xml;

constexpr const char* SETTING_CUSTOMIZE = "Customize";
constexpr int MAX_USER_TOOLBARS = 4;
constexpr int SEPARATOR_ID = -1;

// Builds "Customize" from an array of command ids: -1 a separator, 0 ends a toolbar, two
// zeros end it all (any earlier content is dropped).
[[nodiscard]] int build_default_customize(const int* ids, xml& doc);
// "Customize" from the settings; the default document when the value is absent or
// unreadable (the default is not stored).
void load_customize(xml& doc, const int* defaults);
[[nodiscard]] int save_customize(xml& doc);

struct ToolbarButton {
    int cmd_id;
    bool has_text;
    bool operator==(const ToolbarButton&) const = default;
};

int customize_toolbar_count(xml& doc);
// The toolbar's buttons in position order (numeric "cmd_index"; equal positions keep their
// document order).
std::vector<ToolbarButton> customize_buttons(xml& doc, int toolbar);

// Appends an empty toolbar; its index, or -1 when the document has MAX_USER_TOOLBARS.
int customize_add_toolbar(xml& doc);
// Deletes the toolbar; 1 when there is no such toolbar.
int customize_delete_toolbar(xml& doc, int toolbar);
// Appends the command (no text) after the last row; the new row, or -1.
int customize_append(xml& doc, int toolbar, int cmd_id);
// Removes the row; the later rows move up one place. 1 when there is no such row.
int customize_remove(xml& doc, int toolbar, int row);
// Swaps the row with the one before (delta -1) or after (delta 1); the row it now has,
// or -1 when it cannot move that way.
int customize_move(xml& doc, int toolbar, int row, int delta);
// Sets "has_text" of the row; 1 when there is no such row.
int customize_set_has_text(xml& doc, int toolbar, int row, bool has_text);
// Deletes the toolbar's commands whose id keep() refuses; the number deleted. The rest
// keep their order with consecutive positions.
int customize_drop_commands(xml& doc, int toolbar, const std::function<bool(int cmd_id)>& keep);

// The working list "Unused" of the page: the commands (in the order given) that are not on
// the toolbar, numbered from 0 in "cmd_index", then the separator.
[[nodiscard]] int build_unused(xml& doc, int toolbar, std::span<const int> commands, xml& unused);
// The ids of "Unused" in their order.
std::vector<int> unused_ids(xml& unused);
