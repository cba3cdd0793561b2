// xml: the one document type of the system. A document is a tree of nodes kept in its own
// MemBuf pool; nodes are addressed by slash-separated paths that start at a cursor's base
// element. Operations answer 0 for success or 1 for failure with the last-error code set.
//
// Nodes live in byte-granular pool pieces, so the record is packed: read and write its
// fields through the members (never through pointers to them).
#pragma once

#include "core/membuf.h"

#include <cstddef>
#include <cstdint>
#include <string>

class StrBuf;

class xml {
public:
    // Node kinds are bit flags.
    static constexpr uint8_t KIND_ELEMENT = 0;
    static constexpr uint8_t KIND_ATTRIBUTE = 2;
    static constexpr uint8_t KIND_TEXT = 4;  // an element whose content is a text

    struct [[gnu::packed]] node {
        uint8_t kind;
        const char* name;    // interned local name; null only for a comment
        const char* prefix;  // interned namespace prefix, or null
        node* next;          // next sibling in the parent's list
        node* first_child;   // attributes first, then child elements
        char* text;          // text of a text element or value of an attribute, or null
    };

    static bool is_attribute(const node* n) { return n->kind & KIND_ATTRIBUTE; }
    static bool is_text_element(const node* n) { return n->kind & KIND_TEXT; }
    static bool is_comment(const node* n) { return n->name == nullptr; }

    static constexpr unsigned CURSOR_COUNT = 40;
    static constexpr unsigned CHAIN_LENGTH = 16;
    static constexpr size_t MAX_PATH = 384;     // a copied path is cut here
    static constexpr size_t MAX_NAME = 2047;    // longest element or attribute name
    static constexpr unsigned MAX_DEPTH = 512;  // deepest nesting the reader accepts
    static constexpr unsigned short NO_CURSOR = 0xFFFF;

    struct chain_entry {
        node* element;
        uint16_t ordinal;  // position among the same-named siblings
    };

    // A cursor slot: the base element, and the chain of elements it was last moved to
    // (entry 0 is the base). The chain lets later paths skip the search from the root.
    struct cursor {
        node* base;
        uint8_t depth;
        chain_entry chain[CHAIN_LENGTH];
    };

    explicit xml(unsigned reserve = 0);
    xml(const char* name, unsigned reserve);
    ~xml();
    xml(const xml&) = delete;
    xml& operator=(const xml&) = delete;

    // Lifecycle. Every clear, create, parse and load resets the pool and frees all cursors.
    int create(unsigned short* out_cursor, const char* root_name, const char* prefix = nullptr,
               const char* uri = nullptr);
    int parse(unsigned short* out_cursor, const char* text, size_t* out_end = nullptr);
    int load(unsigned short* out_cursor, const char* file_path);
    void clear();

    // Text forms: mode 1 is the pretty form with the declaration line, any other mode the
    // compact form.
    int save(unsigned short cursor, const char* file_path, int mode);
    int to_string(unsigned short cursor, const char* path, std::string& out, int mode);
    int to_buffer(unsigned short cursor, const char* path, char* buffer, size_t size, int mode);
    int add_fragment(unsigned short cursor, const char* path, const char* text);

    int get_text(unsigned short cursor, const char* path, char* buffer, int size);
    int set_text(unsigned short cursor, const char* path, const char* text);

    // --- Building blocks for the cursor, value and structure operations ---

    // The path ready for lookup (filters applied into buffer of MAX_PATH + 1 bytes); null
    // for a null or empty path or when a filter fails.
    const char* prepare_path(unsigned short cursor, const char* path, char* buffer);
    // Applies the square-bracket filters of a path, moving the cursor; null when one fails.
    const char* apply_filters(unsigned short cursor, const char* path, char* buffer);
    // The node at a path through the cursor's cached chain; null when absent.
    node* resolve(unsigned short cursor, const char* path);
    // As resolve, creating missing elements (null with 10104, or 10201 without memory).
    node* resolve_or_create(unsigned short cursor, const char* path, bool allow_under_text);
    // True unless name is exactly the `length` bytes of segment.
    static bool segment_differs(const char* segment, size_t length, const char* name);

    // Entity coding. escape's result lives in the document's escape buffer until the next
    // escape; unescape returns a pool piece of length + 1 bytes.
    const char* escape(const char* text);
    char* unescape(const char* text, size_t length);

    void write_element(StrBuf& builder, const node* n, unsigned indent, int mode);
    // Returns a node's text, its descendants and the node itself to the pool.
    void free_subtree(node* n);

    // A zeroed node of the given kind and names (null with 10201 without memory).
    node* new_node(uint8_t kind, const char* name, const char* prefix);
    static void append_child(node* parent, node* child);
    // Replaces a node's text with a pool copy (null stores the empty text).
    void replace_text(node* n, const char* text);
    // First node of the child list named by the segment (comments never match).
    static node* find_child(const node* parent, const char* segment, size_t length);

    node* root() const { return cursors_[0].base; }
    cursor& cursor_slot(unsigned short n) { return cursors_[n]; }
    MemBuf& pool() { return pool_; }
    static bool bad_cursor(unsigned short n) { return n >= CURSOR_COUNT; }

private:
    struct parser;
    friend struct parser;

    void clear_cursors();
    void free_text(node* n);
    // The reader: parses the first element of [begin, end) into this document's pool without
    // clearing it. Null with 10106 on a syntax error; *stop receives the position after it.
    node* parse_element(const char* begin, const char* end, const char** stop);
    void serialize(StrBuf& builder, const node* n, int mode);
    int serialize_at(unsigned short cursor, const char* path, StrBuf& builder, int mode);

    MemBuf pool_;
    unsigned reserve_ = 0;
    uint16_t last_cursor_ = 0;
    cursor cursors_[CURSOR_COUNT] = {};
    char* escape_buffer_ = nullptr;
    size_t escape_size_ = 0;
};
