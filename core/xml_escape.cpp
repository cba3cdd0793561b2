// The five predefined entities of XML 1.0; nothing else is coded or decoded.
#include "core/xml_document.h"

#include "core/strbuf.h"
#include "core/trace.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* entity_of(unsigned char byte) {
    switch (byte) {
        case '"':
            return "&quot;";
        case '\'':
            return "&apos;";
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return nullptr;
    }
}

struct Entity {
    const char* code;
    size_t length;
    char byte;
};

constexpr Entity ENTITIES[] = {
    {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''},
};

}  // namespace

// Run by run between the bytes that need an entity: most texts hold none and go in whole.
void xml::append_escaped(StrBuf& out, const char* text) {
    if (!text) return;
    for (;;) {
        const size_t run = std::strcspn(text, "\"'&<>");
        if (run) out.append(text, run);
        if (!text[run]) return;
        (void)out.append(entity_of(static_cast<unsigned char>(text[run])));
        text += run + 1;
    }
}

namespace {

// Decodes the entities of text into out, which may be text itself or lie before it: the
// decoded text is never longer, so each run of plain bytes moves down or stays.
char* decode_entities(char* out, const char* text, size_t length) {
    const char* const end = text + length;
    char* at = out;
    for (const char* p = text; p < end;) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        const size_t plain = static_cast<size_t>((amp ? amp : end) - p);
        if (at != p) std::memmove(at, p, plain);
        at += plain;
        p += plain;
        if (!amp) break;
        const Entity* match = nullptr;
        for (const Entity& e : ENTITIES)
            if (static_cast<size_t>(end - p) >= e.length && std::memcmp(p, e.code, e.length) == 0) match = &e;
        if (match) {
            *at++ = match->byte;
            p += match->length;
        } else {
            *at++ = *p++;
        }
    }
    *at = 0;
    return out;
}

}  // namespace

char* xml::unescape_in_place(char* out, const char* text, size_t length) {
    return decode_entities(out, text, length);
}

char* xml::unescape(const char* text, size_t length) {
    auto* out = static_cast<char*>(pool_.alloc(nullptr, text_piece_size(length)));
    if (!out) return nullptr;
    return decode_entities(out, text, length);
}
