/*
 * Implements StrBuf's chunk chain: each chunk is a header followed by its data area in one
 * allocation, first_ heads the chain and current_ is the chunk being appended to. Every append
 * reserves room through room_for. That either links a new chunk or, for a draining builder, hands
 * the chunk's text to the drain and reuses or replaces the chunk; finish then flushes what
 * remains. Allocation failure ends the program through fatal_error instead of returning.
 */
#include "core/strbuf.h"

#include "core/last_error.h"
#include "core/trace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

StrBuf::Chunk* new_chunk(size_t capacity) {
    // Rejects capacities whose header-plus-data size would overflow size_t.
    if (capacity > SIZE_MAX - sizeof(StrBuf::Chunk)) fatal_error("StrBuf", "Not enough memory");
    auto* c = static_cast<StrBuf::Chunk*>(std::malloc(sizeof(StrBuf::Chunk) + capacity));
    if (!c) fatal_error("StrBuf", "Not enough memory");
    c->next = nullptr;
    c->used = 0;
    c->capacity = capacity;
    // Capacity is always at least 1 (a clamped chunk size or length + 1), so an empty chunk can
    // hold its terminator.
    c->data()[0] = 0;
    return c;
}

}  // namespace

StrBuf::StrBuf(size_t chunk_size) {
    // Clamped to MIN_CHUNK..MAX_CHUNK: 100 becomes 2048, and 4 MiB becomes 1 MiB.
    chunk_size_ = chunk_size < MIN_CHUNK ? MIN_CHUNK : chunk_size > MAX_CHUNK ? MAX_CHUNK : chunk_size;
    first_ = current_ = new_chunk(chunk_size_);
}

StrBuf::StrBuf(size_t chunk_size, Drain drain) : StrBuf(chunk_size) {
    drain_ = std::move(drain);
}

StrBuf::~StrBuf() {
    for (Chunk* c = first_; c;) {
        Chunk* next = c->next;
        std::free(c);
        c = next;
    }
}

// The chunk's text goes to the drain and the chunk is empty again. After a failed drain the
// text is dropped: finish() reports the failure.
void StrBuf::drain_current() {
    if (!drain_failed_ && current_->used && drain_(current_->data(), current_->used)) {
        drain_failed_ = true;
        drain_code_ = last_error_or(ERR_WRITE);
    }
    // Counted even after a failure, so length() still covers every byte appended.
    drained_ += current_->used;
    current_->used = 0;
}

// Where `length` bytes and a terminator go, linking a new chunk when the current one is full
// (a draining builder empties its chunk instead, and grows it for a longer text).
char* StrBuf::room_for(size_t length) {
    if (drain_ && current_->capacity - current_->used < length + 1) {
        drain_current();
        // After draining, the chunk is empty. If it still cannot hold the text, it is wiped, freed
        // and replaced by a chunk of exactly length + 1 bytes, leaving a one-chunk chain.
        if (current_->capacity < length + 1) {
            explicit_bzero(current_->data(), current_->capacity);
            std::free(current_);
            first_ = current_ = new_chunk(length + 1);
        }
    }
    if (current_->capacity - current_->used < length + 1) {
        // In a non-draining builder, a 2048-byte chunk holding 2000 bytes has only 48 left, so 100
        // more bytes (101 with the terminator) link a new chunk of max(101, 2048) = 2048 bytes.
        Chunk* c = new_chunk(length + 1 > chunk_size_ ? length + 1 : chunk_size_);
        current_->next = c;
        current_ = c;
    }
    char* at = current_->data() + current_->used;
    current_->used += length;
    // Each reservation leaves the chunk terminated right after its text.
    at[length] = 0;
    return at;
}

int StrBuf::append(const char* text) {
    if (!text) return fail(ERR_BAD_DATA);
    if (!current_) return fail(ERR_MEMORY);
    size_t length = std::strlen(text);
    std::memcpy(room_for(length), text, length);
    return 0;
}

void StrBuf::append(const char* text, size_t length) {
    if (current_) std::memcpy(room_for(length), text, length);
}

int StrBuf::finish() {
    if (drain_) drain_current();
    return drain_failed_ ? fail(drain_code_) : 0;
}

void StrBuf::wipe() {
    // A draining builder clears the whole capacity, since earlier pieces may lie beyond the
    // current used count.
    for (Chunk* c = first_; c; c = c->next) explicit_bzero(c->data(), drain_ ? c->capacity : c->used);
}

int StrBuf::append_spaces(size_t n) {
    if (n == 0) return fail(ERR_BAD_PARAMETER);
    if (!current_) return fail(ERR_MEMORY);
    std::memset(room_for(n), ' ', n);
    return 0;
}

size_t StrBuf::length() const {
    size_t total = drained_;
    for (const Chunk* c = first_; c; c = c->next) total += c->used;
    return total;
}

// Copies only the text the chunks still hold; pieces already drained are not included.
void StrBuf::copy_to(char* out) const {
    for (const Chunk* c = first_; c; c = c->next) {
        std::memcpy(out, c->data(), c->used);
        out += c->used;
    }
    *out = 0;
}

std::string StrBuf::str() const {
    std::string text;
    text.reserve(length());
    for (const Chunk* c = first_; c; c = c->next) text.append(c->data(), c->used);
    return text;
}
