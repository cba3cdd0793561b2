// Element-level steps the engine takes on its records: walking same-named children,
// finding a record by the exact text of a child, adding and deleting records.
// Records are found by comparing texts, never by building a path from outside values.
#pragma once

#include "core/xml_document.h"

#include <string>
#include <vector>

namespace xml_nodes {

using node = xml::node;

// The element at a fixed path from the root; null when absent.
node* at(xml& doc, const char* path);

// The child elements of parent with that name, in document order.
std::vector<node*> children(const node* parent, const char* name);
// The first child element of that name, or null.
node* child(const node* parent, const char* name);
// The text of the named child (empty when missing or not a text).
std::string child_text(const node* parent, const char* name);
// The element's own text (empty when none).
std::string text_of(const node* element);

// The first child named `name` whose child `key` holds exactly `value`; or null.
node* find_by_child(const node* parent, const char* name, const char* key, const std::string& value);

// Appends a new element under parent, with the parent's prefix. Null (10201) without memory.
node* add(xml& doc, node* parent, const char* name);
// Sets the text of the named child, creating the child at the end when missing.
int set_child_text(xml& doc, node* parent, const char* name, const std::string& text);
// Deletes the first element of list_path (from the root, e.g. "ActiveUsers/session") whose
// child key holds exactly value; nothing when none does. Cursors are repaired.
void delete_where(xml& doc, const char* list_path, const char* key, const std::string& value);

}  // namespace xml_nodes
