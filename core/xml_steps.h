// Internal to the xml sources: walking the steps of a path and small node helpers.
#pragma once

#include "core/last_error.h"
#include "core/xml_document.h"

#include <cstring>

namespace xml_steps {

// Walks the steps after the first one. A trailing '/' ends the path; an empty step inside
// it ('a//b') stays a step that matches only an empty name.
struct StepReader {
    const char* at;
    const char* step = nullptr;
    size_t length = 0;

    bool next() {
        if (!at || !*at) return false;
        step = at;
        const char* slash = std::strchr(at, '/');
        length = slash ? static_cast<size_t>(slash - at) : std::strlen(at);
        at = slash ? slash + 1 : nullptr;
        return true;
    }
    bool is_last() const { return !at || !*at; }
};

// A name that the reader would take for something else when the element is written back:
// white space or '>' ends it, a final ':' leaves no local name, "!--" starts a comment.
inline bool unwritable_name(const char* step, size_t length) {
    if (length == 0 || length > xml::MAX_NAME) return true;
    for (size_t i = 0; i < length; ++i)
        if (step[i] == ' ' || (step[i] >= '\t' && step[i] <= '\r') || step[i] == '>') return true;
    if (step[length - 1] == ':') return true;
    // The reader keeps what stands between the last two ':' as the prefix and what follows
    // the last as the name, and writes the prefix first, or the name where the prefix is empty.
    const char* last = nullptr;
    const char* before_last = nullptr;
    for (const char* p = step; p < step + length; ++p)
        if (*p == ':') {
            before_last = last;
            last = p;
        }
    const char* written = step;
    if (last) {
        const char* prefix = before_last ? before_last + 1 : step;
        written = prefix < last ? prefix : last + 1;
    }
    return static_cast<size_t>(step + length - written) >= 3 && std::memcmp(written, "!--", 3) == 0;
}

inline bool same_name(const xml::node* a, const xml::node* b) {
    return a->name && b->name && std::strcmp(a->name, b->name) == 0;
}

// The next node of the list after n that has n's name.
inline xml::node* next_same_named(const xml::node* n) {
    for (xml::node* s = n->next; s; s = s->next)
        if (same_name(n, s)) return s;
    return nullptr;
}

inline bool text_equals(const xml::node* n, const char* value) {
    return std::strcmp(n->text ? n->text : "", value) == 0;
}

// A path split at its last '/' into a parent path and a last step, in a copy cut at
// MAX_PATH bytes. A trailing '/' is dropped first, as paths ignore it.
struct SplitPath {
    char buffer[xml::MAX_PATH + 1];
    const char* parent = nullptr;
    const char* last = nullptr;

    SplitPath() { buffer[0] = 0; }
    explicit SplitPath(const char* path) { split(path); }
    void split(const char* path) {
        parent = last = nullptr;
        size_t length = std::strlen(path);
        if (length > xml::MAX_PATH) length = xml::MAX_PATH;
        std::memcpy(buffer, path, length);
        buffer[length] = 0;
        if (length > 1 && buffer[length - 1] == '/') buffer[length - 1] = 0;
        char* slash = std::strrchr(buffer, '/');
        if (!slash) return;
        *slash = 0;
        parent = buffer;
        last = slash + 1;
    }
    bool ok() const { return parent != nullptr; }
};

// Copies text into a caller buffer of size bytes, cut and always terminated.
inline void copy_cut(char* buffer, int size, const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    if (length > static_cast<size_t>(size) - 1) length = static_cast<size_t>(size) - 1;
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = 0;
}

}  // namespace xml_steps
