// UTF-8 <-> UTF-16 conversion. Texts below the interface are UTF-8; UTF-16 is what the
// interface and the UTF-16 orderings of listings need.
#pragma once

#include <string>
#include <string_view>

// UTF-16 form of a UTF-8 text. Invalid sequences (stray bytes, overlong forms, surrogates,
// values above U+10FFFF, cut sequences) become U+FFFD, one per offending byte run.
std::u16string utf8_to_utf16(std::string_view text);
std::u16string utf8_to_utf16(const char* text);  // null gives the empty text

// UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::string utf16_to_utf8(const char16_t* text);  // null gives the empty text

// Number of UTF-16 code units the UTF-8 text converts to (path limits count these).
size_t utf16_length(std::string_view text);

// The text cut to at most max_bytes bytes (stored fields are bounded in bytes), never inside
// a UTF-8 character: one that does not fit whole is left out. Stray bytes are cut as bytes.
std::string utf8_cut(std::string text, size_t max_bytes);
// The text cut to at most `characters` UTF-8 characters, never inside one, for bounds that
// count letters rather than stored bytes.
std::string utf8_cut_characters(std::string text, size_t characters);
