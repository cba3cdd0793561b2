// Paths without filters: steps separated by '/', the first naming the cursor's base.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "core/xml_steps.h"

#include <cstring>

using xml_steps::StepReader;
using xml_steps::unwritable_name;

// True unless name is exactly the first length bytes of segment: for segment "ab/c" with length 2,
// name "ab" matches, but "abc" differs because name[2] is 'c'.
bool xml::segment_differs(const char* segment, size_t length, const char* name) {
    return std::strncmp(segment, name, length) != 0 || name[length] != 0;
}

// Null for a null or empty path; a path without '[' comes back as it is, uncopied, and only a
// filtered path goes through apply_filters with the caller's buffer of MAX_PATH + 1 bytes.
const char* xml::prepare_path(unsigned short cursor, const char* path, char* buffer) {
    if (!path || !*path) return nullptr;
    if (!std::strchr(path, '[')) return path;
    return apply_filters(cursor, path, buffer);
}

xml::node* xml::resolve(unsigned short cursor, const char* path) {
    captured_chain chain;
    return resolve_capture(cursor, path, chain);
}

// Bad arguments set ERR_BAD_PARAMETER, and a path that names no node sets ERR_BAD_DATA; both
// return null.
xml::node* xml::node_at(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) {
        fail(ERR_BAD_PARAMETER);
        return nullptr;
    }
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) {
        fail(ERR_BAD_PARAMETER);
        return nullptr;
    }
    node* n = resolve(cursor, prepared);
    if (!n) fail(ERR_BAD_DATA);
    return n;
}

const char* xml::split_at_cursor(unsigned short cursor, const char* path, char* buffer,
                                 xml_steps::SplitPath& split) {
    if (bad_cursor(cursor) || !path || !*path) {
        fail(ERR_BAD_PARAMETER);
        return nullptr;
    }
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) {
        fail(ERR_BAD_PARAMETER);
        return nullptr;
    }
    // A one-step path has no '/' to split at, so split.ok() is false and it fails as bad data.
    split.split(prepared);
    if (!split.ok()) {
        fail(ERR_BAD_DATA);
        return nullptr;
    }
    return prepared;
}

xml::node* xml::resolve_or_create(unsigned short cursor, const char* path, bool allow_under_text) {
    if (bad_cursor(cursor) || !path || !cursors_[cursor].base) {
        set_last_error(ERR_BAD_DATA);
        return nullptr;
    }
    const xml::cursor& c = cursors_[cursor];
    const char* slash = std::strchr(path, '/');
    // A one-step path yields the base without comparing its name.
    if (!slash) return c.base;
    if (segment_differs(path, static_cast<size_t>(slash - path), c.base->name)) {
        set_last_error(ERR_BAD_DATA);
        return nullptr;
    }

    node* current = c.base;
    bool from_chain = true;
    bool creating = false;
    // Step index k is compared with entry k of the cursor's chain, so a path that follows the
    // cursor's chain is matched there first.
    unsigned index = 0;
    StepReader steps{slash + 1};
    while (steps.next()) {
        ++index;
        // Below a text element, only the last step may go, and only when the caller allows it.
        bool under_text_allowed = allow_under_text && steps.is_last();
        if (is_attribute(current) || (is_text_element(current) && !under_text_allowed)) {
            set_last_error(ERR_BAD_DATA);
            return nullptr;
        }
        node* found = nullptr;
        // Once a step has been created, later steps cannot exist below it, so searching stops.
        if (!creating) {
            if (from_chain && index < c.depth &&
                !segment_differs(steps.step, steps.length, c.chain[index].element->name)) {
                found = c.chain[index].element;
            } else {
                from_chain = false;
                found = find_child(current, steps.step, steps.length);
            }
        }
        if (!found) {
            creating = true;
            // Elements already created by earlier steps stay in place when a later name is
            // refused.
            if (unwritable_name(steps.step, steps.length)) {
                set_last_error(ERR_BAD_DATA);
                return nullptr;
            }
            const char* name = pool_.intern(steps.step, steps.length);
            // A new element takes its parent's prefix.
            found = name ? new_node(KIND_ELEMENT, name, current->prefix) : nullptr;
            if (!found) {
                set_last_error(ERR_MEMORY);
                return nullptr;
            }
            append_child(current, found);
        }
        current = found;
    }
    return current;
}
