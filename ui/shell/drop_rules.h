// What a drop onto the folder tree does: the effect a drag over a folder offers, and the
// decision at the drop. Pure, so the rules are tested without a drag.
#pragma once

#include <string>

enum class DropPayload {
    NONE,    // nothing this program takes
    FOLDER,  // a folder dragged from the folder tree
    PACK,    // the current pack dragged from the pack list
    FILES,   // files from a file manager
};

enum class DropEffect { NONE, COPY, MOVE };

struct TreeDropQuery {
    DropPayload payload = DropPayload::NONE;
    bool on_item = false;           // the point is on a folder item (the root is one)
    std::string target_id;          // empty: the root
    std::string target_long_id;     // "/" for the root
    std::string dragged_folder_id;  // for FOLDER
    std::string dragged_parent_id;  // the dragged folder's parent id (empty: the root)
    std::string current_folder_id;  // the client's current folder (a pack lies there)
    bool ctrl = false;
    bool shift = false;
};

// The effect offered while dragging over the target: a folder never onto itself, its own
// subtree or its current parent (move only); a pack moves, or is copied with Ctrl; files
// are copied, or moved with Shift.
DropEffect tree_drag_effect(const TreeDropQuery& q);

enum class DropOutcome {
    REFUSE,    // nothing happens
    NO_RIGHT,  // the target may not be written: text 11101, nothing happens
    MOVE_FOLDER,
    MOVE_PACK,
    COPY_PACK,
    DROP_FILES,
};

// The decision at the drop: as the drag effect, then the write right of the target; a
// pack dropped on the folder it is in is refused.
DropOutcome tree_drop_outcome(const TreeDropQuery& q, bool target_writable);

// The pack list takes files only, and only into a folder that may be written: copy, or
// move with Shift.
DropEffect list_drag_effect(DropPayload payload, bool folder_writable, bool shift);
