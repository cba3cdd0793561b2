/*
 * Helpers over the document's node tree: lookups walk only a parent's direct children, skip
 * attributes and comments, and compare names and texts exactly. Writers intern names in the
 * document's pool before making nodes and report failures through the last-error value.
 */
#include "engine/xml_nodes.h"

#include "core/last_error.h"

#include <cstring>

namespace xml_nodes {
namespace {

// Attributes and comments sit in the same child chain as elements, so every lookup filters them
// out here.
bool is_element(const node* n) {
    return !xml::is_attribute(n) && !xml::is_comment(n);
}

const char* intern(xml& doc, const char* text) {
    return text ? doc.pool().intern(text, MemBuf::INTERN_WHOLE) : nullptr;
}

}  // namespace

node* at(xml& doc, const char* path) {
    return doc.root() ? doc.resolve(0, path) : nullptr;
}

std::vector<node*> children(const node* parent, const char* name) {
    std::vector<node*> found;
    if (!parent) return found;
    for (node* n = parent->first_child; n; n = n->next)
        if (is_element(n) && std::strcmp(n->name, name) == 0) found.push_back(n);
    return found;
}

node* child(const node* parent, const char* name) {
    if (!parent) return nullptr;
    for (node* n = parent->first_child; n; n = n->next)
        if (is_element(n) && std::strcmp(n->name, name) == 0) return n;
    return nullptr;
}

// Empty unless the element is a text element whose text is set.
std::string text_of(const node* element) {
    return element && xml::is_text_element(element) && element->text ? element->text : "";
}

std::string child_text(const node* parent, const char* name) {
    return text_of(child(parent, name));
}

node* find_by_child(const node* parent, const char* name, const char* key, const std::string& value) {
    for (node* n : children(parent, name)) {
        const node* k = child(n, key);
        // A key child with no text counts as empty, so an empty value matches it.
        if (k && xml::is_text_element(k) && value == (k->text ? k->text : "")) return n;
    }
    return nullptr;
}

node* add(xml& doc, node* parent, const char* name) {
    // The name is interned so the new node points at a string the document's pool owns.
    const char* own_name = intern(doc, name);
    node* n =
        own_name ? doc.new_node(xml::KIND_ELEMENT, own_name, parent ? parent->prefix : nullptr) : nullptr;
    if (!n) {
        set_last_error(ERR_MEMORY);
        return nullptr;
    }
    if (parent) xml::append_child(parent, n);
    return n;
}

int set_child_text(xml& doc, node* parent, const char* name, const std::string& text) {
    if (!parent) return fail(ERR_BAD_DATA);
    node* n = child(parent, name);
    if (!n) n = add(doc, parent, name);
    if (!n) return 1;
    // An element that already holds child elements is not turned into text, and the call fails
    // with ERR_BAD_DATA.
    if (n->first_child && !xml::is_text_element(n)) return fail(ERR_BAD_DATA);
    n->kind |= xml::KIND_TEXT;
    doc.replace_text(n, text.c_str());
    return 0;
}

void delete_where(xml& doc, const char* list_path, const char* key, const std::string& value) {
    // An empty value deletes nothing. The saved error is restored afterwards, so a failed cursor
    // or lookup leaves the caller's last error unchanged.
    if (value.empty() || !doc.root()) return;
    const int saved = get_last_error();
    unsigned short cursor = xml::NO_CURSOR;
    if (doc.open_cursor(&cursor, 0, doc.root()->name) == 0) {
        if (doc.find(cursor, list_path, key, value.c_str()) == 0) doc.delete_element(cursor, list_path);
        doc.close_cursor(cursor);
    }
    set_last_error(saved);
}

}  // namespace xml_nodes
