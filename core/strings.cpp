/*
 * Implements the header's text helpers on a few templates over the unit type, so each narrow and
 * wide entry point shares one body. Number formatting runs in two stages: format_number splits a
 * loose decimal text into sign, integer digits and fraction digits and rounds the fraction, then
 * group_digits adds separators as a NumberFormat says. format_int and format_int64 print with
 * snprintf and go through that same path with the locale's format.
 */
#include "core/strings.h"

#include <langinfo.h>
#include <locale.h>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <typename Ch>
size_t text_length(const Ch* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

template <typename Ch>
Ch* bounded_copy(Ch* buffer, size_t size, const Ch* text) {
    if (!buffer || size == 0) return buffer;
    size_t n = 0;
    if (text)
        for (; n + 1 < size && text[n]; ++n) buffer[n] = text[n];
    // Zero-fills from the copy's end, so the result is always terminated: size 4 with "hello"
    // gives "hel"; size 8 with "hi" leaves six zeros.
    for (size_t k = n; k < size; ++k) buffer[k] = 0;
    return buffer;
}

template <typename Ch>
Ch* bounded_append(Ch* buffer, size_t size, const Ch* text) {
    if (!buffer || size == 0) return buffer;
    // The present end is sought only within size - 1 units, so unterminated content is cut there.
    // Size 8 holding "abc" plus "defgh" gives "abcdefg", zero at index 7.
    size_t n = 0;
    while (n + 1 < size && buffer[n]) ++n;
    if (text)
        for (size_t k = 0; n + 1 < size && text[k]; ++k) buffer[n++] = text[k];
    buffer[n] = 0;
    return buffer;
}

template <typename Ch>
Ch ascii_upper(Ch c) {
    // Only a-z change; UTF-8 bytes and non-ASCII UTF-16 units compare as they are.
    return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - 'a' + 'A') : c;
}

template <typename Ch>
const Ch* find_nocase(const Ch* text, const Ch* pattern) {
    if (!text || !pattern || !*pattern) return nullptr;
    // Tries each start in turn; the inner loop also stops at the text's end, so a pattern running
    // past it fails there.
    for (const Ch* start = text; *start; ++start) {
        size_t k = 0;
        while (pattern[k] && start[k] && ascii_upper(start[k]) == ascii_upper(pattern[k])) ++k;
        if (!pattern[k]) return start;
    }
    return nullptr;
}

template <typename Ch>
bool is_ascii_space(Ch c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Applies grouping (localeconv form) to a string of integer digits.
std::string group_digits(const std::string& digits, const NumberFormat& format) {
    if (format.thousands_separator.empty() || format.grouping.empty()) return digits;
    std::string out;
    size_t end = digits.size();
    size_t g = 0;
    int size = 0;
    std::vector<std::string> groups;
    while (end > 0) {
        // Each entry sets the next group's size. When the entries run out, the last size repeats.
        // CHAR_MAX ends grouping, and a zero entry keeps the size before it.
        if (g < format.grouping.size()) {
            char gs = format.grouping[g++];
            if (gs == CHAR_MAX)
                size = 0;  // no further grouping
            else if (gs > 0)
                size = gs;
        }
        // Size 0, or one larger than what is left, takes all remaining digits: "\3" on "1234567"
        // takes "567", "234", then "1".
        size_t take = (size <= 0 || static_cast<size_t>(size) > end) ? end : static_cast<size_t>(size);
        groups.push_back(digits.substr(end - take, take));
        end -= take;
    }
    // Groups were gathered from the right, so they are joined in reverse: "1,234,567".
    for (size_t k = groups.size(); k-- > 0;) {
        out += groups[k];
        if (k) out += format.thousands_separator;
    }
    return out;
}

// Adds one to a string of decimal digits; returns the carry.
bool increment_digits(std::string& digits) {
    // Nines become zeros and carry on, and the first other digit is raised. "99" becomes "00" and
    // returns true.
    for (size_t k = digits.size(); k-- > 0;) {
        if (digits[k] != '9') {
            ++digits[k];
            return false;
        }
        digits[k] = '0';
    }
    return true;
}

// Caps the characters taken from the input, counting the minus sign and the point, so very long
// input yields bounded output.
constexpr size_t kMaxCollected = 128;
constexpr size_t kFractionDigits = 2;

}  // namespace

char* str_copy(char* buffer, size_t size, const char* text) {
    return bounded_copy(buffer, size, text);
}
char16_t* u16_copy(char16_t* buffer, size_t characters, const char16_t* text) {
    return bounded_copy(buffer, characters, text);
}
char* str_append(char* buffer, size_t size, const char* text) {
    return bounded_append(buffer, size, text);
}
char16_t* u16_append(char16_t* buffer, size_t characters, const char16_t* text) {
    return bounded_append(buffer, characters, text);
}

std::string& str_copy_unbounded(std::string& destination, const char* text) {
    destination = text ? text : "";
    return destination;
}

int str_compare(const char* a, const char* b) {
    int r = std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

const char* str_find_nocase(const char* text, const char* pattern) {
    return find_nocase(text, pattern);
}
const char16_t* u16_find_nocase(const char16_t* text, const char16_t* pattern) {
    return find_nocase(text, pattern);
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

char16_t* u16_trim_right(char16_t* text) {
    if (!text) return nullptr;
    size_t n = text_length(text);
    while (n > 0 && is_ascii_space(text[n - 1])) text[--n] = 0;
    return text;
}

std::u16string& u16_trim_right(std::u16string& text) {
    while (!text.empty() && is_ascii_space(text.back())) text.pop_back();
    return text;
}

std::string str_concat(const char* a, const char* b, const char* c, const char* d, const char* e,
                       const char* f) {
    std::string out;
    for (const char* p : {a, b, c, d, e, f})
        if (p) out += p;
    return out;
}

std::u16string u16_concat(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d,
                          const char16_t* e, const char16_t* f) {
    std::u16string out;
    for (const char16_t* p : {a, b, c, d, e, f})
        if (p) out += p;
    return out;
}

NumberFormat user_number_format() {
    NumberFormat format;
    // The empty name takes LC_NUMERIC from the environment. If no locale is made, the fields stay
    // empty and the defaults below apply.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user) {
        format.thousands_separator = nl_langinfo_l(THOUSEP, user);
        format.decimal_point = nl_langinfo_l(RADIXCHAR, user);
        format.grouping = nl_langinfo_l(GROUPING, user);
        freelocale(user);
    }
    // Ensures a point for output and for the check below.
    if (format.decimal_point.empty()) format.decimal_point.assign(1, '.');
    // The C and POSIX locales carry no grouping; show numbers as an English desktop would.
    if (format.thousands_separator.empty() && format.grouping.empty() && format.decimal_point == ".") {
        format.thousands_separator.assign(1, ',');
        format.grouping.assign(1, '\3');
    }
    return format;
}

std::string format_number(const char* text) {
    return format_number(text, user_number_format());
}

std::string format_number(const char* text, const NumberFormat& format) {
    if (!text) return std::string();
    const char* p = text;
    while (*p && *p != '+' && *p != '-' && *p != '.' && !(*p >= '0' && *p <= '9')) ++p;
    bool negative = false;
    if (*p == '+')
        ++p;
    else if (*p == '-')
        negative = true, ++p;

    std::string integer, fraction;
    size_t collected = negative ? 1 : 0;
    // Non-digits inside the integer part are dropped, not taken as its end, so "1,234.5" collects
    // "1234".
    for (; *p && *p != '.' && collected < kMaxCollected; ++p)
        if (*p >= '0' && *p <= '9') integer += *p, ++collected;
    if (*p == '.') {
        ++collected;
        for (++p; *p && collected < kMaxCollected; ++p)
            if (*p >= '0' && *p <= '9') fraction += *p, ++collected;
    }
    // An empty or all-zero integer part becomes "0": ".5" gives "0.50".
    size_t first = integer.find_first_not_of('0');
    integer = first == std::string::npos ? "0" : integer.substr(first);

    std::string decimals;
    if (!fraction.empty()) {
        // Round half away from zero to the shown number of decimals.
        fraction.resize(std::max(fraction.size(), kFractionDigits + 1), '0');
        decimals = fraction.substr(0, kFractionDigits);
        // A third digit of 5 or more carries through the decimals and, on overflow, the integer.
        // For "9.995" the decimals become "00" and the integer "0" with a carry, so a leading '1'
        // gives "10.00".
        if (fraction[kFractionDigits] >= '5' && increment_digits(decimals) && increment_digits(integer))
            integer.insert(integer.begin(), '1');
    }
    std::string out = negative ? "-" : "";
    out += group_digits(integer, format);
    // "5." has an empty fraction and shows as "5"; "5.0" shows "5.00".
    if (!fraction.empty()) out += format.decimal_point + decimals;
    return out;
}

std::string format_int(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return format_number(digits);
}

std::string format_int64(int64_t value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    return format_number(digits);
}
