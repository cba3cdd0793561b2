// Moving cursors along repeated elements: first, next, seek, find; and the chain capture
// every move starts from.
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using xml_steps::next_same_named;
using xml_steps::SplitPath;
using xml_steps::StepReader;
using xml_steps::text_equals;

// Fills chain with the nodes the path passes through. The first segment must name the base, and a
// path without a slash stands for the base itself. A step reuses the cursor's own entry at the
// same depth, with its ordinal, for as long as the names agree. From the first step that differs,
// each step is searched with find_child and gets ordinal 0. Example: the cursor's chain is base,
// order (ordinal 2), line, and the path is "base/order/item". order is reused with ordinal 2, and
// item is searched under that order with ordinal 0.
xml::node* xml::resolve_capture(unsigned short cursor, const char* path, captured_chain& chain) {
    // The chain is reset first, so a failed resolve leaves a chain of length 0.
    chain = captured_chain{};
    if (bad_cursor(cursor) || !path) return nullptr;
    const xml::cursor& c = cursors_[cursor];
    if (!c.base) return nullptr;
    chain.entry[0] = {c.base, 0};
    chain.length = 1;
    const char* slash = std::strchr(path, '/');
    if (!slash) return c.base;
    if (segment_differs(path, static_cast<size_t>(slash - path), c.base->name)) return nullptr;

    node* current = c.base;
    bool from_chain = true;
    unsigned index = 0;
    StepReader steps{slash + 1};
    while (steps.next()) {
        ++index;
        chain_entry found{nullptr, 0};
        // index < c.depth limits reuse to the entries the cursor actually recorded.
        if (from_chain && index < c.depth &&
            !segment_differs(steps.step, steps.length, c.chain[index].element->name)) {
            found = c.chain[index];
        } else {
            from_chain = false;
            found.element = find_child(current, steps.step, steps.length);
        }
        if (!found.element) return nullptr;
        chain.parent = current;
        current = found.element;
        // Deeper than a chain holds: still resolved, just not recorded.
        if (chain.length < CHAIN_LENGTH)
            chain.entry[chain.length++] = found;
        else
            chain.complete = false;
    }
    return current;
}

// Resolves the parent of the last step while capturing its chain, then appends the first child
// named by that last step with ordinal 0. The cursor is changed only at the end, in adopt_chain,
// so any failure leaves it as it was.
int xml::move_first(unsigned short cursor, const char* path) {
    SplitPath split(path);
    if (!split.ok()) return fail(ERR_BAD_DATA);
    captured_chain chain;
    node* parent = resolve_capture(cursor, split.parent, chain);
    if (!parent || !parent->first_child) return fail(ERR_BAD_DATA);
    node* found = find_child(parent, split.last, std::strlen(split.last));
    if (!found) return fail(ERR_BAD_DATA);
    // Needs room for one more entry. A chain cut short by depth is refused with ERR_BAD_PARAMETER
    // rather than recorded without its deeper steps.
    if (!chain.complete || chain.length >= CHAIN_LENGTH) return fail(ERR_BAD_PARAMETER);
    chain.entry[chain.length++] = {found, 0};
    adopt_chain(cursor, chain);
    return 0;
}

void xml::adopt_chain(unsigned short cursor, const captured_chain& chain) {
    xml::cursor& c = cursors_[cursor];
    for (unsigned k = 0; k < chain.length; ++k) c.chain[k] = chain.entry[k];
    // Entries past depth are left as they were, but nothing reads beyond depth.
    c.depth = static_cast<uint8_t>(chain.length);
}

int xml::move_next(unsigned short cursor, const char* path) {
    // resolve goes through the cursor's chain, so the node reached is the chain's current element
    // when the names agree.
    node* n = resolve(cursor, path);
    if (!n) return fail(ERR_BAD_DATA);
    xml::cursor& c = cursors_[cursor];
    // Entry 0 is the base, which a move never changes.
    for (unsigned k = 1; k < c.depth; ++k) {
        // Fails unless the node reached is in the chain, for example when first was never called
        // for this path.
        if (c.chain[k].element != n) continue;
        node* sibling = next_same_named(n);
        if (!sibling) return fail(ERR_BAD_DATA);
        c.chain[k].element = sibling;
        ++c.chain[k].ordinal;
        // Entries deeper than k were under the old element, so the chain is cut after k.
        c.depth = static_cast<uint8_t>(k + 1);
        return 0;
    }
    return fail(ERR_BAD_DATA);
}

int xml::first(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    return move_first(cursor, prepared);
}

int xml::next(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    return move_next(cursor, prepared);
}

// Calls move_first and then n calls to move_next: n = 2 reaches the third element, ordinal 2, and
// n <= 0 stays on the first. When a move fails, the cursor stays where the last successful move
// left it.
int xml::seek(unsigned short cursor, const char* path, int n) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    if (move_first(cursor, prepared)) return 1;
    for (int i = 0; i < n; ++i)
        if (move_next(cursor, prepared)) return 1;
    return 0;
}

int xml::get_index(unsigned short cursor, const char* path, int* out_index) {
    // Set to 0 first, so every failure reports 0.
    if (out_index) *out_index = 0;
    if (bad_cursor(cursor) || !path || !*path || !out_index) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* n = resolve(cursor, prepared);
    const xml::cursor& c = cursors_[cursor];
    // Reports the ordinal of the chain entry that holds the node reached; entry 0, the base, gives
    // 0.
    for (unsigned k = 0; n && k < c.depth; ++k) {
        if (c.chain[k].element != n) continue;
        *out_index = c.chain[k].ordinal;
        return 0;
    }
    return fail(ERR_BAD_DATA);
}

// Each child names a sub-path below the element (empty or null: the element itself).
int xml::find_prepared(unsigned short cursor, const char* path, const char* const* children,
                       const char* const* values, unsigned pairs) {
    // Tests each element reached by move_first and then move_next. Every pair must match,
    // otherwise the next element is tried, and running out of elements returns ERR_NO_DATA with
    // the cursor on the last element tested. Example: path "orders/order", child "id", value "7"
    // tests orders/order/id against "7".
    if (move_first(cursor, path)) return fail(ERR_NO_DATA);
    for (;;) {
        bool all = true;
        for (unsigned i = 0; all && i < pairs; ++i) {
            std::string test = path;
            if (children[i] && *children[i]) test.append("/").append(children[i]);
            const node* n = resolve(cursor, test.c_str());
            all = n && text_equals(n, values[i]);
        }
        if (all) return 0;
        if (move_next(cursor, path)) return fail(ERR_NO_DATA);
    }
}

int xml::find(unsigned short cursor, const char* path, const char* child, const char* value) {
    // The child may be null, which tests the element's own text, but the value must not be empty.
    if (bad_cursor(cursor) || !path || !*path || !value || !*value) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    return find_prepared(cursor, prepared, &child, &value, 1);
}

int xml::find2(unsigned short cursor, const char* path, const char* child1, const char* value1,
               const char* child2, const char* value2) {
    // Both child pointers must be non-null here, although either may be an empty string.
    if (bad_cursor(cursor) || !path || !*path || !child1 || !child2 || !value1 || !*value1 || !value2 ||
        !*value2)
        return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    const char* children[] = {child1, child2};
    const char* values[] = {value1, value2};
    return find_prepared(cursor, prepared, children, values, 2);
}

// Counts the non-comment children of the parent that are named by the last step, without using the
// cursor's chain or moving the cursor. Finding no match is a success with a count of 0.
int xml::count(unsigned short cursor, const char* path, int* out_count) {
    if (out_count) *out_count = 0;
    if (bad_cursor(cursor) || !path || !*path || !out_count) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    SplitPath split(prepared);
    if (!split.ok()) return fail(ERR_BAD_DATA);
    const node* parent = resolve(cursor, split.parent);
    if (!parent) return fail(ERR_BAD_DATA);
    size_t length = std::strlen(split.last);
    int total = 0;
    for (const node* n = parent->first_child; n; n = n->next)
        if (!is_comment(n) && !segment_differs(split.last, length, n->name)) ++total;
    *out_count = total;
    return 0;
}

std::string xml::format_path(const char* format, ...) {
    char buffer[MAX_PATH + 1];
    va_list args;
    va_start(args, format);
    // A null format prints nothing. vsnprintf cuts the output to fit MAX_PATH bytes plus the NUL.
    int written = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    // After an encoding error the buffer's contents are unspecified, so the result is made empty.
    if (written < 0) buffer[0] = 0;
    return buffer;
}
