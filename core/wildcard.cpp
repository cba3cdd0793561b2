/*
 * Matches a UTF-16 text against a pattern in which '*' spans any run and ':' skips to the next
 * white space. Matcher consumes literal runs greedily. At a '*' it recurses from each text
 * position that holds the character after the star, and remembers failed position pairs in
 * failed_. The entry points settle empty and null inputs before building a Matcher.
 */
#include "core/wildcard.h"

#include "core/utf.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace {

bool is_space(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char16_t fold(char16_t c, unsigned flags) {
    // Only ASCII a to z are folded; other letters must match exactly even with WILDCARD_NOCASE.
    if ((flags & WILDCARD_NOCASE) && c >= 'a' && c <= 'z') return static_cast<char16_t>(c - 'a' + 'A');
    return c;
}

class Matcher {
public:
    Matcher(std::u16string_view text, std::u16string_view pattern, unsigned flags)
        : text_(text), pattern_(pattern), flags_(flags) {}

    // The retry after a '*' can be reached from many paths with the same positions; a
    // position pair that failed once fails again, so remembering failures keeps the whole
    // match polynomial instead of exponential in the number of stars.
    bool match(size_t t, size_t p) {
        for (;;) {
            while (t < text_.size() && p < pattern_.size() && equal(text_[t], pattern_[p])) ++t, ++p;
            // ':' skips the text up to, not including, the next white space, and may match
            // nothing; literal matching then resumes.
            if (p < pattern_.size() && pattern_[p] == ':') {
                ++p;
                while (t < text_.size() && !is_space(text_[t])) ++t;
                continue;
            }
            break;
        }
        while (p + 1 < pattern_.size() && pattern_[p] == '*' && pattern_[p + 1] == '*') ++p;
        if (p == pattern_.size()) {
            // With WILDCARD_IGNORE_TRAILING, pattern "abc" matches the text "abc \t"; without it,
            // the text must end here as well.
            if (flags_ & WILDCARD_IGNORE_TRAILING)
                while (t < text_.size() && is_space(text_[t])) ++t;
            return t == text_.size();
        }
        if (pattern_[p] != '*') return false;
        // A trailing star accepts whatever text is left, including none.
        if (p + 1 == pattern_.size()) return true;
        const size_t next = p + 1;
        // A star followed by more pattern resumes only where the text holds that next character;
        // starting at k = t lets the star match nothing.
        for (size_t k = t; k < text_.size(); ++k) {
            if (!equal(text_[k], pattern_[next])) continue;
            uint64_t key = (static_cast<uint64_t>(k) << 32) | next;
            if (failed_.count(key)) continue;
            if (match(k, next)) return true;
            failed_.insert(key);
        }
        return false;
    }

private:
    bool equal(char16_t a, char16_t b) const { return fold(a, flags_) == fold(b, flags_); }

    std::u16string_view text_;
    std::u16string_view pattern_;
    unsigned flags_;
    std::unordered_set<uint64_t> failed_;
};

bool only_stars(std::u16string_view pattern) {
    return pattern.find_first_not_of(u'*') == std::u16string_view::npos;
}

}  // namespace

bool wildcard_match(const char16_t* text, const char16_t* pattern, unsigned flags) {
    std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
    // Empty text matches only a null, empty or all-star pattern; a non-empty text never matches a
    // null or empty one.
    if (t.empty()) return !pattern || only_stars(pattern);
    if (!pattern || !*pattern) return false;
    return Matcher(t, pattern, flags).match(0, 0);
}

bool wildcard_match(const std::u16string& text, const std::u16string& pattern, unsigned flags) {
    if (text.empty()) return only_stars(pattern);
    if (pattern.empty()) return false;
    return Matcher(text, pattern, flags).match(0, 0);
}

bool wildcard_match_utf8(const std::string& text, const std::string& pattern, unsigned flags) {
    // Invalid UTF-8 in either string becomes U+FFFD and is then compared like any other character.
    return wildcard_match(utf8_to_utf16(text), utf8_to_utf16(pattern), flags);
}
