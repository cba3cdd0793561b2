// Small helpers shared by the xml tests.
#pragma once

#include "core/last_error.h"
#include "core/xml_document.h"

#include <gtest/gtest.h>

#include <string>

// The tests' view of a document's internals: the pool and path resolution, which the
// document keeps to itself.
struct xml_test_access {
    static xml::node* resolve(xml& doc, unsigned short cursor, const char* path) {
        return doc.resolve(cursor, path);
    }
    static MemBuf& pool(xml& doc) { return doc.pool(); }
    static void free_subtree(xml& doc, xml::node* n) { doc.free_subtree(n); }
    static xml::node* new_node(xml& doc, uint8_t kind, const char* name, const char* prefix) {
        return doc.new_node(kind, name, prefix);
    }
};

namespace xmltest {

inline void parse(xml& doc, const char* text) {
    ASSERT_EQ(doc.parse(nullptr, text), 0) << text;
}

// The text at a path, or "#<code>" when get_text fails.
inline std::string text_at(xml& doc, unsigned short cursor, const char* path) {
    char buffer[512];
    if (!doc.get_text(cursor, path, buffer, sizeof buffer)) return buffer;
    std::string failed = "#";  // appended, not "#" + ..., which g++ 12 takes for an overlapping copy
    return failed.append(std::to_string(get_last_error()));
}

inline std::string compact(xml& doc, unsigned short cursor = 0) {
    std::string out;
    EXPECT_EQ(doc.to_string(cursor, nullptr, out, xml::TEXT_COMPACT), 0);
    return out;
}

// Result of an operation and its code: 0 for success, else the last error.
inline int code(int result) {
    return result ? get_last_error() : 0;
}

}  // namespace xmltest
