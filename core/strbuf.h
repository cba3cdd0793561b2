// StrBuf: an append-only string builder made of chunks. A full chunk is left as it is and a
// new one is linked, so a growing text is never copied; a text is never split across
// chunks. The whole text is the chunks' data in chain order.
#pragma once

#include <cstddef>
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

    explicit StrBuf(size_t chunk_size);
    ~StrBuf();
    StrBuf(const StrBuf&) = delete;
    StrBuf& operator=(const StrBuf&) = delete;

    // 0 on success; a null text fails with ERR_BAD_DATA.
    [[nodiscard]] int append(const char* text);
    // n blanks; n = 0 fails with ERR_BAD_PARAMETER and appends nothing.
    [[nodiscard]] int append_spaces(size_t n);

    const Chunk* first_chunk() const { return first_; }
    size_t chunk_size() const { return chunk_size_; }
    // Sum of the chunks' text lengths.
    size_t length() const;
    // Copies the whole text and a terminator into out (length() + 1 bytes).
    void copy_to(char* out) const;
    std::string str() const;

private:
    char* room_for(size_t length);

    Chunk* first_ = nullptr;
    Chunk* current_ = nullptr;
    size_t chunk_size_ = 0;
};
