// Record-level steps on an xml document by node: walking same-named children, finding a
// record by the exact text of a child, adding, filling and deleting records. Records are
// found by comparing texts, never by building a path from outside values.
#pragma once

#include "core/xml_document.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct xml_nodes {
    using node = xml::node;

    // The element at a fixed path from the root; null when absent.
    static node* at(xml& doc, const char* path);
    // The node at a path from a cursor's base, its filters applied; null when absent or
    // when a filter fails.
    static node* at(xml& doc, unsigned short cursor, const char* path);

    // The child elements of parent with that name, in document order.
    static std::vector<node*> children(const node* parent, const char* name);
    // The first child element of that name, or null.
    static node* child(const node* parent, const char* name);
    // The text of the named child (empty when missing or not a text).
    static std::string child_text(const node* parent, const char* name);
    // The element's own text (empty when none).
    static std::string text_of(const node* element);
    // The same text without a copy (for secrets); valid while the element keeps its text.
    static std::string_view text_view(const node* element);
    // The text of the named child where it is stored, for comparing without a copy (empty
    // when missing or not a text); valid while the document is unchanged.
    static std::string_view child_text_view(const node* parent, const char* name);

    // The first child named `name` whose child `key` holds exactly `value`; or null.
    static node* find_by_child(const node* parent, const char* name, const char* key,
                               const std::string& value);

    // Appends a new element under parent, with the parent's prefix. Null (ERR_MEMORY) without memory.
    static node* add(xml& doc, node* parent, const char* name);
    // Parses the text (one element) and appends it under parent. Null (with the parse's
    // error) when it does not parse or parent is null or holds a text.
    static node* add_fragment(xml& doc, node* parent, const char* text);
    // Appends a deep copy of an element of any document (this one or another) under parent.
    // Null (ERR_MEMORY) without memory, or (ERR_BAD_PARAMETER) when parent is null or holds a text.
    static node* add_copy(xml& doc, node* parent, const node* source);
    // Inserts a new element under parent right after its child `after` (appended when
    // `after` is null): no walk to the end of a long list. Cursors are repaired.
    static node* add_after(xml& doc, node* parent, node* after, const char* name);
    // The child element of parent with that name, appended when missing. An empty element
    // ("<x/>") reads as an empty text; it becomes a plain element so children can go under
    // it. Null when parent is null or the child holds a text.
    static node* child_element(xml& doc, node* parent, const char* name);
    // Sets the element's own text; ERR_BAD_DATA when it holds child elements.
    [[nodiscard]] static int set_text(xml& doc, node* element, const std::string& text);
    [[nodiscard]] static int set_text(xml& doc, node* element, const char* text);
    // Sets the text of the named child, creating the child at the end when missing.
    [[nodiscard]] static int set_child_text(xml& doc, node* parent, const char* name,
                                            const std::string& text);
    // The same from a NUL-ended text, which a secret's bytes can be given as without a copy.
    [[nodiscard]] static int set_child_text(xml& doc, node* parent, const char* name, const char* text);
    // Deletes the first element of list_path (from the root, e.g. "ActiveUsers/session") whose
    // child key holds exactly value; nothing when none does. Cursors are repaired.
    static void delete_where(xml& doc, const char* list_path, const char* key, const std::string& value);
    // Removes the child n of parent with its subtree; nothing when n is not parent's child.
    // Cursors are repaired.
    static void remove(xml& doc, node* parent, node* n);

    // The value of the element's attribute (empty when absent).
    static std::string attribute(const node* element, const char* name);
    // Sets the element's attribute, adding it when missing.
    [[nodiscard]] static int set_attribute(xml& doc, node* element, const char* name,
                                           const std::string& value);

    // Sorts parent's child elements of that name by a key made once for each, ASCII letter
    // case ignored, equal keys in their order; the sorted run stands where the last of them
    // stood, as sort_elements places it. Cursors on them take their new positions.
    static void sort_children_by(xml& doc, node* parent, const char* name,
                                 const std::function<std::string(const node*)>& key_of);

    // Deletes every child element of parent for which drop answers true, in one pass over
    // the list (deleting one at a time walks it again for each). Cursors are repaired.
    static void delete_children_if(xml& doc, node* parent, const std::function<bool(const node*)>& drop);
};
