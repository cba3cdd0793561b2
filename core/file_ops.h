// Whole-file operations by path: move, delete, copy, read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Moves a file or folder; never replaces an existing target (the store relies on that).
// Up to 9 attempts without pause; then 10307. Across file systems a file is copied (with its
// permission bits) and the source deleted. Invalid path: 10102.
[[nodiscard]] int file_move(const std::string& source, const std::string& target);

// A missing file is success; a link is removed itself, never what it points to. Up to 9
// attempts without pause; then 10306.
[[nodiscard]] int file_delete(const std::string& path);

// Copies source over target: the source is opened first (10304), the copy is written beside
// the target, synced and renamed over it, so a failure leaves the old target as it was.
// Errors: 10305 cannot create, 10308 read, 10310 write, 10201 memory. The target gets the
// source's last-write time; a replaced target keeps its permission bits.
[[nodiscard]] int file_copy(const std::string& source, const std::string& target);

// Replaces path with data the same way (beside, sync, rename, sync the folder; a replaced
// file keeps its permission bits). 10305, 10310.
[[nodiscard]] int file_write_all(const std::string& path, const void* data, size_t length);
[[nodiscard]] int file_write_all(const std::string& path, std::string_view data);

// Reads a whole file (at most maximum bytes when maximum is not 0).
// Errors: empty path 10102, cannot open 10304, memory 10201, read 10308.
[[nodiscard]] int file_read_all(const std::string& path, std::string& out, uint64_t maximum = 0);
