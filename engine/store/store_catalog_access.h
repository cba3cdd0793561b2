// Reading and writing the store catalog's records by index: stores in document order and
// each store's containers in order. Paths are built only from constant names and numbers;
// ids from outside are compared as texts, never put into a path.
#pragma once

#include "core/xml_document.h"

#include <cstdint>
#include <string>

namespace store_catalog_access {

// "store_catalog/store[i]" and "store_catalog/store[i]/container[j]".
std::string store_path(int store);
std::string container_path(int store, int container);

int store_count(xml& doc);
int container_count(xml& doc, int store);
// The index of the store with that id; -1 when none has it.
int find_store(xml& doc, const std::string& store_id);
// The index of the store's primary container ("primary" = yes); -1 when none is.
int primary_container(xml& doc, int store);

// The text at a path from the root; empty when absent. The last error is left alone.
std::string text(xml& doc, const std::string& path);
// The folder of a container as the catalog names it.
std::string container_folder(xml& doc, int store, int container);
// A number at a path (0 when absent or not a number).
int64_t number(xml& doc, const std::string& path);
[[nodiscard]] int set_text(xml& doc, const std::string& path, const std::string& value);
[[nodiscard]] int set_number(xml& doc, const std::string& path, int64_t value);
// Adds one to a counter such as "write_errors".
void count_up(xml& doc, const std::string& path);

// A cursor on a container element, closed when it goes out of scope.
class ContainerCursor {
public:
    ContainerCursor(xml& doc, int store, int container);
    ~ContainerCursor();
    ContainerCursor(const ContainerCursor&) = delete;
    ContainerCursor& operator=(const ContainerCursor&) = delete;
    bool ok() const { return cursor_ != xml::NO_CURSOR; }
    unsigned short get() const { return cursor_; }

private:
    xml& doc_;
    unsigned short cursor_ = xml::NO_CURSOR;
};

}  // namespace store_catalog_access
