// The reader. It is deliberately lenient (closing tag names are not compared, text between
// child elements is dropped), but it reads crafted input safely: names are bounded and the
// nesting is followed with an explicit stack of at most MAX_DEPTH open elements.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "core/trace.h"

#include <cstring>
#include <vector>

namespace {

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bytes that end an element name: white space, '/' and '>'.
constexpr struct NameStops {
    bool stop[256] = {};
    constexpr NameStops() {
        for (int c = 0; c < 256; ++c) stop[c] = c == ' ' || (c >= '\t' && c <= '\r') || c == '/' || c == '>';
    }
    constexpr bool operator[](unsigned char c) const { return stop[c]; }
} NAME_STOP;

}  // namespace

struct xml::parser {
    xml& doc;
    const char* pos;
    const char* end;
    // The same text, writable and the document's own, when it is read in place; else null.
    char* in_place = nullptr;
    int error = ERR_SYNTAX;

    bool at_end() const { return pos >= end; }

    // A node's text from [start, stop). Read in place, it stays there and ends on stop when
    // that is a byte the reader does not read again (the '<' of a closing tag, a closing
    // quote); else (`stop_is_read`: the '<' of the next tag) it moves one byte back, over
    // the '>' before it, and ends before stop.
    char* text_up_to(const char* start, const char* stop, bool stop_is_read = false) {
        const auto length = static_cast<size_t>(stop - start);
        if (!in_place) return doc.unescape(start, length);
        ++texts_in_place;
        char* here = in_place + (start - origin);
        return unescape_in_place(stop_is_read ? here - 1 : here, here, length);
    }
    const char* origin = nullptr;  // where in_place's text begins
    size_t texts_in_place = 0;

    std::nullptr_t syntax_error() {
        error = ERR_SYNTAX;
        return nullptr;
    }

    std::nullptr_t memory_error() {
        error = ERR_MEMORY;
        return nullptr;
    }

    bool refuse(int code) {
        error = code;
        return false;
    }

    void skip_space() {
        while (pos < end && is_space(*pos)) ++pos;
    }

    const char* find(char c) const {
        return static_cast<const char*>(std::memchr(pos, c, static_cast<size_t>(end - pos)));
    }

    // Moves to the next '<'; false at the end of the text.
    bool skip_to_tag() {
        const char* lt = find('<');
        if (!lt) return false;
        pos = lt;
        return true;
    }

    void skip_closing_tag() {
        const char* gt = find('>');
        pos = gt ? gt + 1 : end;
    }

    bool starts_closing_tag() const { return end - pos >= 2 && pos[1] == '/'; }

    // Names met lately, by a hash of their bytes: a large document repeats a handful of
    // names many thousands of times, and a hit spares the pool's table its hashing and
    // comparing. The pointers are the pool's own, which outlive the parse.
    struct seen_name {
        const char* text = nullptr;
        size_t length = 0;
    };
    static constexpr size_t SEEN_NAMES = 32;
    seen_name seen[SEEN_NAMES] = {};

    const char* intern_name(const char* start, size_t length) {
        if (length == 0 || length >= MemBuf::INTERN_WHOLE) return doc.pool_.intern(start, length);
        seen_name& slot = seen[(length * 31 + static_cast<unsigned char>(start[0]) * 7 +
                                static_cast<unsigned char>(start[length - 1])) %
                               SEEN_NAMES];
        if (slot.text && slot.length == length && std::memcmp(slot.text, start, length) == 0)
            return slot.text;
        const char* interned = doc.pool_.intern(start, length);
        if (interned) slot = {interned, length};
        return interned;
    }

    // Interns a qualified name whose last ':' (null without one) and the start of the prefix
    // before it are known: what follows the last ':' is the name.
    node* named_node(uint8_t kind, const char* start, size_t length, const char* last_colon,
                     const char* prefix_start) {
        const char* name = nullptr;
        const char* prefix = nullptr;
        if (last_colon) {
            prefix = intern_name(prefix_start, static_cast<size_t>(last_colon - prefix_start));
            name = intern_name(last_colon + 1, static_cast<size_t>(start + length - last_colon - 1));
            if (!prefix) return memory_error();
        } else {
            name = intern_name(start, length);
        }
        if (!name) return memory_error();
        node* n = doc.new_node(kind, name, prefix);
        return n ? n : memory_error();
    }

    // Interns a qualified name: every ':' ends a prefix, what follows the last is the name.
    node* named_node(uint8_t kind, const char* start, size_t length) {
        const char* last_colon = nullptr;
        const char* prefix_start = start;
        for (const char* p = start; p < start + length; ++p) {
            if (*p != ':') continue;
            if (last_colon) prefix_start = last_colon + 1;
            last_colon = p;
        }
        return named_node(kind, start, length, last_colon, prefix_start);
    }

    // The element name runs to white space, '/', '>' or the end. (Letting a tab or a line
    // break run on into the name would misread every document that puts its attributes on
    // lines of their own.) An empty name, or one of MAX_NAME + 1 bytes or more, is refused.
    node* parse_name(bool top) {
        const char* start = pos;
        // The colons are noted on the way, so the name is read once.
        const char* last_colon = nullptr;
        const char* prefix_start = start;
        const char* limit = static_cast<size_t>(end - start) > MAX_NAME + 1 ? start + MAX_NAME + 1 : end;
        for (; pos < limit; ++pos) {
            const auto c = static_cast<unsigned char>(*pos);
            if (NAME_STOP[c]) break;
            if (c == ':') {
                if (last_colon) prefix_start = last_colon + 1;
                last_colon = pos;
            }
        }
        // An empty name would be written as '</>' or '</>text', which reads as an end tag.
        if (pos == start || static_cast<size_t>(pos - start) > MAX_NAME) return syntax_error();
        node* n = named_node(KIND_ELEMENT, start, static_cast<size_t>(pos - start), last_colon, prefix_start);
        if (!n) return nullptr;
        if (!*n->name) return syntax_error();  // 'p:' has no local name
        // Only the last prefix is kept, so the written name may start differently: it must
        // not open a comment, and the top element must still be found by its first letter.
        const char* written = n->prefix && *n->prefix ? n->prefix : n->name;
        if (std::strncmp(written, "!--", 3) == 0 || (top && !is_ascii_letter(*written)))
            return syntax_error();
        return n;
    }

    // name="value" or name='value' pairs up to '/' or '>'; no blanks around '='.
    bool parse_attributes(node* element) {
        node* tail = nullptr;
        while (pos < end && *pos != '/' && *pos != '>') {
            size_t window = static_cast<size_t>(end - pos);
            if (window > MAX_NAME + 1) window = MAX_NAME + 1;
            const char* equals = static_cast<const char*>(std::memchr(pos, '=', window));
            if (!equals) return refuse(ERR_SYNTAX);
            // Blanks around '=' are errors; '<', '>' and '/' would end the tag when written.
            for (const char* p = pos; p < equals; ++p)
                if (is_space(*p) || *p == '<' || *p == '>' || *p == '/') return refuse(ERR_SYNTAX);
            node* attribute = named_node(KIND_ATTRIBUTE, pos, static_cast<size_t>(equals - pos));
            if (!attribute) return false;
            pos = equals + 1;
            if (at_end() || (*pos != '"' && *pos != '\'')) return refuse(ERR_SYNTAX);
            char quote = *pos++;
            const char* close = find(quote);
            if (!close) return refuse(ERR_SYNTAX);
            attribute->text = text_up_to(pos, close);
            if (!attribute->text) return refuse(ERR_MEMORY);
            pos = close + 1;
            skip_space();
            if (tail)
                tail->next = attribute;
            else
                element->first_child = attribute;
            tail = attribute;
        }
        return true;
    }

    // One element at '<' up to where its children begin (`open` is then set) or past its
    // end. Comments give a nameless node.
    node* parse_element(bool& open, bool top = false) {
        open = false;
        if (at_end() || *pos != '<') return syntax_error();
        if (end - pos >= 4 && std::memcmp(pos, "<!--", 4) == 0) {
            node* comment = doc.new_node(KIND_ELEMENT, nullptr, nullptr);
            if (!comment) return memory_error();
            const char* close = nullptr;
            for (const char* p = pos + 4; p + 3 <= end && !close; ++p)
                if (std::memcmp(p, "-->", 3) == 0) close = p;
            if (!close) return syntax_error();
            pos = close + 3;
            return comment;
        }
        ++pos;
        node* n = parse_name(top);
        if (!n) return nullptr;
        skip_space();
        if (pos < end && *pos != '>' && *pos != '/' && !parse_attributes(n)) return nullptr;
        if (at_end()) return syntax_error();
        if (*pos == '/') return finish_empty_tag(n);
        if (*pos != '>') return syntax_error();
        ++pos;
        if (at_end()) return syntax_error();
        const char* lt = find('<');
        if (!lt) return syntax_error();
        if (end - lt >= 2 && lt[1] == '/') {
            if (lt > pos) {
                n->text = text_up_to(pos, lt);
                if (!n->text) return memory_error();
                n->kind |= KIND_TEXT;
            }
            pos = lt;
            skip_closing_tag();
            return n;
        }
        pos = lt;  // text before the first child is dropped
        open = true;
        return n;
    }

    // '<name/>' makes a text element whose text is what follows, up to the next '<'.
    node* finish_empty_tag(node* n) {
        ++pos;
        skip_space();
        if (at_end() || *pos != '>') return syntax_error();
        ++pos;
        n->kind |= KIND_TEXT;
        const char* lt = find('<');
        const char* stop = lt ? lt : end;
        if (stop > pos) {
            // The '<' that ends it opens the next tag: it must stay.
            n->text = text_up_to(pos, stop, true);
            if (!n->text) return memory_error();
        }
        pos = stop;
        return n;
    }

    // Reads the children of `top` and of every element opened below it, until top's
    // closing tag. Text between child elements is dropped.
    bool parse_children(node* top) {
        struct Open {
            node* element;
            node* tail;  // last node of its list, so appending stays constant time
        };
        auto last_of = [](node* element) {
            node* last = element->first_child;
            while (last && last->next) last = last->next;
            return last;
        };
        // On the call's own stack (8 KB): the many small fragments a document takes one by
        // one would otherwise each cost a heap allocation.
        Open stack[MAX_DEPTH];
        size_t depth = 0;
        stack[depth++] = {top, last_of(top)};
        while (depth > 0) {
            if (starts_closing_tag()) {
                skip_closing_tag();
                --depth;
                if (depth > 0 && !skip_to_tag()) return refuse(ERR_SYNTAX);
                continue;
            }
            if (depth >= MAX_DEPTH) return refuse(ERR_SYNTAX);
            bool open;
            node* child = parse_element(open);
            if (!child) return false;
            Open& parent = stack[depth - 1];
            if (parent.tail)
                parent.tail->next = child;
            else
                parent.element->first_child = child;
            parent.tail = child;
            if (open) {
                stack[depth++] = {child, last_of(child)};
                continue;
            }
            if (!skip_to_tag()) return refuse(ERR_SYNTAX);
        }
        return true;
    }

    // The document from begin, with the error line when it does not read.
    node* read(const char* begin, const char** stop) {
        node* top = parse_document();
        if (!top) {
            set_last_error(error);
            trace_error("xml::parse", "cannot read the document (byte %zu of %zu)",
                        static_cast<size_t>(pos - begin), static_cast<size_t>(end - begin));
            return nullptr;
        }
        if (stop) *stop = pos;
        return top;
    }

    node* parse_document() {
        // Whatever precedes the first '<' followed by a letter (declaration, comments,
        // blanks) is skipped; without one the parse starts at the end and fails.
        const char* start = end;
        for (const char* p = pos; p + 1 < end; ++p) {
            if (*p == '<' && is_ascii_letter(p[1])) {
                start = p;
                break;
            }
        }
        pos = start;
        bool open;
        node* top = parse_element(open, true);
        if (!top) return nullptr;
        if (open && !parse_children(top)) return nullptr;
        return top;
    }
};

xml::node* xml::parse_element(const char* begin, const char* end, const char** stop) {
    parser reader{*this, begin, end};
    return reader.read(begin, stop);
}

xml::node* xml::parse_element_in_place(char* begin, char* end) {
    parser reader{*this, begin, end};
    reader.in_place = begin;
    reader.origin = begin;
    node* top = reader.read(begin, nullptr);
    // The block lives as long as a text of it does.
    if (top && reader.texts_in_place == 0) pool_.release_raw_block(begin);
    if (top) pool_.hold_raw_pieces(begin, reader.texts_in_place);
    return top;
}

int xml::parse(unsigned short* out_cursor, const char* text, size_t* out_end) {
    if (!text) return fail(ERR_BAD_PARAMETER);
    clear();
    const char* stop = nullptr;
    node* top = parse_element(text, text + std::strlen(text), &stop);
    if (!top) return 1;
    cursors_[0].base = top;
    cursors_[0].depth = 0;
    if (out_cursor) *out_cursor = 0;
    if (out_end) *out_end = static_cast<size_t>(stop - text);
    return 0;
}

int xml::add_fragment(unsigned short cursor, const char* path, const char* text) {
    if (!text || bad_cursor(cursor) || !path || !*path) return fail(ERR_BAD_PARAMETER);
    char prepared_buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, prepared_buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* target = resolve_or_create(cursor, prepared, false);
    if (!target) return 1;
    if (is_attribute(target) || is_text_element(target)) return fail(ERR_BAD_DATA);
    const size_t length = std::strlen(text);
    // A large fragment (a whole catalog read into a document) grows the pool in large
    // blocks, as a loaded file does, not in thousands of the document's small ones; after
    // it, the document's blocks are of their usual size again.
    const size_t growth = pool_.growth_size();
    (void)pool_.set_growth(length / 4);
    node* fragment = parse_element(text, text + length, nullptr);
    pool_.restore_growth(growth);
    if (!fragment) return 1;
    append_child(target, fragment);
    return 0;
}

int xml::add_fragment_in_place(unsigned short cursor, const char* path, char* text, size_t length) {
    if (!text || bad_cursor(cursor) || !path || !*path || text[length] != 0 || !pool_.in_raw_block(text))
        return fail(ERR_BAD_PARAMETER);
    char prepared_buffer[MAX_PATH + 1];
    const char* prepared = prepare_path(cursor, path, prepared_buffer);
    if (!prepared) return fail(ERR_BAD_PARAMETER);
    node* target = resolve_or_create(cursor, prepared, false);
    if (!target) return 1;
    if (is_attribute(target) || is_text_element(target)) return fail(ERR_BAD_DATA);
    // Only the nodes come from the pool now, about as many bytes as the text: a large
    // document's go into a few large blocks (huge pages, MemBuf), and later ones are of the
    // document's usual size again.
    const size_t growth = pool_.growth_size();
    (void)pool_.set_growth(length / 2);
    node* fragment = parse_element_in_place(text, text + length);
    pool_.restore_growth(growth);
    if (!fragment) return 1;
    append_child(target, fragment);
    return 0;
}
