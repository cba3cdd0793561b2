// xml: the one document type of the system. A document is a tree of nodes kept in its own
// MemBuf pool; nodes are addressed by slash-separated paths that start at a cursor's base
// element. Operations answer 0 for success or 1 for failure with the last-error code set.
//
// Nodes live in byte-granular pool pieces, so the record is packed: read and write its
// fields through the members (never through pointers to them).
#pragma once

#include "core/membuf.h"
#include "core/time_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class StrBuf;
struct xml_nodes;
struct xml_test_access;

namespace xml_steps {
struct SplitPath;
}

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
    // First node of the child list named by the segment (comments never match).
    static node* find_child(const node* parent, const char* segment, size_t length);

    static constexpr unsigned CURSOR_COUNT = 40;
    static constexpr unsigned CHAIN_LENGTH = 16;
    static constexpr size_t MAX_PATH = 384;     // a copied path is cut here
    static constexpr size_t MAX_NAME = 2047;    // longest element or attribute name
    static constexpr unsigned MAX_DEPTH = 512;  // deepest nesting the reader accepts
    static constexpr unsigned short NO_CURSOR = 0xFFFF;
    // Namespace of a prefixed element made without a URI; the element's name is appended.
    static constexpr const char* SCHEMA_NAMESPACE_BASE = "urn:cofferette:schema:";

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
    [[nodiscard]] int create(unsigned short* out_cursor, const char* root_name, const char* prefix = nullptr,
                             const char* uri = nullptr);
    [[nodiscard]] int parse(unsigned short* out_cursor, const char* text, size_t* out_end = nullptr);
    [[nodiscard]] int load(unsigned short* out_cursor, const char* file_path);
    void clear();

    // Text forms: TEXT_PRETTY is the pretty form with the declaration line, any other mode
    // the compact form.
    static constexpr int TEXT_COMPACT = 0;
    static constexpr int TEXT_PRETTY = 1;
    [[nodiscard]] int save(unsigned short cursor, const char* file_path, int mode);
    [[nodiscard]] int to_string(unsigned short cursor, const char* path, std::string& out, int mode);
    [[nodiscard]] int to_buffer(unsigned short cursor, const char* path, char* buffer, size_t size, int mode);
    // The text form appended to a string builder, for a caller that copies it once to where
    // it goes (to_string copies it a second time into one string).
    [[nodiscard]] int to_strbuf(unsigned short cursor, const char* path, StrBuf& out, int mode);
    [[nodiscard]] int add_fragment(unsigned short cursor, const char* path, const char* text);
    // As add_fragment, for a text of `length` bytes with a NUL after them that lies in a raw
    // block of this document's pool (raw_block): it is read where it lies, the texts
    // are unescaped in place and stay there, so a large document is never copied. The block
    // is spent on it either way (on failure the caller may release it).
    [[nodiscard]] int add_fragment_in_place(unsigned short cursor, const char* path, char* text,
                                            size_t length);
    // A raw block of the pool for add_fragment_in_place (MemBuf::raw_block), and its release
    // when it was not used.
    char* raw_block(size_t n) { return pool_.raw_block(n); }
    void release_raw_block(const char* block) { pool_.release_raw_block(block); }

    [[nodiscard]] int get_text(unsigned short cursor, const char* path, char* buffer, int size);
    [[nodiscard]] int set_text(unsigned short cursor, const char* path, const char* text);

    // --- Cursors (slot 0 is the root cursor) and moves along repeated elements ---

    [[nodiscard]] int open_cursor(unsigned short* out_cursor, unsigned short cursor, const char* path);
    int close_cursor(unsigned short cursor);
    [[nodiscard]] int clone_cursor(unsigned short* out_cursor, unsigned short cursor);
    bool is_cursor_open(unsigned short cursor) const;
    // The base element of an open cursor; null for a closed or bad one.
    node* cursor_base(unsigned short cursor) const;
    [[nodiscard]] int get_base_name(unsigned short cursor, char* buffer, int size);
    [[nodiscard]] int first(unsigned short cursor, const char* path);
    [[nodiscard]] int next(unsigned short cursor, const char* path);
    [[nodiscard]] int seek(unsigned short cursor, const char* path, int n);
    [[nodiscard]] int get_index(unsigned short cursor, const char* path, int* out_index);
    // Moves over the elements at the path to the first whose child (a sub-path; null for
    // the element's own text) holds exactly the value. The value is never parsed as a path,
    // so outside text belongs here rather than in a '[name=value]' filter.
    [[nodiscard]] int find(unsigned short cursor, const char* path, const char* child, const char* value);
    [[nodiscard]] int find2(unsigned short cursor, const char* path, const char* child1, const char* value1,
                            const char* child2, const char* value2);
    [[nodiscard]] int count(unsigned short cursor, const char* path, int* out_count);
    // A path printed from constants and numbers, cut at MAX_PATH bytes.
    static std::string format_path(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // --- Typed values ---

    [[nodiscard]] int get_text_w(unsigned short cursor, const char* path, char16_t* buffer, int characters);
    // A copy of the text; stays empty (no value) when the element has none.
    [[nodiscard]] int get_text_dup(unsigned short cursor, const char* path, std::optional<std::string>& out);
    // The stored text itself, valid until the document changes; may be null.
    [[nodiscard]] int get_text_ptr(unsigned short cursor, const char* path, const char** out);
    [[nodiscard]] int get_int(unsigned short cursor, const char* path, int* out);
    [[nodiscard]] int get_bool(unsigned short cursor, const char* path, bool* out);
    [[nodiscard]] int get_time(unsigned short cursor, const char* path, Timestamp* out);
    [[nodiscard]] int set_text_w(unsigned short cursor, const char* path, const char16_t* text);
    [[nodiscard]] int set_int(unsigned short cursor, const char* path, int value);
    [[nodiscard]] int set_uint(unsigned short cursor, const char* path, unsigned value);
    [[nodiscard]] int add_int(unsigned short cursor, const char* path, int delta);
    [[nodiscard]] int set_bool(unsigned short cursor, const char* path, bool flag);
    [[nodiscard]] int set_time(unsigned short cursor, const char* path, const Timestamp* t);

    [[nodiscard]] int get_attr(unsigned short cursor, const char* path, char* buffer, int size);
    [[nodiscard]] int get_attr_w(unsigned short cursor, const char* path, char16_t* buffer, int characters);
    [[nodiscard]] int get_attr_bool(unsigned short cursor, const char* path, bool* out);
    [[nodiscard]] int set_attr(unsigned short cursor, const char* path, const char* value);
    [[nodiscard]] int set_attr_w(unsigned short cursor, const char* path, const char16_t* value);
    [[nodiscard]] int set_attr_bool(unsigned short cursor, const char* path, bool flag);

    // Booleans read true for "y", "yes" or "true" in any letter case.
    static bool read_bool(const char* text);
    // Leading blanks, an optional sign and the leading digits; no digits reads as 0.
    static int read_int(const char* text);

    // --- Structure ---

    [[nodiscard]] int add_element(unsigned short cursor, const char* path);
    [[nodiscard]] int insert_element(unsigned short cursor, const char* path);
    [[nodiscard]] int add_element_ns(unsigned short* out_cursor, unsigned short cursor,
                                     const char* parent_path, const char* name, const char* prefix,
                                     const char* uri = nullptr);
    [[nodiscard]] int delete_element(unsigned short cursor, const char* path);
    [[nodiscard]] int delete_element_and_next(unsigned short cursor, const char* path);
    [[nodiscard]] int copy_element(unsigned short cursor, const char* path, xml& source,
                                   unsigned short source_cursor, const char* source_path);
    // Sort flags: by decimal number, byte order (case-sensitive), descending; without
    // either of the first two, ASCII letter case is ignored. Equal keys keep their order.
    static constexpr unsigned SORT_DESCENDING = 2;
    static constexpr unsigned SORT_BYTES = 4;
    static constexpr unsigned SORT_NUMERIC = 8;
    [[nodiscard]] int sort_elements(unsigned short cursor, const char* path, const char* key_path,
                                    unsigned flags);
    [[nodiscard]] int strip_namespace(unsigned short cursor, const char* path);

    // --- Difference marks: a "__different__" attribute of value "yes" ---

    [[nodiscard]] int set_text_diff(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                                    const char* path, const char* value);
    [[nodiscard]] int set_text_diff_w(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                                      const char* path, const char16_t* value);
    [[nodiscard]] int set_int_diff(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                                   const char* path, int value);
    [[nodiscard]] int set_bool_diff(unsigned short cursor, xml& reference, unsigned short reference_cursor,
                                    const char* path, bool flag);
    [[nodiscard]] int mark_different(unsigned short cursor, const char* path);
    bool is_marked_different(unsigned short cursor, const char* path);
    bool has_different_marks(unsigned short cursor);
    [[nodiscard]] int clear_different_marks(unsigned short cursor);

    node* root() const { return cursors_[0].base; }

private:
    struct parser;
    friend struct parser;
    // Record steps by node for callers that walk a document's records (core/xml_nodes.h).
    friend struct xml_nodes;
    // The xml tests look at the pool and the path resolution directly.
    friend struct xml_test_access;

    // Building blocks of the cursor, value and structure operations.
    // The chain of the nodes a path passes through, as a cursor would record it.
    struct captured_chain {
        chain_entry entry[CHAIN_LENGTH];
        unsigned length = 0;     // entries captured, the base included
        bool complete = true;    // false when the path goes deeper than a chain holds
        node* parent = nullptr;  // the node before the one reached; null for the base
    };
    // As resolve, also recording the chain: a step taken from the cursor's chain keeps its
    // ordinal, a searched step gets 0.
    node* resolve_capture(unsigned short cursor, const char* path, captured_chain& chain);
    // Makes a captured chain the cursor's own.
    void adopt_chain(unsigned short cursor, const captured_chain& chain);

    // The path ready for lookup (filters applied into buffer of MAX_PATH + 1 bytes); null
    // for a null or empty path or when a filter fails.
    const char* prepare_path(unsigned short cursor, const char* path, char* buffer);
    // Applies the square-bracket filters of a path, moving the cursor; null when one fails.
    const char* apply_filters(unsigned short cursor, const char* path, char* buffer);
    // The node at a path through the cursor's cached chain; null when absent.
    node* resolve(unsigned short cursor, const char* path);
    // As resolve, creating missing elements (null with ERR_BAD_DATA, or ERR_MEMORY without memory).
    node* resolve_or_create(unsigned short cursor, const char* path, bool allow_under_text);
    // True unless name is exactly the `length` bytes of segment.
    static bool segment_differs(const char* segment, size_t length, const char* name);

    // Entity coding. append_escaped appends the text (none for null) with its entities
    // coded; unescape returns a pool piece of text_piece_size(length) bytes.
    static void append_escaped(StrBuf& out, const char* text);
    char* unescape(const char* text, size_t length);
    // Unescapes the text into out, which lies at most one byte before it in the same
    // buffer (entities only shrink), and ends it with a NUL at the latest at
    // out[length], a byte that the caller gives up.
    static char* unescape_in_place(char* out, const char* text, size_t length);

    void write_element(StrBuf& builder, const node* n, unsigned indent, int mode);
    // Returns a node's text, its descendants and the node itself to the pool.
    // Frees a subtree that left the tree; cursors based anywhere in it close.
    void free_subtree(node* n);

    // A zeroed node of the given kind and names (null with ERR_MEMORY without memory).
    node* new_node(uint8_t kind, const char* name, const char* prefix);
    static void append_child(node* parent, node* child);
    // Replaces a node's text with a pool copy (null stores the empty text).
    void replace_text(node* n, const char* text);
    // Node texts take pieces of at least this size: the pool keeps no smaller free piece, so
    // shorter ones could never be reused and every rewrite of a short value would leak.
    static constexpr size_t MIN_TEXT_PIECE = 8;
    static size_t text_piece_size(size_t length) {
        return length + 1 < MIN_TEXT_PIECE ? MIN_TEXT_PIECE : length + 1;
    }
    // A pool copy of a text for a node, in a piece of text_piece_size bytes (null: ERR_MEMORY).
    char* copy_text(const char* text);

    cursor& cursor_slot(unsigned short n) { return cursors_[n]; }
    MemBuf& pool() { return pool_; }
    static bool bad_cursor(unsigned short n) { return n >= CURSOR_COUNT; }
    // The node at a path, its filters applied. Null with ERR_BAD_PARAMETER for a bad cursor, an empty
    // path or a failed filter, and with ERR_BAD_DATA when nothing is there.
    node* node_at(unsigned short cursor, const char* path);
    // The common start of the edits that name an element by path: a good cursor and path,
    // the path prepared (in buffer when filters had to be applied) and split at its last
    // step. The prepared path, or null with ERR_BAD_PARAMETER for a bad cursor, path or filter and
    // with ERR_BAD_DATA for a path without a parent step.
    const char* split_at_cursor(unsigned short cursor, const char* path, char* buffer,
                                xml_steps::SplitPath& split);

    void clear_cursors();
    // Cursor moves on a path whose filters are already applied.
    [[nodiscard]] int move_first(unsigned short cursor, const char* path);
    [[nodiscard]] int move_next(unsigned short cursor, const char* path);
    [[nodiscard]] int find_prepared(unsigned short cursor, const char* path, const char* const* children,
                                    const char* const* values, unsigned pairs);
    [[nodiscard]] int take_free_slot(unsigned short* out_cursor);
    // Before a node leaves the tree (and is freed): chains through it move on to its next
    // same-named sibling or are cut back to its parent.
    void repair_cursors_for_removal(const node* removed);
    // Before a node's children are replaced (and freed): chains through it are cut back to it.
    void repair_cursors_for_new_children(const node* kept);
    // True when a chain other than through n itself stands on a same-named sibling of n.
    bool chains_hold_siblings_of(const node* parent, const node* n) const;
    // After same-named children of parent were added, removed or reordered: chain entries
    // on them take their new positions, so get_index and index filters stay right.
    void recount_ordinals(const node* parent, const char* name, unsigned skip_cursor = CURSOR_COUNT);
    // Unlinks a node from its parent's list, repairs the cursors and frees it.
    void remove_node(node* parent, node* n);
    // A deep copy of a node into this document's pool (null with ERR_MEMORY without memory).
    node* copy_subtree(const node* source);
    node* copy_one(const node* source);
    node* new_sibling_like(const node* model, const node* parent, const char* name);
    [[nodiscard]] int get_attr_node(unsigned short cursor, const char* path, const node** out);
    void free_text(node* n);
    // The reader: parses the first element of [begin, end) into this document's pool without
    // clearing it. Null with ERR_SYNTAX on a syntax error; *stop receives the position after it.
    node* parse_element(const char* begin, const char* end, const char** stop);
    // As parse_element, reading a writable text in place (add_fragment_in_place).
    node* parse_element_in_place(char* begin, char* end);
    void serialize(StrBuf& builder, const node* n, int mode);
    [[nodiscard]] int serialize_at(unsigned short cursor, const char* path, StrBuf& builder, int mode);

    MemBuf pool_;
    unsigned reserve_ = 0;
    uint16_t last_cursor_ = 0;
    cursor cursors_[CURSOR_COUNT] = {};
};
