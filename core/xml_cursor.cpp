// Cursor slots: opening, cloning and closing them, and keeping every open cursor valid
// when nodes leave the tree.
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <cstring>
#include <vector>

using xml_steps::next_same_named;
using xml_steps::same_name;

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
    unsigned short slot = NO_CURSOR;
    if (take_free_slot(&slot)) return 1;
    cursors_[slot].reset();
    cursors_[slot].base = base;
    *out_cursor = slot;
    return 0;
}

int xml::close_cursor(unsigned short cursor) {
    if (cursor == 0 || bad_cursor(cursor)) return 0;
    cursors_[cursor].reset();
    return 0;
}

int xml::clone_cursor(unsigned short* out_cursor, unsigned short cursor) {
    if (out_cursor) *out_cursor = NO_CURSOR;
    if (bad_cursor(cursor) || !out_cursor) return fail(ERR_BAD_PARAMETER);
    // A free slot copied would hand out a number that is still free.
    if (!cursors_[cursor].base) return fail(ERR_BAD_DATA);
    unsigned short slot = NO_CURSOR;
    if (take_free_slot(&slot)) return 1;
    cursors_[slot] = cursors_[cursor];
    *out_cursor = slot;
    return 0;
}

bool xml::is_cursor_open(unsigned short cursor) const {
    return !bad_cursor(cursor) && cursors_[cursor].base;
}

xml::node* xml::cursor_base(unsigned short cursor) const {
    return bad_cursor(cursor) ? nullptr : cursors_[cursor].base;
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

void xml::repair_cursors_for_removal(const node* removed) {
    // Slots based inside the subtree close when it is freed (free_subtree); no chain of
    // theirs passes through `removed`, which lies above their base.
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
    // Slots based below `kept` close when its old children are freed (free_subtree).
    for (cursor& c : cursors_) {
        if (!c.base) continue;
        for (unsigned j = 0; j < c.depth; ++j) {
            if (c.chain[j].element != kept) continue;
            c.depth = static_cast<uint8_t>(j + 1);
            break;
        }
    }
}

bool xml::chains_hold_siblings_of(const node* parent, const node* n) const {
    for (const cursor& c : cursors_) {
        if (!c.base) continue;
        for (unsigned j = 1; j < c.depth; ++j)
            if (c.chain[j - 1].element == parent && c.chain[j].element != n &&
                same_name(c.chain[j].element, n))
                return true;
    }
    return false;
}

void xml::recount_ordinals(const node* parent, const char* name, unsigned skip_cursor) {
    for (unsigned slot = 0; slot < CURSOR_COUNT; ++slot) {
        cursor& c = cursors_[slot];
        if (!c.base || slot == skip_cursor) continue;
        for (unsigned j = 1; j < c.depth; ++j) {
            const node* e = c.chain[j].element;
            if (c.chain[j - 1].element != parent || !e->name || std::strcmp(e->name, name) != 0) continue;
            unsigned ordinal = 0;
            for (const node* s = parent->first_child; s && s != e; s = s->next)
                if (same_name(s, e)) ++ordinal;
            c.chain[j].ordinal = static_cast<uint16_t>(ordinal);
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
    // Chains on n move to its next sibling in n's place and keep n's ordinal; only chains
    // already on later siblings need counting again, and only they pay for it.
    bool recount = chains_hold_siblings_of(parent, n);
    repair_cursors_for_removal(n);
    if (before)
        before->next = n->next;
    else
        parent->first_child = n->next;
    n->next = nullptr;
    if (recount) recount_ordinals(parent, n->name);
    free_subtree(n);
}
