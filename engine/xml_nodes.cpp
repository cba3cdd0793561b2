#include "engine/xml_nodes.h"

#include "core/last_error.h"

#include <cstring>

namespace xml_nodes {
namespace {

bool is_element(const node* n) { return !xml::is_attribute(n) && !xml::is_comment(n); }

const char* intern(xml& doc, const char* text) {
    return text ? doc.pool().intern(text, MemBuf::INTERN_WHOLE) : nullptr;
}

}  // namespace

node* at(xml& doc, const char* path) { return doc.root() ? doc.resolve(0, path) : nullptr; }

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

std::string text_of(const node* element) {
    return element && xml::is_text_element(element) && element->text ? element->text : "";
}

std::string child_text(const node* parent, const char* name) { return text_of(child(parent, name)); }

node* find_by_child(const node* parent, const char* name, const char* key, const std::string& value) {
    for (node* n : children(parent, name)) {
        const node* k = child(n, key);
        if (k && xml::is_text_element(k) && value == (k->text ? k->text : "")) return n;
    }
    return nullptr;
}

node* add(xml& doc, node* parent, const char* name, const char* prefix, const char* uri) {
    const char* own_prefix = prefix ? intern(doc, prefix) : (parent ? parent->prefix : nullptr);
    const char* own_name = intern(doc, name);
    node* n = own_name ? doc.new_node(xml::KIND_ELEMENT, own_name, own_prefix) : nullptr;
    if (!n) {
        set_last_error(ERR_MEMORY);
        return nullptr;
    }
    if (prefix && uri) {
        node* declaration = doc.new_node(xml::KIND_ATTRIBUTE, own_prefix, intern(doc, "xmlns"));
        if (!declaration) {
            set_last_error(ERR_MEMORY);
            return nullptr;
        }
        declaration->text = doc.pool().strdup(uri);
        xml::append_child(n, declaration);
    }
    if (parent) xml::append_child(parent, n);
    return n;
}

int set_child_text(xml& doc, node* parent, const char* name, const std::string& text) {
    node* n = child(parent, name);
    if (!n) n = add(doc, parent, name);
    if (!n) return 1;
    if (n->first_child && !xml::is_text_element(n)) return fail(ERR_BAD_DATA);
    n->kind |= xml::KIND_TEXT;
    doc.replace_text(n, text.c_str());
    return 0;
}

void remove(xml& doc, node* parent, node* child) {
    if (!parent || !child) return;
    if (parent->first_child == child) {
        parent->first_child = child->next;
    } else {
        node* before = parent->first_child;
        while (before && before->next != child) before = before->next;
        if (!before) return;
        before->next = child->next;
    }
    child->next = nullptr;
    doc.free_subtree(child);
}

node* copy(xml& target, node* parent, const node* source) {
    // An explicit stack: envelopes come from outside and may nest deeply.
    struct Pending {
        const node* from;
        node* into;
    };
    node* top = target.new_node(source->kind, intern(target, source->name), intern(target, source->prefix));
    if (!top) return nullptr;
    if (source->text) top->text = target.pool().strdup(source->text);
    std::vector<Pending> pending{{source, top}};
    while (!pending.empty()) {
        Pending p = pending.back();
        pending.pop_back();
        for (const node* c = p.from->first_child; c; c = c->next) {
            node* made = target.new_node(c->kind, intern(target, c->name), intern(target, c->prefix));
            if (!made) {
                set_last_error(ERR_MEMORY);
                return nullptr;
            }
            if (c->text) made->text = target.pool().strdup(c->text);
            xml::append_child(p.into, made);
            if (c->first_child) pending.push_back({c, made});
        }
    }
    if (parent) {
        xml::append_child(parent, top);
    } else {
        target.cursor_slot(0).base = top;
        target.cursor_slot(0).depth = 0;
    }
    return top;
}

unsigned short open_cursor(xml& doc, node* base) {
    if (!base) return xml::NO_CURSOR;
    for (unsigned short n = 1; n < xml::CURSOR_COUNT; ++n) {
        xml::cursor& slot = doc.cursor_slot(n);
        if (slot.base) continue;
        slot = xml::cursor{};
        slot.base = base;
        return n;
    }
    return xml::NO_CURSOR;
}

void close_cursor(xml& doc, unsigned short cursor) {
    if (cursor == 0 || xml::bad_cursor(cursor)) return;
    doc.cursor_slot(cursor) = xml::cursor{};
}

}  // namespace xml_nodes
