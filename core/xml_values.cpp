// Typed values kept as texts: UTF-16 views, integers ("%d"/"%u"), booleans ("yes"/"no")
// and timestamps in the document form.
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/utf.h"
#include "core/xml_document.h"
#include "core/xml_steps.h"

#include <strings.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Cuts a UTF-16 text into a buffer of `characters` units, never between the halves of a
// surrogate pair.
void copy_cut_wide(char16_t* buffer, int characters, const char* utf8) {
    // Converts the text to UTF-16 and keeps at most characters - 1 units, leaving room for the
    // terminator. A characters of 1 yields an empty text. Callers check beforehand that characters
    // is positive and buffer is non-null.
    std::u16string wide = utf8_to_utf16(utf8);
    size_t length = wide.size();
    if (length > static_cast<size_t>(characters) - 1) {
        length = static_cast<size_t>(characters) - 1;
        // A high surrogate (0xD800 to 0xDBFF) as the last kept unit would be half of a pair, so it
        // is dropped. Example: with characters 4, "ab" plus one emoji gives a, b, D83D, DE00. The
        // cut to 3 ends on D83D, so the result is "ab".
        if (length && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF) --length;
    }
    if (length) std::memcpy(buffer, wide.data(), length * sizeof(char16_t));
    buffer[length] = 0;
}

}  // namespace

// Skips leading white space, takes one optional sign, then reads digits up to the first non-digit.
// So "12abc" gives 12 and "" or a null text gives 0. The result is clamped to the int range.
int xml::read_int(const char* text) {
    if (!text) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Stopping just past INT_MAX + 1 keeps the long long from overflowing on long digit
        // strings while still letting "-2147483648" come out as exactly INT_MIN. Example:
        // "99999999999" stops at 9999999999 and clamps to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturates below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Case-insensitive match on "y", "yes" or "true" only. "1", "no" and null all read as false.
bool xml::read_bool(const char* text) {
    return text && (!strcasecmp(text, "y") || !strcasecmp(text, "yes") || !strcasecmp(text, "true"));
}

// The buffer is emptied first, so the caller sees an empty text on every failure that has a usable
// buffer. A missing node returns 1 without a fail of its own here. Attributes and elements that
// are not text elements are refused as bad data.
int xml::get_text_w(unsigned short cursor, const char* path, char16_t* buffer, int characters) {
    if (buffer && characters > 0) buffer[0] = 0;
    if (!buffer || characters <= 0) return fail(ERR_BAD_PARAMETER);
    const node* n = node_at(cursor, path);
    if (!n) return 1;
    if (is_attribute(n) || !is_text_element(n)) return fail(ERR_BAD_DATA);
    copy_cut_wide(buffer, characters, n->text);
    return 0;
}

// Unlike get_text_w, this also accepts an element with no children that is not a text element. out
// stays empty when the node's text is null.
int xml::get_text_dup(unsigned short cursor, const char* path, std::optional<std::string>& out) {
    out.reset();
    const node* n = node_at(cursor, path);
    if (!n) return 1;
    if (is_attribute(n) || (!is_text_element(n) && n->first_child)) return fail(ERR_BAD_DATA);
    if (n->text) out.emplace(n->text);
    return 0;
}

// Hands back the node's own text pointer rather than a copy, and may leave it null when the node
// holds no text.
int xml::get_text_ptr(unsigned short cursor, const char* path, const char** out) {
    if (out) *out = nullptr;
    if (!out) return fail(ERR_BAD_PARAMETER);
    const node* n = node_at(cursor, path);
    if (!n) return 1;
    if (is_attribute(n) || (!is_text_element(n) && n->first_child)) return fail(ERR_BAD_DATA);
    *out = n->text;
    return 0;
}

int xml::get_int(unsigned short cursor, const char* path, int* out) {
    if (out) *out = 0;
    if (!out) return fail(ERR_BAD_PARAMETER);
    char text[128];
    if (get_text(cursor, path, text, sizeof text)) return 1;
    *out = read_int(text);
    return 0;
}

int xml::get_bool(unsigned short cursor, const char* path, bool* out) {
    if (out) *out = false;
    if (!out) return fail(ERR_BAD_PARAMETER);
    char text[16];
    if (get_text(cursor, path, text, sizeof text)) return 1;
    *out = read_bool(text);
    return 0;
}

// A stored empty text is what set_time writes for timestamp 0. Reading it back therefore returns 1
// with *out at 0.
int xml::get_time(unsigned short cursor, const char* path, Timestamp* out) {
    if (out) *out = 0;
    if (!out) return fail(ERR_BAD_PARAMETER);
    char text[32];
    if (get_text(cursor, path, text, sizeof text)) return 1;
    if (!*text) return 1;  // no time stored: a plain "no value", the last error stays
    *out = time_parse(text);
    return 0;
}

int xml::set_text_w(unsigned short cursor, const char* path, const char16_t* text) {
    return set_text(cursor, path, utf16_to_utf8(text).c_str());
}

int xml::set_int(unsigned short cursor, const char* path, int value) {
    // 16 characters hold the longest results, "-2147483648" and, for set_uint, "4294967295", plus
    // the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return set_text(cursor, path, text);
}

int xml::set_uint(unsigned short cursor, const char* path, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return set_text(cursor, path, text);
}

// A missing or unreadable value counts as 0, so "abc" plus 3 stores "3". The sum is taken in long
// long and clamped: 2147483647 plus 5 stores 2147483647.
int xml::add_int(unsigned short cursor, const char* path, int delta) {
    char text[128];
    long long value = get_text(cursor, path, text, sizeof text) ? 0 : read_int(text);
    value += delta;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return set_int(cursor, path, static_cast<int>(value));
}

int xml::set_bool(unsigned short cursor, const char* path, bool flag) {
    return set_text(cursor, path, flag ? "yes" : "no");
}

// A timestamp of 0 is stored as an empty text rather than a formatted time.
int xml::set_time(unsigned short cursor, const char* path, const Timestamp* t) {
    if (!t) return fail(ERR_BAD_PARAMETER);
    return set_text(cursor, path, *t ? time_format(*t, TIME_FORMAT_DEFAULT).c_str() : "");
}

// Resolves the path and answers 1 when nothing is there, or bad data when the node is not an
// attribute. Callers pass the address of a local for out.
int xml::get_attr_node(unsigned short cursor, const char* path, const node** out) {
    *out = node_at(cursor, path);
    if (!*out) return 1;
    if (!is_attribute(*out)) return fail(ERR_BAD_DATA);
    return 0;
}

int xml::get_attr(unsigned short cursor, const char* path, char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
    if (!buffer || size <= 0) return fail(ERR_BAD_PARAMETER);
    const node* n;
    if (get_attr_node(cursor, path, &n)) return 1;
    xml_steps::copy_cut(buffer, size, n->text);
    return 0;
}

int xml::get_attr_w(unsigned short cursor, const char* path, char16_t* buffer, int characters) {
    if (buffer && characters > 0) buffer[0] = 0;
    if (!buffer || characters <= 0) return fail(ERR_BAD_PARAMETER);
    const node* n;
    if (get_attr_node(cursor, path, &n)) return 1;
    copy_cut_wide(buffer, characters, n->text);
    return 0;
}

int xml::get_attr_bool(unsigned short cursor, const char* path, bool* out) {
    if (out) *out = false;
    if (!out) return fail(ERR_BAD_PARAMETER);
    char text[16];
    if (get_attr(cursor, path, text, sizeof text)) return 1;
    *out = read_bool(text);
    return 0;
}

// Requires a valid cursor, a non-empty path and a value. The path is prepared into a local buffer,
// and resolve_or_create with true makes the node when it is missing.
int xml::set_attr(unsigned short cursor, const char* path, const char* value) {
    if (bad_cursor(cursor) || !path || !*path || !value) return fail(ERR_BAD_PARAMETER);
    char buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* n = resolve_or_create(cursor, prepared, true);
    if (!n) return 1;
    // An element with children would lose them from every later save as an attribute.
    if (is_text_element(n) || (!is_attribute(n) && n->first_child)) return fail(ERR_BAD_DATA);
    // The kind is marked as an attribute and any prefix is dropped, so the writer emits the bare
    // name.
    n->kind |= KIND_ATTRIBUTE;
    n->prefix = nullptr;
    replace_text(n, value);
    return 0;
}

// value is checked before conversion, because set_attr's own null check would only see the
// converted text.
int xml::set_attr_w(unsigned short cursor, const char* path, const char16_t* value) {
    if (!value) return fail(ERR_BAD_PARAMETER);
    return set_attr(cursor, path, utf16_to_utf8(value).c_str());
}

int xml::set_attr_bool(unsigned short cursor, const char* path, bool flag) {
    return set_attr(cursor, path, flag ? "yes" : "no");
}
