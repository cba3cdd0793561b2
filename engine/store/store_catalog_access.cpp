/*
 * Reads and writes the store catalog document by path: store and container paths are built from
 * zero-based indexes, and counts and texts are read under a LastErrorGuard. A missing element
 * gives 0, -1 or an empty string rather than an error. ContainerCursor opens a cursor on one
 * container's element and closes it when it goes out of scope.
 */
#include "engine/store/store_catalog_access.h"

#include "core/last_error.h"

#include <cstdlib>
#include <cstring>

namespace store_catalog_access {
namespace {

constexpr int TEXT_SIZE = 8192;

// A failing count gives 0, so a missing path reads as no elements.
int count_of(xml& doc, const std::string& path) {
    const LastErrorGuard keep;
    int n = 0;
    if (doc.count(0, path.c_str(), &n)) n = 0;
    return n;
}

}  // namespace

std::string store_path(int store) {
    return xml::format_path("store_catalog/store[%d]", store);
}

std::string container_path(int store, int container) {
    return xml::format_path("store_catalog/store[%d]/container[%d]", store, container);
}

int store_count(xml& doc) {
    // Without a root there are 0 stores, so find_store gives -1 and every loop over stores does
    // nothing.
    return doc.root() ? count_of(doc, "store_catalog/store") : 0;
}

int container_count(xml& doc, int store) {
    return count_of(doc, store_path(store) + "/container");
}

// The first store whose store_id matches wins; -1 when none does.
int find_store(xml& doc, const std::string& store_id) {
    const int n = store_count(doc);
    for (int i = 0; i < n; ++i)
        if (text(doc, store_path(i) + "/store_id") == store_id) return i;
    return -1;
}

// The first container whose primary reads true wins, so a catalog marking two gives the lower
// index.
int primary_container(xml& doc, int store) {
    const int n = container_count(doc, store);
    for (int j = 0; j < n; ++j)
        if (xml::read_bool(text(doc, container_path(store, j) + "/primary").c_str())) return j;
    return -1;
}

std::string container_folder(xml& doc, int store, int container) {
    return text(doc, container_path(store, container) + "/path");
}

std::string text(xml& doc, const std::string& path) {
    const LastErrorGuard keep;
    const char* value = nullptr;
    std::string out;
    // A missing element and a null text both give "".
    if (doc.get_text_ptr(0, path.c_str(), &value) == 0 && value) out = value;
    return out;
}

// Base 10: "" or a non-numeric text reads as 0, and "12abc" gives 12.
int64_t number(xml& doc, const std::string& path) {
    return std::strtoll(text(doc, path).c_str(), nullptr, 10);
}

int set_text(xml& doc, const std::string& path, const std::string& value) {
    return doc.set_text(0, path.c_str(), value.c_str());
}

int set_number(xml& doc, const std::string& path, int64_t value) {
    return set_text(doc, path, std::to_string(value));
}

// A missing value counts from 0 up to 1.
void count_up(xml& doc, const std::string& path) {
    const LastErrorGuard keep;
    (void)set_number(doc, path, number(doc, path) + 1);
}

ContainerCursor::ContainerCursor(xml& doc, int store, int container) : doc_(doc) {
    const LastErrorGuard keep;
    // A failed open leaves NO_CURSOR, and the destructor closes the cursor only when ok() holds.
    if (doc_.open_cursor(&cursor_, 0, container_path(store, container).c_str())) cursor_ = xml::NO_CURSOR;
}

ContainerCursor::~ContainerCursor() {
    if (ok()) (void)doc_.close_cursor(cursor_);
}

}  // namespace store_catalog_access
