// Small text operations: bounded copies that always terminate, byte-wise comparison,
// ASCII case-insensitive search, trimming, concatenation and locale number formatting.
// Narrow texts are UTF-8 bytes; wide texts are UTF-16 code units (char16_t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Copies at most size - 1 units and zero-fills the rest of the buffer; null copies "".
// A zero size writes nothing. Return the buffer.
char* str_copy(char* buffer, size_t size, const char* text);
char16_t* u16_copy(char16_t* buffer, size_t characters, const char16_t* text);

// Appends after the buffer's present text, the whole cut at size - 1 units.
char* str_append(char* buffer, size_t size, const char* text);
char16_t* u16_append(char16_t* buffer, size_t characters, const char16_t* text);

// Plain copy into an owning string (never overflows); null copies "". Returns destination.
std::string& str_copy_unbounded(std::string& destination, const char* text);

// Byte-wise comparison as unsigned bytes: -1, 0 or 1. Null sorts as "".
int str_compare(const char* a, const char* b);

// First position where pattern occurs, ASCII letters compared without case; null when
// either is null, the pattern is empty, or it does not occur.
const char* str_find_nocase(const char* text, const char* pattern);
const char16_t* u16_find_nocase(const char16_t* text, const char16_t* pattern);

// True for a text of ASCII digits "0"-"9" only; an empty text has none, so it is false.
bool all_digits(std::string_view text);

// Removes trailing ASCII white space in place; returns the text (null for null).
char16_t* u16_trim_right(char16_t* text);
std::u16string& u16_trim_right(std::u16string& text);

// One new text of the concatenation; null arguments are skipped.
std::string str_concat(const char* a, const char* b = nullptr, const char* c = nullptr,
                       const char* d = nullptr, const char* e = nullptr, const char* f = nullptr);
std::u16string u16_concat(const char16_t* a, const char16_t* b = nullptr, const char16_t* c = nullptr,
                          const char16_t* d = nullptr, const char16_t* e = nullptr,
                          const char16_t* f = nullptr);

// A decimal number text in the user's number format (grouping and decimal separator of
// the LC_NUMERIC locale). Integers get no decimals; fractions are rounded to two.
std::string format_number(const char* text);
// The same with an explicit format (grouping as in localeconv: sizes from the right,
// the last one repeating).
struct NumberFormat {
    std::string thousands_separator;
    std::string decimal_point;
    std::string grouping;
};
std::string format_number(const char* text, const NumberFormat& format);
// The user's format; a locale that defines no grouping (C, POSIX) gives "1,234.56".
NumberFormat user_number_format();
std::string format_int(int value);
std::string format_int64(int64_t value);
