/*
 * Record-level helpers over an xml document's node tree. They walk a parent's first_child/next
 * list, treating every node that is neither an attribute nor a comment as an element, and match
 * names with strcmp. The lookups only read. The adding steps intern names in the document's pool
 * and link new nodes into the list. add_after and delete_children_if call the document's ordinal
 * and cursor repairs. delete_where does its work through a short-lived cursor opened at the root.
 */
#include "core/xml_nodes.h"

#include "core/last_error.h"

#include <cstring>
#include <set>

namespace {

using node = xml::node;

// Text elements count too; only attribute and comment nodes, which share the same child list, are
// skipped by child() and children().
bool is_element(const node* n) {
    return !xml::is_attribute(n) && !xml::is_comment(n);
}

}  // namespace

node* xml_nodes::at(xml& doc, const char* path) {
    // The path resolves from cursor 0, which load and parse set to the root; without a root no
    // lookup is tried.
    return doc.root() ? doc.resolve(0, path) : nullptr;
}

node* xml_nodes::at(xml& doc, unsigned short cursor, const char* path) {
    if (xml::bad_cursor(cursor) || !path) return nullptr;
    char buffer[xml::MAX_PATH + 1];
    // The buffer holds MAX_PATH bytes plus the terminator; a null prepared path, as from a failing
    // filter, gives null.
    const char* prepared = doc.prepare_path(cursor, path, buffer);
    return prepared ? doc.resolve(cursor, prepared) : nullptr;
}

std::vector<node*> xml_nodes::children(const node* parent, const char* name) {
    std::vector<node*> found;
    if (!parent) return found;
    for (node* n = parent->first_child; n; n = n->next)
        if (is_element(n) && std::strcmp(n->name, name) == 0) found.push_back(n);
    return found;
}

node* xml_nodes::child(const node* parent, const char* name) {
    if (!parent) return nullptr;
    for (node* n = parent->first_child; n; n = n->next)
        if (is_element(n) && std::strcmp(n->name, name) == 0) return n;
    return nullptr;
}

std::string xml_nodes::text_of(const node* element) {
    // A text element may have a null text: '<x/>' followed directly by '<' or by the end of the
    // input is marked as text but gets none, and it reads as "".
    return element && xml::is_text_element(element) && element->text ? element->text : "";
}

std::string xml_nodes::child_text(const node* parent, const char* name) {
    return text_of(child(parent, name));
}

node* xml_nodes::find_by_child(const node* parent, const char* name, const char* key,
                               const std::string& value) {
    for (node* n : children(parent, name)) {
        const node* k = child(n, key);
        // Only text-element keys can match, and a null key text compares as "", so an empty value
        // matches a key written '<key/>'.
        if (k && xml::is_text_element(k) && value == (k->text ? k->text : "")) return n;
    }
    return nullptr;
}

node* xml_nodes::add(xml& doc, node* parent, const char* name) {
    // The name is interned whole into the document's pool, so the node never points at the
    // caller's bytes; a null name falls through to ERR_MEMORY.
    const char* own_name = name ? doc.pool().intern(name, MemBuf::INTERN_WHOLE) : nullptr;
    node* n =
        own_name ? doc.new_node(xml::KIND_ELEMENT, own_name, parent ? parent->prefix : nullptr) : nullptr;
    if (!n) {
        set_last_error(ERR_MEMORY);
        return nullptr;
    }
    if (parent) xml::append_child(parent, n);
    return n;
}

node* xml_nodes::add_copy(xml& doc, node* parent, const node* source) {
    if (!parent || !source || xml::is_attribute(parent) || xml::is_text_element(parent)) {
        set_last_error(ERR_BAD_PARAMETER);
        return nullptr;
    }
    node* copy = doc.copy_subtree(source);
    if (copy) xml::append_child(parent, copy);
    return copy;
}

node* xml_nodes::add_fragment(xml& doc, node* parent, const char* text) {
    if (!parent || !text || xml::is_attribute(parent) || xml::is_text_element(parent)) {
        set_last_error(ERR_BAD_PARAMETER);
        return nullptr;
    }
    node* fragment = doc.parse_element(text, text + std::strlen(text), nullptr);
    if (fragment) xml::append_child(parent, fragment);
    return fragment;
}

node* xml_nodes::add_after(xml& doc, node* parent, node* after, const char* name) {
    if (!after || !parent) return add(doc, parent, name);
    const char* own_name = name ? doc.pool().intern(name, MemBuf::INTERN_WHOLE) : nullptr;
    node* n = own_name ? doc.new_node(xml::KIND_ELEMENT, own_name, parent->prefix) : nullptr;
    if (!n) {
        set_last_error(ERR_MEMORY);
        return nullptr;
    }
    // `after` is taken to be a child of parent; the list is spliced there without a walk.
    n->next = after->next;
    after->next = n;
    // Cursors on later siblings of that name now count one more before them.
    doc.recount_ordinals(parent, own_name);
    return n;
}

node* xml_nodes::child_element(xml& doc, node* parent, const char* name) {
    if (!parent) return nullptr;
    node* n = child(parent, name);
    if (!n) return add(doc, parent, name);
    // An empty text element (null or "") becomes a plain element by clearing KIND_TEXT; one with
    // real text is refused, so that text is never lost.
    if (xml::is_text_element(n)) {
        if (n->text && *n->text) return nullptr;
        n->kind &= static_cast<uint8_t>(~xml::KIND_TEXT);
    }
    return n;
}

int xml_nodes::set_child_text(xml& doc, node* parent, const char* name, const std::string& text) {
    if (!parent) return fail(ERR_BAD_DATA);
    node* n = child(parent, name);
    if (!n) n = add(doc, parent, name);
    if (!n) return 1;
    // Only an element with child elements is refused; an empty plain element is turned into a text
    // element.
    if (n->first_child && !xml::is_text_element(n)) return fail(ERR_BAD_DATA);
    n->kind |= xml::KIND_TEXT;
    doc.replace_text(n, text.c_str());
    return 0;
}

void xml_nodes::delete_where(xml& doc, const char* list_path, const char* key, const std::string& value) {
    if (value.empty() || !doc.root()) return;
    const LastErrorGuard keep;
    unsigned short cursor = xml::NO_CURSOR;
    // A temporary cursor opened at the root's name carries the find and the delete, and it is
    // closed whether or not a match was found.
    if (doc.open_cursor(&cursor, 0, doc.root()->name) == 0) {
        // The element was just found, so deleting it cannot miss.
        if (doc.find(cursor, list_path, key, value.c_str()) == 0) (void)doc.delete_element(cursor, list_path);
        (void)doc.close_cursor(cursor);
    }
}

void xml_nodes::remove(xml& doc, node* parent, node* n) {
    if (parent && n) doc.remove_node(parent, n);
}

namespace {

node* attribute_node(const node* element, const char* name) {
    if (!element) return nullptr;
    for (node* n = element->first_child; n; n = n->next)
        if (xml::is_attribute(n) && n->name && std::strcmp(n->name, name) == 0) return n;
    return nullptr;
}

}  // namespace

std::string xml_nodes::attribute(const node* element, const char* name) {
    const node* a = attribute_node(element, name);
    return a && a->text ? a->text : "";
}

int xml_nodes::set_attribute(xml& doc, node* element, const char* name, const std::string& value) {
    if (!element || xml::is_attribute(element)) return fail(ERR_BAD_DATA);
    node* a = attribute_node(element, name);
    if (!a) {
        const char* own_name = doc.pool().intern(name, MemBuf::INTERN_WHOLE);
        a = own_name ? doc.new_node(xml::KIND_ATTRIBUTE, own_name, nullptr) : nullptr;
        if (!a) return fail(ERR_MEMORY);
        xml::append_child(element, a);
    }
    doc.replace_text(a, value.c_str());
    return 0;
}

void xml_nodes::delete_children_if(xml& doc, node* parent, const std::function<bool(const node*)>& drop) {
    if (!parent) return;
    std::set<std::string> names;  // of the deleted elements, whose siblings' ordinals move
    node* before = nullptr;
    // `before` is the last kept node, so unlinking costs constant time; `after` is read before n
    // is freed.
    for (node* n = parent->first_child; n;) {
        node* after = n->next;
        if (!is_element(n) || !drop(n)) {
            before = n;
            n = after;
            continue;
        }
        // Cursors are repaired while n is still linked, before it is unlinked and its subtree
        // freed.
        doc.repair_cursors_for_removal(n);
        if (before)
            before->next = after;
        else
            parent->first_child = after;
        n->next = nullptr;
        // The name is copied before free_subtree; each distinct name is recounted once after the
        // loop, so deleting three 'item' and one 'tag' costs two recounts.
        names.insert(n->name);
        doc.free_subtree(n);
        n = after;
    }
    for (const std::string& name : names) doc.recount_ordinals(parent, name.c_str());
}
