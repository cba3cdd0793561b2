// Secrets in memory: pass phrases, keys, password slots and the plain text of encrypted
// content. The bytes are wiped when the value is destroyed, replaced, cleared or moved
// away, and a copy is only made by asking for one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    // A second secret with the same bytes.
    Secret copy() const;
    // Replaces the bytes; the old ones are wiped first.
    void assign(std::string_view text);
    // Moves the string's bytes in and leaves the string empty and wiped.
    void take(std::string& text);
    void clear();
    // Grows or shrinks to size bytes (new ones are zero) without leaving a copy behind.
    void resize(size_t size);

    const char* c_str() const { return text_.c_str(); }
    std::string_view view() const { return text_; }
    char* data() { return text_.data(); }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // The string itself, for operations that fill a std::string. Reserve the size first
    // where it is known: a string that grows on its own leaves its old buffer unwiped.
    std::string& str() { return text_; }

    bool operator==(const Secret& other) const { return text_ == other.text_; }

private:
    std::string text_;
};

// Reads one line from the file descriptor into the secret, without its "\n" or "\r\n";
// bytes past max are read and dropped. The buffer grows only through Secret::resize, so
// no unwiped copy of what was typed stays behind. False when the input ends before the
// first byte (or a read fails).
bool read_secret_line(int fd, Secret& line, size_t max);
