/*
 * Decides drops from a plain query struct. tree_drag_effect gives the effect offered while
 * dragging over the tree. tree_drop_outcome reuses that effect, then adds the target's write right
 * and the pack's own folder. list_drag_effect covers the pack list.
 */
#include "ui/shell/drop_rules.h"

#include "ui/shell/command_table.h"

DropEffect tree_drag_effect(const TreeDropQuery& q) {
    if (q.payload == DropPayload::NONE || !q.on_item) return DropEffect::NONE;
    switch (q.payload) {
        case DropPayload::FILES:
            return q.shift ? DropEffect::MOVE : DropEffect::COPY;
        case DropPayload::PACK:
            return q.ctrl ? DropEffect::COPY : DropEffect::MOVE;
        case DropPayload::FOLDER:
            if (q.dragged_folder_id.empty()) return DropEffect::NONE;
            // Refused when the target's long id contains the dragged folder's id, which keeps a
            // folder out of its own subtree.
            if (long_id_contains(q.target_long_id, q.dragged_folder_id)) return DropEffect::NONE;
            // Dropping a folder on its current parent would move nothing.
            if (q.target_id == q.dragged_parent_id) return DropEffect::NONE;
            return DropEffect::MOVE;
        case DropPayload::NONE:
            break;
    }
    return DropEffect::NONE;
}

DropOutcome tree_drop_outcome(const TreeDropQuery& q, bool target_writable) {
    DropEffect effect = tree_drag_effect(q);
    if (effect == DropEffect::NONE) return DropOutcome::REFUSE;
    // The write right is checked only after the effect, so a drop the drag already refused never
    // reports a missing right.
    if (!target_writable) return DropOutcome::NO_RIGHT;
    switch (q.payload) {
        case DropPayload::FOLDER:
            return DropOutcome::MOVE_FOLDER;
        case DropPayload::FILES:
            return DropOutcome::DROP_FILES;
        case DropPayload::PACK:
            // A pack dropped on the folder it already lies in is refused, whether it is being
            // copied or moved.
            if (q.target_id == q.current_folder_id) return DropOutcome::REFUSE;
            // The effect carries the Ctrl choice: MOVE by default, COPY with Ctrl.
            return effect == DropEffect::MOVE ? DropOutcome::MOVE_PACK : DropOutcome::COPY_PACK;
        case DropPayload::NONE:
            break;
    }
    return DropOutcome::REFUSE;
}

DropEffect list_drag_effect(DropPayload payload, bool folder_writable, bool shift) {
    if (payload != DropPayload::FILES || !folder_writable) return DropEffect::NONE;
    return shift ? DropEffect::MOVE : DropEffect::COPY;
}
