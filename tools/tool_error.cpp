#include "tools/tool_error.h"

#include "core/last_error.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/ui_hooks.h"

#include <cstdio>
#include <cstring>

namespace tool {

int report_failure(const std::string& subject) {
    const int code = get_last_error();
    register_text_table();
    const std::string_view text = tr(code);
    // The subject comes from outside (a file name, a title): its controls are escaped before
    // it joins the text, whose own line breaks are kept.
    const std::string named = printable(subject);
    std::string shown;
    if (text.empty())
        shown = named;
    else if (text.find("%s") != std::string_view::npos)
        shown = tr_format(code, named);
    else
        shown = with_subject(std::string(text), named);
    std::fprintf(stderr, "error %d: %s\n", code, printable_lines(shown).c_str());
    return 1;
}

std::string system_reason(int error) {
    std::string text = std::strerror(error);
    // "Permission denied" reads "permission denied"; an abbreviation ("EOF") stays.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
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

namespace {

std::string printable_text(const std::string& text, bool keep_line_breaks) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (keep_line_breaks && c == '\n') {
            // Continuation lines are indented, so no text can pass for a line of its own.
            while (!out.empty() && out.back() == ' ') out.pop_back();
            if (i + 1 < text.size()) out += "\n  ";
            continue;
        }
        if (keep_line_breaks && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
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
        } else if (c == '\\' && !keep_line_breaks) {
            // (A text with its line breaks kept is the system's, its subject already escaped.)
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

}  // namespace

std::string printable(const std::string& text) {
    return printable_text(text, false);
}

std::string printable_lines(const std::string& text) {
    return printable_text(text, true);
}

}  // namespace tool
