#include "tools/tool_error.h"

#include "core/last_error.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/ui_hooks.h"

#include <cstdio>

namespace tool {

int report_failure(const std::string& subject) {
    const int code = get_last_error();
    register_text_table();
    const std::string_view text = tr(code);
    std::string shown;
    if (text.empty())
        shown = subject;
    else if (text.find("%s") != std::string_view::npos)
        shown = tr_format(code, subject);
    else
        shown = with_subject(std::string(text), subject);
    std::fprintf(stderr, "error %d: %s\n", code, printable(shown).c_str());
    return 1;
}

std::string with_subject(const std::string& text, const std::string& subject) {
    if (subject.empty()) return text;
    const char last = text.empty() ? '\0' : text.back();
    if (last == '.' || last == '!' || last == '?') return text + " (" + subject + ")";
    return text + ": " + subject;
}

namespace {

int print_message_box(const std::string& text, const std::string&, unsigned flags) {
    std::fprintf(stderr, "%s\n", printable(text).c_str());
    switch (flags & 0xF) {
        case MB_YESNO:
        case MB_YESNOCANCEL:
            return ID_YES;
        default:
            return ID_OK;
    }
}

}  // namespace

void print_message_boxes() {
    register_text_table();
    ui_hooks().message_box = &print_message_box;
}

std::string printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // The C1 controls in UTF-8: some terminals act on them too.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tool
