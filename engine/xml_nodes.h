// Element-level steps the engine takes on its documents: walking same-named children,
// finding a record by the exact text of a child, adding, copying and removing elements.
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

// Appends a new element; it takes the parent's prefix unless one is given, and a given
// uri declares that prefix on it. Null (10201) without memory.
node* add(xml& doc, node* parent, const char* name, const char* prefix = nullptr, const char* uri = nullptr);
// Sets the text of the named child, creating the child at the end when missing.
int set_child_text(xml& doc, node* parent, const char* name, const std::string& text);
// Removes a child element with its subtree.
void remove(xml& doc, node* parent, node* child);
// Appends a deep copy of source (prefixes, attributes, texts, children) under parent, or
// makes it the root of an empty target when parent is null. Null without memory.
node* copy(xml& target, node* parent, const node* source);

// Opens a free cursor slot (1..39) based on the element; xml::NO_CURSOR when none is free.
unsigned short open_cursor(xml& doc, node* base);
// Frees the slot; slot 0 and NO_CURSOR are left alone.
void close_cursor(xml& doc, unsigned short cursor);

}  // namespace xml_nodes
