#include "core/visible_text.h"

#include <cstdio>

namespace {

struct Range {
    char32_t first, last;
};

// Characters that show nothing, or change how the text around them is shown.
constexpr Range kHidden[] = {
    {0x0000, 0x001F},    // C0 controls (line breaks and tabs included)
    {0x007F, 0x009F},    // DEL and C1 controls
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, (non-)joiner, left-to-right and right-to-left marks
    {0x2028, 0x202E},    // line and paragraph separators, embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, isolates, deprecated formats
    {0x3164, 0x3164},    // Hangul filler
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x1D173, 0x1D17A},  // musical formatting
    {0xE0000, 0xE007F},  // tags
};

void append_escape(std::string& out, const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

// The length of the well-formed UTF-8 sequence at text[at] and its code point; 0 when the
// bytes there are not one (stray, overlong, surrogate, above U+10FFFF or cut).
size_t decode_one(std::string_view text, size_t at, char32_t& cp) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t length = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool is_hidden_code_point(char32_t cp) {
    for (const Range& r : kHidden)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

std::string visible_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        const size_t length = decode_one(utf8, at, cp);
        if (length == 0) {
            append_escape(out, "<0x%02X>", static_cast<unsigned char>(utf8[at]));
            ++at;
            continue;
        }
        if (is_hidden_code_point(cp))
            append_escape(out, "<U+%04X>", static_cast<unsigned>(cp));
        else
            out.append(utf8, at, length);
        at += length;
    }
    return out;
}
