// UTF-8 <-> UTF-16 conversion. Texts below the interface are UTF-8; UTF-16 is what the
// interface works in.
#pragma once

#include <string>
#include <string_view>

// Invalid UTF-8 (stray or cut sequences, overlong forms, surrogates, values above
// U+10FFFF) becomes U+FFFD, one per offending byte.
std::u16string utf8_to_wide(std::string_view text);
std::u16string utf8_to_wide(const char* text);  // null gives the empty text

// Unpaired surrogates become U+FFFD.
std::string wide_to_utf8(std::u16string_view text);
std::string wide_to_utf8(const char16_t* text);  // null gives the empty text
