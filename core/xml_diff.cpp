// Difference marks: dialogs edit a copy of a document and mark every value that differs
// from the original with the attribute "__different__" = "yes"; OK then knows whether
// anything changed and the marks are cleared before the copy is stored or sent.
#include "core/last_error.h"
#include "core/utf.h"
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using xml_steps::SplitPath;

namespace {

constexpr const char* MARK = "__different__";

bool is_mark(const xml::node* n) {
    return xml::is_attribute(n) && n->name && std::strstr(n->name, MARK) && n->text &&
           !std::strcmp(n->text, "yes");
}

// path + "/__different__"; empty when it would not fit a path.
std::string mark_path(const char* path) {
    std::string mark = std::string(path) + "/" + MARK;
    return mark.size() > xml::MAX_PATH ? std::string() : mark;
}

}  // namespace

int xml::set_text_diff(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                       const char* path, const char* value) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    // Filters select the element once: one on the value being changed would no longer
    // match after the write, and the mark would go elsewhere or nowhere.
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    std::string mark = mark_path(prepared);
    if (mark.empty()) return fail(ERR_BAD_PARAMETER);
    std::optional<std::string> old;
    bool read = reference.get_text_dup(reference_cursor, path, old) == 0;
    const char* now = value ? value : "";
    bool differs = read ? old.value_or("") != now : *now != 0;
    if (!differs) return delete_element(cursor, mark.c_str());
    if (set_text(cursor, prepared, value)) return 1;
    return set_attr(cursor, mark.c_str(), "yes");
}

int xml::set_text_diff_w(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                         const char* path, const char16_t* value) {
    std::string text = utf16_to_utf8(value);
    return set_text_diff(cursor, reference, reference_cursor, path, value ? text.c_str() : nullptr);
}

int xml::set_int_diff(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                      const char* path, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return set_text_diff(cursor, reference, reference_cursor, path, text);
}

int xml::set_bool_diff(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                       const char* path, bool flag) {
    return set_text_diff(cursor, reference, reference_cursor, path, flag ? "yes" : "no");
}

int xml::mark_different(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    std::string mark = mark_path(path);
    if (mark.empty()) return fail(ERR_BAD_PARAMETER);
    return set_attr(cursor, mark.c_str(), "yes");
}

bool xml::is_marked_different(unsigned short cursor, const char* path) {
    if (bad_cursor(cursor) || !path || !*path) return false;
    const LastErrorGuard keep;  // a question, not an operation: the last error stays
    char value[16];
    bool marked = false;
    std::string mark = mark_path(path);
    if (!mark.empty() && get_attr(cursor, mark.c_str(), value, sizeof value) == 0) {
        marked = !std::strcmp(value, "yes");
    } else {
        // A mark on an attribute's value sits beside it, named after it.
        SplitPath split(path);
        std::string beside = split.ok() ? std::string(split.parent) + "/" + split.last + MARK : "";
        marked = !beside.empty() && get_attr(cursor, beside.c_str(), value, sizeof value) == 0 &&
                 !std::strcmp(value, "yes");
    }
    return marked;
}

bool xml::has_different_marks(unsigned short cursor) {
    if (bad_cursor(cursor) || !cursors_[cursor].base) return false;
    std::vector<const node*> pending{cursors_[cursor].base};
    while (!pending.empty()) {
        const node* n = pending.back();
        pending.pop_back();
        for (const node* child = n->first_child; child; child = child->next) {
            if (is_mark(child)) return true;
            pending.push_back(child);
        }
    }
    return false;
}

int xml::clear_different_marks(unsigned short cursor) {
    if (bad_cursor(cursor)) return fail(ERR_BAD_PARAMETER);
    if (!cursors_[cursor].base) return fail(ERR_BAD_DATA);
    std::vector<node*> pending{cursors_[cursor].base};
    while (!pending.empty()) {
        node* n = pending.back();
        pending.pop_back();
        for (node* child = n->first_child; child;) {
            node* after = child->next;
            if (is_mark(child))
                remove_node(n, child);
            else
                pending.push_back(child);
            child = after;
        }
    }
    return 0;
}
