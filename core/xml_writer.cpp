// The two text forms. Pretty: declaration line, CR LF line ends, two blanks per level.
// Compact: no white space, a text element as '<n/>text' and every other end tag as '</>'.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "core/strbuf.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char* DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// Appending fails only for a null text; names, escaped texts and the literals here never are.
void put(StrBuf& b, const char* text) {
    (void)b.append(text);
}

void append_qualified_name(StrBuf& b, const xml::node* n) {
    if (n->prefix && *n->prefix) {
        put(b, n->prefix);
        put(b, ":");
    }
    put(b, n->name);
}

void append_indent(StrBuf& b, unsigned indent) {
    if (indent) (void)b.append_spaces(indent);  // only a count of 0 fails
}

bool is_child_element(const xml::node* n) {
    return !xml::is_attribute(n) && !xml::is_comment(n);
}

bool has_child_element(const xml::node* n) {
    for (const xml::node* c = n->first_child; c; c = c->next)
        if (is_child_element(c)) return true;
    return false;
}

void append_end_tag(StrBuf& b, const xml::node* n) {
    put(b, "</");
    append_qualified_name(b, n);
    put(b, ">\r\n");
}

}  // namespace

void xml::write_element(StrBuf& b, const node* top, unsigned indent, int mode) {
    const bool pretty = mode == xml::TEXT_PRETTY;

    // Writes the start of an element; true when its child elements and end tag follow.
    auto write_start = [&](const node* n, unsigned level) {
        if (is_comment(n)) return false;  // documents of the system hold none worth keeping
        if (pretty) append_indent(b, level);
        put(b, "<");
        append_qualified_name(b, n);
        for (const node* a = n->first_child; a; a = a->next) {
            if (!is_attribute(a)) continue;
            put(b, " ");
            append_qualified_name(b, a);
            put(b, "=\"");
            append_escaped(b, a->text);
            put(b, "\"");
        }
        if (is_text_element(n)) {
            put(b, pretty ? ">" : "/>");
            append_escaped(b, n->text);
            if (pretty) append_end_tag(b, n);
            return false;
        }
        put(b, ">");
        if (!pretty) return true;
        if (has_child_element(n)) {
            put(b, "\r\n");
            return true;
        }
        append_end_tag(b, n);
        return false;
    };

    auto write_end = [&](const node* n, unsigned level) {
        if (!pretty) {
            put(b, "</>");
            return;
        }
        append_indent(b, level);
        append_end_tag(b, n);
    };

    struct Open {
        const node* element;
        const node* next_child;
        unsigned indent;
    };
    std::vector<Open> stack;
    if (write_start(top, indent)) stack.push_back({top, top->first_child, indent});
    while (!stack.empty()) {
        Open& current = stack.back();
        const node* child = current.next_child;
        while (child && !is_child_element(child)) child = child->next;
        if (!child) {
            write_end(current.element, current.indent);
            stack.pop_back();
            continue;
        }
        current.next_child = child->next;
        unsigned level = current.indent + 2;
        if (write_start(child, level)) stack.push_back({child, child->first_child, level});
    }
}

void xml::serialize(StrBuf& b, const node* n, int mode) {
    if (mode == xml::TEXT_PRETTY) put(b, DECLARATION);
    if (n) write_element(b, n, 0, mode);
}

// Serialises the element at the path (the cursor's base for a null path) into b.
int xml::serialize_at(unsigned short cursor, const char* path, StrBuf& b, int mode) {
    if (bad_cursor(cursor)) return fail(ERR_BAD_PARAMETER);
    const node* n = cursors_[cursor].base;
    if (path && *path) {
        char prepared_buffer[MAX_PATH + 1];
        const char* prepared = prepare_path(cursor, path, prepared_buffer);
        if (!prepared) return fail(ERR_BAD_PARAMETER);
        n = resolve(cursor, prepared);
        if (!n) return fail(ERR_BAD_DATA);
    }
    serialize(b, n, mode);
    return 0;
}

int xml::to_string(unsigned short cursor, const char* path, std::string& out, int mode) {
    out.clear();
    StrBuf b(StrBuf::STRING_CHUNK);
    if (serialize_at(cursor, path, b, mode)) return 1;
    try {
        out.resize(b.length());
    } catch (const std::bad_alloc&) {
        return fail(ERR_MEMORY);
    }
    // copy_to writes the terminator too, which std::string keeps room for.
    b.copy_to(out.data());
    return 0;
}

int xml::to_strbuf(unsigned short cursor, const char* path, StrBuf& out, int mode) {
    return serialize_at(cursor, path, out, mode);
}

int xml::to_buffer(unsigned short cursor, const char* path, char* buffer, size_t size, int mode) {
    if (!buffer) return fail(ERR_BAD_PARAMETER);
    StrBuf b(StrBuf::STRING_CHUNK);
    if (serialize_at(cursor, path, b, mode)) return 1;
    if (size < b.length() + 1) return fail(ERR_BUFFER_LENGTH);
    b.copy_to(buffer);
    return 0;
}
