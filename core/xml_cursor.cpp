// Cursor slots: opening, cloning and closing them, and keeping every open cursor valid
// when nodes leave the tree.
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <cstring>
#include <vector>

using xml_steps::next_same_named;

// Round-robin from the slot given out last, so a slot just closed is not handed out again
// at once. Slot 0 belongs to the root.
int xml::take_free_slot(unsigned short* out_cursor) {
    for (unsigned step = 1; step <= CURSOR_COUNT; ++step) {
        unsigned slot = (last_cursor_ + step) % CURSOR_COUNT;
        if (slot == 0 || cursors_[slot].base) continue;
        last_cursor_ = static_cast<uint16_t>(slot);
        *out_cursor = static_cast<unsigned short>(slot);
        return 0;
    }
    return fail(ERR_BAD_DATA);
}

int xml::open_cursor(unsigned short* out_cursor, unsigned short cursor, const char* path) {
    if (out_cursor) *out_cursor = NO_CURSOR;
    if (bad_cursor(cursor) || !out_cursor || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* base = resolve(cursor, prepared);
    if (!base) return fail(ERR_BAD_DATA);
    unsigned short slot;
    if (take_free_slot(&slot)) return 1;
    cursors_[slot] = xml::cursor{};
    cursors_[slot].base = base;
    *out_cursor = slot;
    return 0;
}

int xml::close_cursor(unsigned short cursor) {
    if (cursor == 0 || bad_cursor(cursor)) return 0;
    cursors_[cursor] = xml::cursor{};
    return 0;
}

int xml::clone_cursor(unsigned short* out_cursor, unsigned short cursor) {
    if (out_cursor) *out_cursor = NO_CURSOR;
    if (bad_cursor(cursor) || !out_cursor) return fail(ERR_BAD_PARAMETER);
    // A free slot copied would hand out a number that is still free.
    if (!cursors_[cursor].base) return fail(ERR_BAD_DATA);
    unsigned short slot;
    if (take_free_slot(&slot)) return 1;
    cursors_[slot] = cursors_[cursor];
    *out_cursor = slot;
    return 0;
}

bool xml::is_cursor_open(unsigned short cursor) const {
    return !bad_cursor(cursor) && cursors_[cursor].base;
}

int xml::get_base_name(unsigned short cursor, char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
    if (bad_cursor(cursor) || !buffer || size < 1) return fail(ERR_BAD_PARAMETER);
    const node* base = cursors_[cursor].base;
    if (!base) return fail(ERR_BAD_DATA);
    size_t length = std::strlen(base->name);
    if (length > static_cast<size_t>(size) - 1) length = static_cast<size_t>(size) - 1;
    std::memcpy(buffer, base->name, length);
    buffer[length] = 0;
    return 0;
}

void xml::close_cursors_based_in(const node* subtree) {
    std::vector<const node*> bases;
    for (unsigned slot = 1; slot < CURSOR_COUNT; ++slot)
        if (cursors_[slot].base) bases.push_back(cursors_[slot].base);
    if (bases.empty()) return;
    std::vector<const node*> pending{subtree};
    while (!pending.empty()) {
        const node* current = pending.back();
        pending.pop_back();
        for (unsigned slot = 1; slot < CURSOR_COUNT; ++slot)
            if (cursors_[slot].base == current) cursors_[slot] = cursor{};
        for (const node* child = current->first_child; child; child = child->next) pending.push_back(child);
    }
}

void xml::repair_cursors_for_removal(const node* removed) {
    close_cursors_based_in(removed);
    node* sibling = next_same_named(removed);
    for (cursor& c : cursors_) {
        if (!c.base) continue;
        for (unsigned j = 1; j < c.depth; ++j) {
            if (c.chain[j].element != removed) continue;
            if (sibling) {
                c.chain[j].element = sibling;  // keeps its ordinal: it moved up into that place
                c.depth = static_cast<uint8_t>(j + 1);
            } else {
                c.depth = static_cast<uint8_t>(j);
            }
            break;
        }
    }
}

void xml::repair_cursors_for_new_children(const node* kept) {
    for (const node* child = kept->first_child; child; child = child->next) close_cursors_based_in(child);
    for (cursor& c : cursors_) {
        if (!c.base) continue;
        for (unsigned j = 0; j < c.depth; ++j) {
            if (c.chain[j].element != kept) continue;
            c.depth = static_cast<uint8_t>(j + 1);
            break;
        }
    }
}

// Nodes sit in packed records, so the list is relinked through the node before, never
// through a pointer to a link field.
void xml::remove_node(node* parent, node* n) {
    node* before = nullptr;
    node* at = parent->first_child;
    while (at && at != n) {
        before = at;
        at = at->next;
    }
    if (!at) return;  // not a child of that parent: leave it alone
    repair_cursors_for_removal(n);
    if (before)
        before->next = n->next;
    else
        parent->first_child = n->next;
    n->next = nullptr;
    free_subtree(n);
}
