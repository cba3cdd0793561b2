// Structural changes: adding, inserting, deleting and copying elements, and removing a
// namespace prefix. Additions move only the cursor used; removals repair every cursor.
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using xml_steps::next_same_named;
using xml_steps::SplitPath;

namespace {

bool has_prefix(const xml::node* n, const char* prefix) {
    return n->prefix && prefix && std::strcmp(n->prefix, prefix) == 0;
}

// Same-named element (not attribute) test for the sibling scans of add_element.
bool is_element_named(const xml::node* n, const char* name) {
    return !xml::is_attribute(n) && !xml::is_comment(n) && std::strcmp(n->name, name) == 0;
}

}  // namespace

// A new node shaped like model (kind and prefix), or like the parent when there is no model.
xml::node* xml::new_sibling_like(const node* model, const node* parent, const char* name) {
    // A new name must read back as itself once the document is saved and loaded.
    if (!model && xml_steps::unwritable_name(name, std::strlen(name))) {
        fail(ERR_BAD_DATA);
        return nullptr;
    }
    // Below a text element only attributes are written: an element would vanish at the next save.
    if (is_text_element(parent) && !(model && is_attribute(model))) {
        fail(ERR_BAD_DATA);
        return nullptr;
    }
    const node* shape = model ? model : parent;
    const char* interned = model ? model->name : pool_.intern(name, std::strlen(name));
    node* n = interned ? new_node(shape->kind, interned, shape->prefix) : nullptr;
    if (!n) fail(ERR_MEMORY);
    return n;
}

int xml::add_element(unsigned short cursor, const char* path) {
    char buffer[MAX_PATH + 1];
    SplitPath split;
    const char* prepared = split_at_cursor(cursor, path, buffer, split);
    if (!prepared) return 1;
    captured_chain chain;
    node* parent = resolve_capture(cursor, split.parent, chain);
    if (!parent || is_attribute(parent)) return fail(ERR_BAD_DATA);
    if (!chain.complete || chain.length >= CHAIN_LENGTH) return fail(ERR_BAD_PARAMETER);

    node* last = nullptr;
    unsigned ordinal = 0;
    for (node* n = parent->first_child; n; n = n->next) {
        if (!is_element_named(n, split.last)) continue;
        last = n;
        ++ordinal;
    }
    node* added = new_sibling_like(last, parent, split.last);
    if (!added) return 1;
    if (last) {
        added->next = last->next;
        last->next = added;
    } else {
        append_child(parent, added);
    }
    chain.entry[chain.length++] = {added, static_cast<uint16_t>(ordinal)};
    adopt_chain(cursor, chain);
    return 0;
}

int xml::insert_element(unsigned short cursor, const char* path) {
    char buffer[MAX_PATH + 1];
    SplitPath split;
    const char* prepared = split_at_cursor(cursor, path, buffer, split);
    if (!prepared) return 1;
    captured_chain parent_chain;
    node* parent = resolve_capture(cursor, split.parent, parent_chain);
    if (!parent || is_attribute(parent)) return fail(ERR_BAD_DATA);
    captured_chain chain;
    node* at = resolve_capture(cursor, prepared, chain);
    if (at && chain.parent != parent) return fail(ERR_BAD_PARAMETER);  // a path beyond MAX_PATH
    if (!at) chain = parent_chain;
    if (!chain.complete || chain.length >= CHAIN_LENGTH + (at ? 1 : 0)) return fail(ERR_BAD_PARAMETER);

    node* added = new_sibling_like(at, parent, split.last);
    if (!added) return 1;
    if (at) {
        node* before = nullptr;
        for (node* n = parent->first_child; n != at; n = n->next) before = n;
        added->next = at;
        if (before)
            before->next = added;
        else
            parent->first_child = added;
        chain.entry[chain.length - 1].element = added;  // takes over at's ordinal
        recount_ordinals(parent, added->name, cursor);  // the others at or after it move down one
    } else {
        append_child(parent, added);
        chain.entry[chain.length++] = {added, 0};
    }
    adopt_chain(cursor, chain);
    return 0;
}

int xml::add_element_ns(unsigned short* out_cursor, unsigned short cursor, const char* parent_path,
                        const char* name, const char* prefix, const char* uri) {
    if (out_cursor) *out_cursor = NO_CURSOR;
    if (bad_cursor(cursor) || !out_cursor || !name || !prefix || !parent_path || !*parent_path)
        return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, parent_path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    std::string path = std::string(prepared) + "/" + name;
    if (path.size() > MAX_PATH) return fail(ERR_BAD_PARAMETER);
    if (resolve(cursor, path.c_str())) return fail(ERR_BAD_DATA);
    node* n = resolve_or_create(cursor, path.c_str(), false);
    if (!n) return 1;
    n->prefix = pool_.intern(prefix, MemBuf::INTERN_WHOLE);
    // The declaration goes in before the cursor is opened, so the element is whole even
    // when no slot is free.
    const char* xmlns = pool_.intern("xmlns", 5);
    node* declaration = n->prefix && xmlns ? new_node(KIND_ATTRIBUTE, n->prefix, xmlns) : nullptr;
    if (!declaration) return fail(ERR_MEMORY);
    std::string value = uri ? uri : std::string(SCHEMA_NAMESPACE_BASE) + n->name;
    declaration->text = copy_text(value.c_str());
    if (!declaration->text) return fail(ERR_MEMORY);
    append_child(n, declaration);

    unsigned short slot;
    if (take_free_slot(&slot)) return 1;
    cursors_[slot] = xml::cursor{};
    cursors_[slot].base = n;
    *out_cursor = slot;
    return 0;
}

int xml::delete_element(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    captured_chain chain;
    node* n = resolve_capture(cursor, prepared, chain);
    if (!n) return 0;
    if (n == cursors_[cursor].base) return fail(ERR_BAD_DATA);
    remove_node(chain.parent, n);
    return 0;
}

int xml::delete_element_and_next(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* n = resolve(cursor, prepared);
    xml::cursor& c = cursors_[cursor];
    unsigned k = 1;
    while (n && k < c.depth && c.chain[k].element != n) ++k;
    if (!n || k >= c.depth) return fail(ERR_BAD_DATA);
    node* sibling = next_same_named(n);
    // The repair moves this cursor's entry k on to the sibling, or cuts the chain there.
    remove_node(c.chain[k - 1].element, n);
    if (!sibling) return fail(ERR_BAD_DATA);
    return 0;
}

xml::node* xml::copy_one(const node* source) {
    const char* name = source->name ? pool_.intern(source->name, MemBuf::INTERN_WHOLE) : nullptr;
    const char* prefix = source->prefix ? pool_.intern(source->prefix, MemBuf::INTERN_WHOLE) : nullptr;
    if ((source->name && !name) || (source->prefix && !prefix)) return nullptr;
    node* n = new_node(source->kind, name, prefix);
    if (!n) return nullptr;
    if (source->text) {
        n->text = copy_text(source->text);
        if (!n->text) {
            pool_.free(n, sizeof(node));
            return nullptr;
        }
    }
    return n;
}

xml::node* xml::copy_subtree(const node* source) {
    // A large copy (a whole catalog) gets room for all of it in one block, which is backed by
    // huge pages: piece by piece in blocks of the usual size it faults in thousands of pages.
    // Only this block is that large: later blocks keep the document's usual size.
    constexpr size_t LARGE_COPY = 1u << 20;
    size_t bytes = 0;
    std::vector<const node*> walk{source};
    while (!walk.empty()) {
        const node* n = walk.back();
        walk.pop_back();
        bytes += sizeof(node) + (n->text ? text_piece_size(std::strlen(n->text)) : 0);
        for (const node* child = n->first_child; child; child = child->next) walk.push_back(child);
    }
    if (bytes >= LARGE_COPY) pool_.reserve(bytes);

    node* top = copy_one(source);
    if (!top) {
        fail(ERR_MEMORY);
        return nullptr;
    }
    // An explicit stack: a deep tree must not cost a deep recursion.
    std::vector<std::pair<const node*, node*>> pending{{source, top}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        node* last = nullptr;
        for (const node* child = from->first_child; child; child = child->next) {
            node* copy = copy_one(child);
            if (!copy) {
                free_subtree(top);
                fail(ERR_MEMORY);
                return nullptr;
            }
            if (last)
                last->next = copy;
            else
                to->first_child = copy;
            last = copy;
            pending.emplace_back(child, copy);
        }
    }
    return top;
}

int xml::copy_element(unsigned short cursor, const char* path, xml& source, unsigned short source_cursor,
                      const char* source_path) {
    if (bad_cursor(cursor) || !path || !*path || bad_cursor(source_cursor) || !source_path || !*source_path)
        return fail(ERR_BAD_PARAMETER);
    char source_buffer[MAX_PATH + 1];
    const char* source_prepared = source.prepare_path(source_cursor, source_path, source_buffer);
    if (!source_prepared) return fail(ERR_BAD_PARAMETER);
    const node* from = source.resolve(source_cursor, source_prepared);
    if (!from) return 0;
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* to = resolve_or_create(cursor, prepared, false);
    if (!to) return 1;

    // Copy first: the source may lie inside what is about to be replaced.
    node* copy = copy_subtree(from);
    const char* prefix = pool_.intern(from->prefix ? from->prefix : "", MemBuf::INTERN_WHOLE);
    if (!copy || !prefix) {
        if (copy) free_subtree(copy);
        return fail(ERR_MEMORY);
    }
    repair_cursors_for_new_children(to);
    for (node* child = to->first_child; child;) {
        node* after = child->next;
        free_subtree(child);
        child = after;
    }
    free_text(to);
    to->kind = copy->kind;
    to->prefix = prefix;
    to->text = copy->text;
    to->first_child = copy->first_child;
    pool_.free(copy, sizeof(node));  // only the record: its text and children moved over
    return 0;
}

int xml::strip_namespace(unsigned short cursor, const char* path) {
    node* top = node_at(cursor, path);
    if (!top) return 1;
    const char* prefix = top->prefix;
    if (!prefix || !*prefix) return 0;

    // Strips the prefix from a node and from the element descendants that carry it.
    auto strip = [prefix](node* start) {
        std::vector<node*> pending{start};
        while (!pending.empty()) {
            node* n = pending.back();
            pending.pop_back();
            for (node* child = n->first_child; child; child = child->next) {
                if (is_attribute(child) || !has_prefix(child, prefix)) continue;
                if (is_text_element(child))
                    child->prefix = nullptr;
                else
                    pending.push_back(child);
            }
            n->prefix = nullptr;
        }
    };

    for (node* child = top->first_child; child;) {
        node* after = child->next;
        if (is_attribute(child) && has_prefix(child, "xmlns") && child->name &&
            !std::strcmp(child->name, prefix)) {
            remove_node(top, child);
        } else if (has_prefix(child, prefix)) {
            if (is_text_element(child))
                child->prefix = nullptr;
            else
                strip(child);
        }
        child = after;
    }
    top->prefix = nullptr;
    return 0;
}
