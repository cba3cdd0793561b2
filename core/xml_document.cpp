/*
 * Builds and edits a document tree whose nodes and texts are all cut from the MemBuf pool, with
 * cursor slots pointing into that tree. create resets the pool and every cursor and then makes the
 * root element, which cursor slot 0 holds. Texts are stored in pieces of text_piece_size bytes, so
 * free_text can work out a piece's size again from strlen and return it to the pool. get_text and
 * set_text apply filters with prepare_path and then find the node by path, and set_text also
 * creates missing elements. free_subtree frees nodes without recursion and closes any cursor based
 * inside the removed subtree.
 */
#include "core/xml_document.h"

#include "core/last_error.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t POOL_SIZE = 8192;

}  // namespace

// A reserve below MemBuf::MIN_BLOCK counts as 0, so create never calls set_growth for it.
xml::xml(unsigned reserve) : pool_(POOL_SIZE), reserve_(reserve < MemBuf::MIN_BLOCK ? 0 : reserve) {}

// The name argument is ignored; only the reserve is used.
xml::xml(const char*, unsigned reserve) : xml(reserve) {}

// With no root there are no nodes and no open cursors, so there is nothing to reset.
xml::~xml() {
    if (root()) {
        pool_.reset();
        clear_cursors();
    }
}

void xml::clear_cursors() {
    for (cursor& c : cursors_) c = cursor{};
    last_cursor_ = 0;
}

void xml::clear() {
    pool_.reset();
    clear_cursors();
}

// The memset also clears next, first_child and text, so the new node is a leaf with no siblings
// and no text.
xml::node* xml::new_node(uint8_t kind, const char* name, const char* prefix) {
    auto* n = static_cast<node*>(pool_.alloc(nullptr, sizeof(node)));
    if (!n) return nullptr;
    std::memset(static_cast<void*>(n), 0, sizeof(node));
    n->kind = kind;
    n->name = name;
    n->prefix = prefix;
    return n;
}

// Walks to the end of the sibling list on every call, so each append costs time in proportion to
// the parent's child count.
void xml::append_child(node* parent, node* child) {
    child->next = nullptr;
    node* last = parent->first_child;
    if (!last) {
        parent->first_child = child;
        return;
    }
    while (last->next) last = last->next;
    last->next = child;
}

xml::node* xml::find_child(const node* parent, const char* segment, size_t length) {
    for (node* n = parent->first_child; n; n = n->next)
        if (!is_comment(n) && !segment_differs(segment, length, n->name)) return n;
    return nullptr;
}

// Uses a piece of text_piece_size bytes: "ab" takes 8 bytes, not 3, which is what free_text
// expects. Returns null when the pool is out of memory.
char* xml::copy_text(const char* text) {
    size_t length = std::strlen(text);
    auto* piece = static_cast<char*>(pool_.alloc(nullptr, text_piece_size(length)));
    if (piece) std::memcpy(piece, text, length + 1);
    return piece;
}

// Every node text was cut with text_piece_size of a length at least its own, so this size
// never reaches past its piece. The shared empty text belongs to the pool itself.
void xml::free_text(node* n) {
    // The shared empty text belongs to the pool and is never given back; every other text is freed
    // with the size copy_text used for it.
    if (n->text && n->text != pool_.empty_text()) pool_.free(n->text, text_piece_size(std::strlen(n->text)));
    n->text = nullptr;
}

void xml::replace_text(node* n, const char* text) {
    free_text(n);
    // When the copy fails, the node is left with a null text rather than its old one.
    n->text = copy_text(text ? text : "");
}

void xml::free_subtree(node* n) {
    // Cursors based anywhere in the subtree close as its nodes go, in the walk that frees
    // them: only the open slots are looked at, so removing a large subtree costs one walk.
    unsigned open[CURSOR_COUNT];
    unsigned count = 0;
    // Starts at slot 1, so the root cursor in slot 0 is never closed here.
    for (unsigned slot = 1; slot < CURSOR_COUNT; ++slot)
        if (cursors_[slot].base) open[count++] = slot;
    // An explicit stack: a deep tree must not cost a deep recursion. It stays empty (no
    // allocation) for a single node, the most common removal.
    std::vector<node*> pending;
    for (node* current = n;;) {
        for (unsigned i = 0; i < count;) {
            if (cursors_[open[i]].base != current) {
                ++i;
                continue;
            }
            cursors_[open[i]] = cursor{};
            // Removes the slot by moving the last open one into its place. i does not advance,
            // because the slot moved in still has to be checked.
            open[i] = open[--count];
        }
        // Children are pushed before current is freed, because freeing it makes its first_child
        // link unusable.
        for (node* child = current->first_child; child; child = child->next) pending.push_back(child);
        free_text(current);
        pool_.free(current, sizeof(node));
        if (pending.empty()) break;
        current = pending.back();
        pending.pop_back();
    }
}

int xml::create(unsigned short* out_cursor, const char* root_name, const char* prefix, const char* uri) {
    if (!root_name) return fail(ERR_BAD_PARAMETER);
    // The old document is gone even if a later step fails with ERR_MEMORY.
    clear();
    const char* name = pool_.intern(root_name, MemBuf::INTERN_WHOLE);
    node* top = name ? new_node(KIND_ELEMENT, name, nullptr) : nullptr;
    if (!top) return fail(ERR_MEMORY);
    if (prefix) {
        top->prefix = pool_.intern(prefix, MemBuf::INTERN_WHOLE);
        // The attribute takes the prefix as its name and "xmlns" as its own prefix, which gives
        // xmlns:prefix="uri".
        node* declaration = new_node(KIND_ATTRIBUTE, top->prefix, pool_.intern("xmlns", 5));
        if (!declaration) return fail(ERR_MEMORY);
        // With no URI, root "order" gets SCHEMA_NAMESPACE_BASE followed by "order".
        std::string value = uri ? uri : std::string(SCHEMA_NAMESPACE_BASE) + root_name;
        declaration->text = copy_text(value.c_str());
        append_child(top, declaration);
    }
    cursors_[0].base = top;
    // Depth 0 means no chain is recorded yet; resolve_capture records the base as entry 0 when it
    // is called.
    cursors_[0].depth = 0;
    // The growth setting is applied after clear, because clear resets the pool.
    if (reserve_) pool_.set_growth(reserve_);
    if (out_cursor) *out_cursor = 0;
    return 0;
}

int xml::get_text(unsigned short cursor, const char* path, char* buffer, int size) {
    // The buffer is emptied first, so every failure leaves an empty string when the buffer is
    // usable.
    if (buffer && size > 0) buffer[0] = 0;
    if (bad_cursor(cursor) || !path || !*path || !buffer || size <= 0) return fail(ERR_BAD_PARAMETER);
    char prepared_buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, prepared_buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* n = resolve(cursor, prepared);
    if (!n || is_attribute(n)) return fail(ERR_BAD_DATA);
    // An element that has children is refused unless it is marked as a text element.
    if (!is_text_element(n) && n->first_child) return fail(ERR_BAD_DATA);
    if (n->text) {
        size_t length = std::strlen(n->text);
        // Cuts the text to size - 1 bytes: with size 4, "hello" becomes "hel". A null text leaves
        // the buffer empty.
        if (length > static_cast<size_t>(size) - 1) length = static_cast<size_t>(size) - 1;
        std::memcpy(buffer, n->text, length);
        buffer[length] = 0;
    }
    return 0;
}

int xml::set_text(unsigned short cursor, const char* path, const char* text) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char prepared_buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, prepared_buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* n = resolve_or_create(cursor, prepared, false);
    // resolve_or_create has already set the last error.
    if (!n) return 1;
    if (is_attribute(n)) return fail(ERR_BAD_DATA);
    // Sets the text bit and keeps all other kind bits.
    n->kind |= KIND_TEXT;
    replace_text(n, text);
    return 0;
}
