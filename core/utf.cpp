/*
 * Converts between UTF-8 and UTF-16 and cuts UTF-8 texts without splitting characters. decode_one
 * is the shared UTF-8 reader: utf8_to_utf16 and utf16_length both advance with it, so they agree
 * on how many units an invalid run becomes. append_utf8 is fed code points that utf16_to_utf8 has
 * already paired or replaced. The cutting functions work on raw bytes, telling lead bytes from
 * continuation bytes by their top two bits.
 */
#include "core/utf.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i]; advances i past what was consumed. An invalid lead
// byte consumes one byte; a valid lead with a bad continuation consumes the bytes up to it.
char32_t decode_one(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t extra;
    char32_t cp;
    char32_t min_value;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and 0xF5
    // up because they would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1F, min_value = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0F, min_value = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07, min_value = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t k = i + 1;
    for (size_t n = 0; n < extra; ++n, ++k) {
        // A cut or interrupted sequence stops at the offending byte without consuming it, so that
        // byte is read afresh on the next call: E2 82 41 gives U+FFFD, then "A".
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
            i = k;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    i = k;
    // These checks run after the whole sequence is consumed, so an overlong E0 80 80 or the
    // encoded surrogate ED A0 80 becomes a single U+FFFD for its three bytes.
    if (cp < min_value || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The bytes a character takes by its lead byte (1 for a byte that leads nothing).
size_t sequence_length(unsigned char lead) {
    // Only tells how far a lead byte reaches, without validating it: 0xF8 and up still count as 4.
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // One UTF-16 unit per input byte is an upper bound: an n-byte sequence gives at most n units,
    // and a four-byte one gives two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = decode_one(text, i);
        // Supplementary code points become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(const char* text) {
    return text ? utf8_to_utf16(std::string_view(text)) : std::u16string();
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate joins the next unit only when that unit is a low surrogate; D83D DE00
        // becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::string utf16_to_utf8(const char16_t* text) {
    return text ? utf16_to_utf8(std::u16string_view(text)) : std::string();
}

size_t utf16_length(std::string_view text) {
    size_t units = 0;
    // Counts the units utf8_to_utf16 would produce without building the string, including one unit
    // for each U+FFFD.
    for (size_t i = 0; i < text.size();) units += decode_one(text, i) >= 0x10000 ? 2 : 1;
    return units;
}

std::string utf8_cut(std::string text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // text[max_bytes] is the first byte left out; when it continues a character, that
    // character's lead byte is at most three bytes back.
    size_t lead = max_bytes;
    while (lead > 0 && max_bytes - lead < 3 && is_continuation(text[lead])) --lead;
    const unsigned char first = static_cast<unsigned char>(text[lead]);
    // A character is dropped only when its lead byte lies before the cut and its sequence reaches
    // past it: for "aé" (61 C3 A9) with max_bytes 2, lead steps back to 1, and 1 + 2 > 2, so the
    // cut moves to 1 and gives "a".
    if (lead < max_bytes && !is_continuation(text[lead]) && lead + sequence_length(first) > max_bytes)
        max_bytes = lead;
    text.resize(max_bytes);
    return text;
}

std::string utf8_cut_characters(std::string text, size_t characters) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        // Each non-continuation byte starts a character, and the cut falls at the lead byte of
        // character number characters + 1: with 2 on "héllo" it resizes to 3 bytes and gives "hé".
        if (count++ == characters) {
            text.resize(i);
            break;
        }
    }
    return text;
}
