// MemBuf: a pool of large blocks from which pieces of any byte size are cut. Freed pieces
// go to exact-size lists (8..87 bytes) or two best-fit lists, and texts can be interned so
// equal names are stored once. Pieces are neither rounded nor aligned: whatever is kept in
// them must be read and written through memcpy or packed records.
#pragma once

#include <cstddef>
#include <cstdint>

class MemBuf {
public:
    static constexpr size_t MIN_BLOCK = 2048;
    static constexpr size_t MAX_BLOCK = 64u << 20;       // a larger request is cut to...
    static constexpr size_t FALLBACK_BLOCK = 16u << 20;  // ...this
    static constexpr unsigned EXACT_LISTS = 80;          // pieces of exactly 8..87 bytes
    static constexpr unsigned LIST_COUNT = 82;           // + 88..263 bytes, + 264 and more
    static constexpr size_t INTERN_WHOLE = 2048;         // an intern length that means "up to NUL"

    explicit MemBuf(size_t size);
    ~MemBuf();
    MemBuf(const MemBuf&) = delete;
    MemBuf& operator=(const MemBuf&) = delete;

    // Back to the freshly constructed state, but the growth size stays.
    void reset();
    // Raises (never lowers) the data size of further blocks; returns it (0 without blocks).
    size_t set_growth(size_t size);
    // Puts the data size of further blocks back to what growth_size() gave before a one-off
    // large fill raised it: a fill's size must not become the size of every later block.
    void restore_growth(size_t size);
    // Room for n more bytes in one block: the current one when it has them, else a new block
    // of n bytes. The size of later blocks stays as it is.
    void reserve(size_t n);

    // A piece of n bytes, filled from source when given. Null (ERR_MEMORY) only without blocks.
    void* alloc(const void* source, size_t n);
    // Files a piece of n bytes (the size it was allocated with) for reuse.
    void free(void* piece, size_t n);

    // A block of n bytes, not cleared, for the caller to fill and then leave in place (a
    // whole document's text parsed where it was read). Pieces inside it are never filed for
    // reuse (their room is the text's own, not a piece's): they are counted instead, once
    // handed out with hold_raw_pieces, and the block goes when the last is freed, at reset
    // or with the pool.
    char* raw_block(size_t n);
    void hold_raw_pieces(const char* block, size_t count);
    // Frees a raw block at once (one that could not be used); nothing may point into it.
    void release_raw_block(const char* block);
    bool in_raw_block(const void* p) const;

    // Pool copies of a text; a null text gives the shared empty text.
    char* strdup(const char* text);
    // A UTF-16 copy, kept 2-byte aligned; it lives until the pool is reset.
    char16_t* wcsdup(const char16_t* text);

    // The one pooled copy of a text: the first `length` bytes, or the whole zero-terminated
    // text when length >= INTERN_WHOLE. Null (ERR_MEMORY) when the table cannot grow.
    const char* intern(const char* text, size_t length);
    bool is_interned(const char* text) const;

    const char* empty_text() const { return empty_; }

    // For tests and diagnosis.
    size_t block_count() const;
    size_t first_block_size() const;
    // Data bytes of all blocks together: what the pool holds from the heap.
    size_t total_size() const;
    size_t raw_block_count() const;
    size_t growth_size() const { return growth_; }
    size_t string_table_capacity() const { return table_capacity_; }
    size_t string_table_count() const { return table_count_; }

private:
    struct Block {
        Block* next;
        size_t size;
        size_t used;
        unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }
    };

    static Block* new_block(size_t size);
    static unsigned list_of(size_t n);
    unsigned char* take_free(size_t n);
    unsigned char* take_best_fit(unsigned list, size_t n);
    unsigned char* bump(size_t n);
    void start_block(size_t size);
    void file_piece(unsigned char* piece, size_t n);
    const char* table_entry(size_t i) const;
    void set_table_entry(size_t i, const char* text);
    size_t table_search(const char* key, bool& found) const;
    bool grow_table();

    void free_raw_blocks();
    Block** raw_block_of(const void* p);

    Block* first_ = nullptr;
    Block* current_ = nullptr;
    Block* raw_ = nullptr;  // the raw blocks, newest first; `used` counts their live pieces
    size_t growth_ = 0;
    unsigned char* heads_[LIST_COUNT] = {};
    unsigned char* table_ = nullptr;  // array of text pointers, a piece of the pool
    size_t table_capacity_ = 0;
    size_t table_count_ = 0;
    alignas(char16_t) char empty_[2] = {0, 0};
};
