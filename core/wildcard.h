// File-name and filter matching: '*' matches any run, ':' the rest of the current word;
// there is no single-character wildcard ('?' is ordinary).
#pragma once

#include <string>

enum WildcardFlags : unsigned {
    WILDCARD_NOCASE = 2,           // ASCII letters compared without case
    WILDCARD_IGNORE_TRAILING = 4,  // trailing white space of the text ignored at the pattern's end
};

// A null pattern is distinct from an empty one only for non-empty texts (neither matches).
bool wildcard_match(const char16_t* text, const char16_t* pattern, unsigned flags);
bool wildcard_match(const std::u16string& text, const std::u16string& pattern, unsigned flags);
// UTF-8 convenience: both are converted to UTF-16 first.
bool wildcard_match_utf8(const std::string& text, const std::string& pattern, unsigned flags);
