/*
 * Keeps a secret's bytes in one std::string and zeroes its whole buffer with explicit_bzero
 * (through wipe_string) before the bytes are dropped, replaced or moved away. Growth goes through
 * a fresh buffer, so no unzeroed old one is freed.
 */
#include "core/secret.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Zeroes the whole buffer, the slack past the text included, and empties the string.
void wipe_string(std::string& text) {
    // Resizing to capacity first makes the zeroing reach bytes past the old length, and clear()
    // then keeps the capacity.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

Secret::Secret(std::string_view text) {
    assign(text);
}

Secret::Secret(Secret&& other) noexcept {
    text_ = std::move(other.text_);
    // A short text lives inside the string object; the move copies it and leaves it there.
    wipe_string(other.text_);
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe_string(text_);
        text_ = std::move(other.text_);
        wipe_string(other.text_);
    }
    return *this;
}

Secret::~Secret() {
    wipe_string(text_);
}

Secret Secret::copy() const {
    return Secret(text_);
}

void Secret::assign(std::string_view text) {
    wipe_string(text_);
    // The reserve happens while the string is empty, so a reallocation here only drops a buffer
    // already zeroed.
    if (text.size() > text_.capacity()) text_.reserve(text.size());
    text_.assign(text.data(), text.size());
}

void Secret::take(std::string& text) {
    wipe_string(text_);
    text_ = std::move(text);
    wipe_string(text);
}

void Secret::clear() {
    wipe_string(text_);
}

void Secret::resize(size_t size) {
    if (size <= text_.capacity()) {
        text_.resize(size);
        return;
    }
    std::string grown;
    grown.reserve(size);
    grown.assign(text_);
    // The old buffer is zeroed only after its bytes are copied, and the swap leaves it in grown,
    // freed empty.
    grown.resize(size);
    wipe_string(text_);
    text_.swap(grown);
}

bool read_secret_line(int fd, Secret& line, size_t max) {
    line.clear();
    size_t length = 0;
    bool any = false;
    for (;;) {
        char c = 0;
        // Reading one byte at a time leaves everything after the newline unread in the descriptor.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        any = true;
        if (c == '\n') break;
        if (length == max) continue;
        // Capacity goes 64, 128, 256 and so on, each step through Secret::resize.
        if (length == line.size()) line.resize(length < 32 ? 64 : 2 * length);
        line.data()[length++] = c;
    }
    if (length > 0 && line.data()[length - 1] == '\r') --length;
    line.resize(length);
    return any;
}
