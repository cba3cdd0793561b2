// Names as they are shown: a member, pack or folder name from outside may hold characters
// that reorder or hide what follows (bidirectional controls, zero-width and other format
// characters, control characters), so that "evil<U+202E>txt.sh" reads as "evilhs.txt".
// Shown names carry such characters visibly escaped; stored names are never changed.
#pragma once

#include <string>
#include <string_view>

// The UTF-8 text with every control, bidirectional, invisible or format character written as
// "<U+XXXX>" (at least four hexadecimal digits) and every byte that is not UTF-8 as "<0xXX>".
std::string visible_text(std::string_view utf8);

// Whether the code point is one that visible_text escapes.
bool is_hidden_code_point(char32_t cp);
