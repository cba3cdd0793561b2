// StrBuf: an append-only string builder made of chunks. A full chunk is left as it is and a
// new one is linked, so a growing text is never copied; a text is never split across
// chunks. The whole text is the chunks' data in chain order.
//
// A draining builder keeps one chunk instead: when it is full its text goes to the drain
// and the chunk is used again, so a long text is written out without being held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class StrBuf {
public:
    static constexpr size_t MIN_CHUNK = 2048;
    static constexpr size_t MAX_CHUNK = 1u << 20;
    static constexpr size_t FILE_CHUNK = 65536;    // saving a document to a file
    static constexpr size_t STRING_CHUNK = 16384;  // serialising into memory

    struct Chunk {
        Chunk* next;
        size_t used;      // text bytes, not counting the terminator
        size_t capacity;  // size of the data area
        char* data() { return reinterpret_cast<char*>(this + 1); }
        const char* data() const { return reinterpret_cast<const char*>(this + 1); }
    };

    // Takes each piece of the text in order; a nonzero answer stops the draining, and
    // finish() then fails with the last-error code the drain set.
    using Drain = std::function<int(const char* text, size_t length)>;

    explicit StrBuf(size_t chunk_size);
    StrBuf(size_t chunk_size, Drain drain);
    ~StrBuf();
    StrBuf(const StrBuf&) = delete;
    StrBuf& operator=(const StrBuf&) = delete;

    // 0 on success; a null text fails with ERR_BAD_DATA.
    [[nodiscard]] int append(const char* text);
    // The first `length` bytes of text (which holds no NUL among them).
    void append(const char* text, size_t length);
    // n blanks; n = 0 fails with ERR_BAD_PARAMETER and appends nothing.
    [[nodiscard]] int append_spaces(size_t n);

    // A draining builder hands over what its chunk holds; 0, or 1 when a drain failed.
    [[nodiscard]] int finish();
    // Wipes what the chunks hold (a draining builder's: what was not yet drained and the
    // pieces drained from its chunk, which it overwrote but may hold still).
    void wipe();

    const Chunk* first_chunk() const { return first_; }
    size_t chunk_size() const { return chunk_size_; }
    // Sum of the chunks' text lengths (with a drain: and of the pieces drained).
    size_t length() const;
    // Copies the whole text and a terminator into out (length() + 1 bytes).
    void copy_to(char* out) const;
    std::string str() const;

private:
    char* room_for(size_t length);
    void drain_current();

    Chunk* first_ = nullptr;
    Chunk* current_ = nullptr;
    size_t chunk_size_ = 0;
    Drain drain_;
    size_t drained_ = 0;
    bool drain_failed_ = false;
    int drain_code_ = 0;
};
